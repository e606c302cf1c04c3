"""Requests that fernload refuses, end to end: each gets its complaint and no
answer, and the server goes on serving."""

import os
import sys
import time

import pytest

from install_lab import InstallLab, device_result, write_package
from server_lines import WAITING
from test_install import served  # noqa: F401  (fixture)

UDP_TAP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "udp_tap.py")
GIVE_UP = ["--give-up", "2"]


@pytest.fixture
def system(tmp_path):
    return write_package(tmp_path / "system.zvp", "system", "arm64", 20_000)


def refused(net, binary, server_args, device_kwargs, line):
    """Starts the server, lets one device try, and checks the complaint."""
    device = net.add_device()
    mac = net.mac(device)
    server = net.start_server(binary, *server_args)
    server.wait_for_line(WAITING)
    result = device_result(net.start_device(device, **device_kwargs))
    assert not result["ok"], result
    server.wait_for_line(line.format(mac=mac))
    assert server.running()
    return server, result


def test_wrong_mac_is_ignored(lab, served, system):
    refused(InstallLab(lab), served[0], ["--mac", "02:00:00:00:00:01", "-i", "eth0", system],
            dict(extra=GIVE_UP), "Ignoring {mac}, wrong MAC address")


def test_unknown_boot_class(lab, served, system):
    refused(InstallLab(lab), served[0], ["-i", "eth0", system],
            dict(vendor_class="Bogus_boot", extra=GIVE_UP),
            "Unknown BOOTP architecture option Bogus_boot from {mac}")


def test_missing_system_package_at_bootp(lab, served, tmp_path):
    ppc = write_package(tmp_path / "ppc.zvp", "system", "powerpc")
    refused(InstallLab(lab), served[0], ["-i", "eth0", ppc], dict(extra=GIVE_UP),
            "Can't Fernload {mac}, please supply the arm64 system package")


def test_missing_system_package_at_discovery(lab, served, system):
    server, result = refused(InstallLab(lab), served[0], ["-i", "eth0", system],
                             dict(arch="mips", extra=GIVE_UP),
                             "Can't Fernload {mac}, please supply the mips system package")
    assert result["image_size"] > 0


@pytest.mark.parametrize("force", [False, True], ids=["refused", "forced with -f"])
def test_not_enough_space(lab, served, system, force):
    net = InstallLab(lab)
    device = net.add_device()
    mac = net.mac(device)
    server = net.start_server(served[0], *(["-f"] if force else []), "-i", "eth0", system)
    server.wait_for_line(WAITING)
    result = device_result(net.start_device(device, extra=["--free-space", "1000"] + GIVE_UP))
    complaint = f"Ignoring {mac}, not enough space (override with -f)"
    if force:
        assert result["ok"], result
        assert server.wait_exit() == 0
        assert complaint not in server.output()
    else:
        assert not result["ok"]
        server.wait_for_line(complaint)
        assert server.output().count(complaint) == 1


def test_ping_is_answered_with_pong(lab, served, system):
    net = InstallLab(lab)
    host = net.add_device()
    server = net.start_server(served[0], "-i", "eth0", system)
    server.wait_for_line(WAITING)
    listener = lab.start(host, [sys.executable, "-B", UDP_TAP, "listen", "5000"])
    listener.wait_for_line("ready")
    host.ip("addr", "add", "192.168.88.200/24", "dev", "eth0")
    ping = (bytes(12) + bytes(2) + (6).to_bytes(2, "little") + bytes(4) + b"PING\n\0").hex()
    # Any UDP port will do for a PING.
    host.run(sys.executable, "-B", UDP_TAP, "send", "192.168.88.1", "4321", ping)
    deadline = time.monotonic() + 10
    pong = (bytes(14) + (6).to_bytes(2, "little") + bytes(4) + b"PONG\n\0").hex()
    while time.monotonic() < deadline:
        if any(line.endswith(" 5000 " + pong) for line in listener.output()):
            break
        time.sleep(0.05)
    else:
        pytest.fail(f"no PONG: {listener.output()!r}")
    assert server.running()


def test_tftp_from_an_unknown_sender(lab, served, system):
    net = InstallLab(lab)
    host = net.add_device()
    server = net.start_server(served[0], "-i", "eth0", system)
    server.wait_for_line(WAITING)
    host.ip("addr", "add", "192.168.88.77/24", "dev", "eth0")
    listener = lab.start(host, [sys.executable, "-B", UDP_TAP, "listen", "6969"])
    listener.wait_for_line("ready")
    request = (b"\0\x01linux.arm64\0octet\0").hex()
    host.run(sys.executable, "-B", UDP_TAP, "send", "192.168.88.1", "69", request,
             "--from-port", "6969")
    server.wait_for_line("Missing session for TFTP request from 192.168.88.77")
    time.sleep(0.5)
    assert listener.output() == ["ready"]


def test_a_complaint_is_repeated_only_after_40_seconds(lab, served, system):
    net = InstallLab(lab)
    device = net.add_device()
    mac = net.mac(device)
    server = net.start_server(served[0], "-i", "eth0", system)
    server.wait_for_line(WAITING)
    complaint = f"Unknown BOOTP architecture option Bogus_boot from {mac}"
    started = time.monotonic()
    # Each try sends a request about every 0.4 s for two seconds.
    device_result(net.start_device(device, vendor_class="Bogus_boot", extra=GIVE_UP))
    device_result(net.start_device(device, vendor_class="Bogus_boot", extra=GIVE_UP))
    assert server.output().count(complaint) == 1
    time.sleep(max(0.0, 41.5 - (time.monotonic() - started)))
    device_result(net.start_device(device, vendor_class="Bogus_boot", extra=GIVE_UP))
    assert server.output().count(complaint) == 2
