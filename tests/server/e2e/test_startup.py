"""Start-up of the server in namespaces: its sockets, its messages, the
probe for another server on the segment, and a loop that keeps serving."""

import os
import struct
import sys

import pytest

from packages import write_package
from server_lines import WAITING

HERE = os.path.dirname(os.path.abspath(__file__))
TAP = [sys.executable, os.path.join(HERE, "udp_tap.py")]
CONCURRENT = "Concurrent fernload servers detected (override with -c)"
PING_FRAME = bytes(14) + struct.pack("<HHH", 6, 0, 0) + b"PING\n\0"
PONG_FRAME = bytes(14) + struct.pack("<HHH", 6, 0, 0) + b"PONG\n\0"


def pair(lab):
    """A server namespace and a far namespace joined by one veth pair."""
    server, far = lab.namespace("server"), lab.namespace("far")
    lab.veth(server, "eth0", far, "eth0")
    server.add_address("eth0", "192.168.88.1/24")
    far.add_address("eth0", "192.168.88.200/24")
    server.up("eth0")
    far.up("eth0")
    return server, far


def listen(lab, namespace, port):
    tap = lab.start(namespace, [*TAP, "listen", str(port)])
    tap.wait_for_line("ready")
    return tap


def send(namespace, address, port, data):
    namespace.run(*TAP, "send", address, str(port), data.hex(), "--device", "eth0")


def wait_for_datagrams(tap, count):
    """(sender address, bytes) of the first `count` or more datagrams that the
    tap printed after its "ready" line."""
    received = []
    for line in tap.wait_for_line_count(count + 1)[1:]:
        address, _, data = line.split()
        received.append((address, bytes.fromhex(data)))
    return received


def test_sockets_open_and_start_up_goes_quietly(lab, fernload, version_line, tmp_path):
    server, _ = pair(lab)
    process = lab.start(server, [fernload, "-v", "-i", "eth0", write_package(tmp_path / "system.zvp")])
    process.wait_for_line(WAITING)

    # With -v only failed socket options would be reported; here none fail.
    assert process.output() == [version_line, "Waiting for Link-UP on eth0", "Using client IP 192.168.88.2", WAITING]
    owner = f"pid={process.popen.pid},"
    udp = [line.split()[3] for line in server.run("ss", "-H", "-u", "-a", "-n", "-p").stdout.splitlines()
           if owner in line]
    raw = [line.split()[3] for line in server.run("ss", "-H", "-w", "-a", "-n", "-p").stdout.splitlines()
           if owner in line]
    # Bound to the device too, but for the TFTP socket; both raw sockets see
    # UDP (protocol 17).
    assert sorted(udp) == ["192.168.88.1%eth0:5000", "192.168.88.1%eth0:67", "192.168.88.1:69"]
    assert raw == ["0.0.0.0:17", "0.0.0.0:17"]


BLOCKED = {
    "BOOTP": (67, "Could not bind BOOTP socket: Address already in use"),
    "TFTP": (69, "Could not bind TFTP socket: Address already in use"),
    "install": (5000, "Could not bind FERNLOAD socket: Address already in use"),
}


@pytest.mark.parametrize("port, message", BLOCKED.values(), ids=BLOCKED.keys())
def test_a_port_in_use_is_fatal(lab, fernload, version_line, tmp_path, port, message):
    server, _ = pair(lab)
    # A socket without address reuse holds the port: the server's bind fails.
    holder = lab.start(server, [sys.executable, "-c",
                                "import socket, time\n"
                                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                f"s.bind(('192.168.88.1', {port}))\n"
                                "print('ready', flush=True)\n"
                                "time.sleep(600)\n"])
    holder.wait_for_line("ready")

    process = lab.start(server, [fernload, "-i", "eth0", "-a", "192.168.88.9",
                                 write_package(tmp_path / "system.zvp")])

    assert process.wait_exit() == 1
    assert process.output() == [version_line, "Waiting for Link-UP on eth0", message]


@pytest.mark.parametrize("allow_concurrent", [False, True], ids=["probe", "-c"])
def test_probe_sends_one_ping_unless_told_not_to(lab, fernload, tmp_path, allow_concurrent):
    server, far = pair(lab)
    tap = listen(lab, far, 5000)
    flags = ["-c"] if allow_concurrent else []
    process = lab.start(server, [fernload, *flags, "-i", "eth0", write_package(tmp_path / "system.zvp")])
    process.wait_for_line(WAITING)
    # A marker from the far side: whatever the probe sent came before it.
    send(far, "255.255.255.255", 5000, b"marker")

    marker = ("192.168.88.200", b"marker")
    if allow_concurrent:
        assert wait_for_datagrams(tap, 1)[0] == marker
    else:
        # The server's own raw socket sees the PING too, and once in its loop
        # it answers it like any other.
        received = wait_for_datagrams(tap, 3)
        assert received[0] == ("192.168.88.1", PING_FRAME)
        assert sorted(received[1:3]) == sorted([("192.168.88.1", PONG_FRAME), marker])


def test_second_server_on_the_segment(lab, fernload, version_line, tmp_path):
    segment = lab.segment()
    first, second = lab.namespace("first"), lab.namespace("second")
    segment.attach(first)
    segment.attach(second)
    first.add_address("eth0", "192.168.88.1/24")
    second.add_address("eth0", "192.168.88.2/24")
    package = write_package(tmp_path / "system.zvp")
    running = lab.start(first, [fernload, "-i", "eth0", "-a", "192.168.88.100", package])
    running.wait_for_line(WAITING)

    allowed = lab.start(second, [fernload, "-c", "-i", "eth0", "-a", "192.168.88.150", package])
    allowed.wait_for_line(WAITING)
    assert allowed.output() == [version_line, "Waiting for Link-UP on eth0", WAITING]
    allowed.stop()

    # The answer must come within the probe's two waits of half a millisecond;
    # on a machine under load one attempt can miss, so a few are allowed.
    outputs = []
    for _ in range(10):
        probing = lab.start(second, [fernload, "-i", "eth0", "-a", "192.168.88.150", package])
        status = None
        try:
            probing.wait_for_line(CONCURRENT)
            status = probing.wait_exit()
        except AssertionError:
            pass
        outputs.append(probing.output())
        probing.stop()
        if status is not None:
            break
    assert outputs[-1] == [version_line, "Waiting for Link-UP on eth0", CONCURRENT], outputs
    assert status == 1
    assert running.running()


def test_loop_drops_datagrams_for_other_ports_and_goes_on(lab, fernload, tmp_path):
    server, far = pair(lab)
    tap = listen(lab, far, 5000)
    process = lab.start(server, [fernload, "-c", "-m", "-i", "eth0", write_package(tmp_path / "system.zvp")])
    process.wait_for_line(WAITING)

    for round in range(2):
        send(far, "192.168.88.1", 7, b"echo this")
        send(far, "192.168.88.1", 67, b"\x01too short for BOOTP")
        send(far, "192.168.88.1", 69, b"\x00\x01linux.arm64\x00octet\x00")  # sender has no address from us
        send(far, "192.168.88.1", 5000, PING_FRAME)
        pongs = [data for address, data in wait_for_datagrams(tap, round + 1) if address == "192.168.88.1"]
        assert pongs == [PONG_FRAME] * (round + 1)
    assert process.running()
