"""fernload under a stream of hostile datagrams: while one device installs
normally, another host on the segment (flood.py) sends for 25 seconds random
and malformed datagrams to ports 67, 69 and 5000. The install must finish
with the right files, the server must still serve a second device afterwards,
and its memory must grow by no more than the records it is allowed to keep.

What a record costs: the server never frees its records, so every distinct
MAC address of a BOOTP request that passes the first test keeps a
boot_client, and every distinct non-zero sender of an install frame (other
than PING) keeps an install_client. On this 32-bit build, with glibc's
allocator (a 4-byte chunk header, chunks in steps of 16 bytes):

- boot_client: 52 bytes, a 64-byte chunk.
- install_client: 1120 bytes (the 1044-byte kept frame is most of it), a
  1136-byte chunk, plus the 16-byte sentinel of its file list. An accepted
  discovery adds its seven device fields (at most 1024 bytes of text in all,
  each field a block of its own: at most 7 * 16 bytes of overhead) and the
  paths to send (here at most four, each a list node and a string block of
  well under 128 bytes). Bounded by 1152 + 1136 + 512 < 3 KiB per device.

The bound: 64 bytes per boot MAC + 3 KiB per install MAC + 2 MiB for what is
not per device (the heap's growth in whole pages, the stream buffers, the
packages read and freed again for every request, the two real devices).
"""

import json
import os
import sys

import pytest

from install_lab import InstallLab, SERVER_ADDRESS, device_result, file_bytes, received_files, write_package
from server_lines import WAITING

HERE = os.path.dirname(os.path.abspath(__file__))
FLOOD = os.path.join(HERE, "flood.py")
FLOOD_SECONDS = 25

BOOT_RECORD_BYTES = 64
INSTALL_RECORD_BYTES = 3 * 1024
FIXED_GROWTH_BYTES = 2 * 1024 * 1024


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for process {pid}")


@pytest.fixture
def served():
    binary = os.environ.get("FERNLOAD_TEST_BUILD")
    if not binary:
        pytest.fail("FERNLOAD_TEST_BUILD must be set")
    return binary


def test_installs_and_keeps_serving_through_a_flood(lab, served, tmp_path):
    net = InstallLab(lab)
    first, second, hostile = net.add_device(), net.add_device(), net.add_device()
    hostile.add_address("eth0", "192.168.88.250/24")
    packages = [write_package(tmp_path / "system-arm64.zvp", "system", "arm64", 70_000),
                write_package(tmp_path / "tools.zvp", "tools", "arm64", 3 * 1024)]
    expected = [(os.path.basename(path), file_bytes(path)) for path in packages]

    server = net.start_server(served, "-m", "-i", "eth0", *packages)
    server.wait_for_line(WAITING)
    pid = server.popen.pid  # ip netns exec runs the program in its own place
    # The name the kernel gave the process at its exec, which is fernload's
    # also where an emulator registered for 32-bit programs runs it.
    with open(f"/proc/{pid}/comm") as comm:
        assert comm.read().strip() == os.path.basename(served)[:15]
    before = resident_bytes(pid)

    server_mac = net.server.run("cat", "/sys/class/net/eth0/address").stdout.strip()
    flood = lab.start(hostile, [sys.executable, "-B", FLOOD, "--iface", "eth0",
                                "--server-ip", SERVER_ADDRESS, "--server-mac", server_mac,
                                "--seconds", str(FLOOD_SECONDS), "--seed", "10",
                                "--avoid", net.mac(first), "--avoid", net.mac(second)])
    flood.wait_for_line("ready")
    during = device_result(net.start_device(first, tmp_path / "first"), timeout=300)
    assert flood.wait_exit(FLOOD_SECONDS + 60) == 0, flood.output()
    sent = json.loads(flood.output()[-1])

    assert during["ok"], during
    assert received_files(tmp_path / "first") == expected
    assert server.running(), server.output()[-20:]

    after = device_result(net.start_device(second, tmp_path / "second"), timeout=300)
    assert after["ok"], after
    assert received_files(tmp_path / "second") == expected
    assert f"Successfully finished installing device {after['mac']}" in server.output()
    assert server.running()

    growth = resident_bytes(pid) - before
    bound = (sent["boot_macs"] * BOOT_RECORD_BYTES + sent["install_macs"] * INSTALL_RECORD_BYTES
             + FIXED_GROWTH_BYTES)
    print(f"flood: {sent}; VmRSS {before} -> {before + growth} bytes, growth {growth}, bound {bound}")
    assert sent["sent"]["bootp"] and sent["sent"]["tftp"] and sent["sent"]["install"], sent
    assert growth <= bound, f"VmRSS grew by {growth} bytes, more than {bound} for {sent}"
