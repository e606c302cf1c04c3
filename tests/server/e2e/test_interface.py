"""Interface and address selection, in a namespace whose interfaces are
veth ends that the test addresses itself; the far ends are up, so every
interface is running unless a case says otherwise."""

import time

import pytest

from packages import write_package
from server_lines import WAITING


# interfaces: name -> addresses in the order they are added; arguments before
# the package path; the lines after the version line; None as status means
# the server got to its loop; bound: the server address and device that the
# BOOTP socket (port 67) is bound to once it is there.
CASES = {
    "-i alone takes the next host": dict(
        interfaces={"eth0": ["192.168.88.1/24"]}, arguments=["-i", "eth0"],
        lines=["Waiting for Link-UP on eth0", "Using client IP 192.168.88.2", WAITING],
        status=None, bound="192.168.88.1%eth0"),
    "-a alone finds the interface": dict(
        interfaces={"eth0": ["192.168.88.1/24"], "eth1": ["10.5.0.1/16"]}, arguments=["-a", "10.5.3.3"],
        lines=["Using interface eth1", "Waiting for Link-UP on eth1", WAITING],
        status=None, bound="10.5.0.1%eth1"),
    "-i and -a together": dict(
        interfaces={"eth0": ["192.168.88.1/24"]}, arguments=["-i", "eth0", "-a", "192.168.88.50"],
        lines=["Waiting for Link-UP on eth0", WAITING], status=None, bound="192.168.88.1%eth0"),
    "-i takes the first of two addresses": dict(
        interfaces={"eth0": ["192.168.88.1/24", "10.1.1.1/24"]}, arguments=["-i", "eth0"],
        lines=["Waiting for Link-UP on eth0", "Using client IP 192.168.88.2", WAITING],
        status=None, bound="192.168.88.1%eth0"),
    "-i with -a takes the address whose subnet holds it": dict(
        interfaces={"eth0": ["192.168.88.1/24", "10.1.1.1/24"]}, arguments=["-i", "eth0", "-a", "10.1.1.7"],
        lines=["Waiting for Link-UP on eth0", WAITING], status=None, bound="10.1.1.1%eth0"),
    "-a outside every subnet": dict(
        interfaces={"eth0": ["192.168.88.1/24"]}, arguments=["-a", "10.1.1.5"],
        lines=["Client IP 10.1.1.5 doesn't match any interface subnet"], status=1),
    "-a outside the subnets of -i": dict(
        interfaces={"eth0": ["192.168.88.1/24"], "eth1": ["10.1.1.1/24"]},
        arguments=["-i", "eth0", "-a", "10.1.1.5"],
        lines=["Waiting for Link-UP on eth0", "Could not match client IP 10.1.1.5 to interface eth0"], status=1),
    "interface without IPv4 address": dict(
        interfaces={"eth0": []}, arguments=["-i", "eth0"],
        lines=["Waiting for Link-UP on eth0", "Interface eth0 has no assigned IPv4 address"], status=1),
    "a /31 gives the server address": dict(
        interfaces={"eth0": ["10.0.0.1/31"]}, arguments=["-i", "eth0"],
        lines=["Waiting for Link-UP on eth0", "Using client IP 10.0.0.1",
               "Server IP and client IP cannot be the same"], status=1),
    "a /32 has no host after it": dict(
        interfaces={"eth0": ["10.0.0.1/32"]}, arguments=["-i", "eth0"],
        lines=["Waiting for Link-UP on eth0", "Using client IP 10.0.0.2",
               "Could not match client IP 10.0.0.2 to interface eth0"], status=1),
    "client address equal to the server address": dict(
        interfaces={"eth0": ["192.168.88.1/24"]}, arguments=["-a", "192.168.88.1"],
        lines=["Using interface eth0", "Waiting for Link-UP on eth0",
               "Server IP and client IP cannot be the same"], status=1),
}


def bootp_bound_address(namespace, pid):
    listing = namespace.run("ss", "-H", "-u", "-l", "-n", "-p").stdout
    for line in listing.splitlines():
        fields = line.split()
        if f"pid={pid}," in line and fields[3].endswith(":67"):
            return fields[3].rsplit(":", 1)[0]
    return None


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_selection(lab, fernload, version_line, tmp_path, case):
    server, far = lab.namespace("server"), lab.namespace("far")
    for name, addresses in case["interfaces"].items():
        lab.veth(server, name, far, name)
        for address in addresses:
            server.add_address(name, address)
        server.up(name)
        far.up(name)
    package = write_package(tmp_path / "system.zvp")

    process = lab.start(server, [fernload, *case["arguments"], package])

    expected = [version_line, *case["lines"]]
    if case["status"] is None:
        process.wait_for_line(WAITING)
        assert process.output() == expected
        assert bootp_bound_address(server, process.popen.pid) == case["bound"]
    else:
        assert process.wait_exit() == case["status"]
        assert process.output() == expected


def test_waits_for_the_carrier(lab, fernload, version_line, tmp_path):
    server, far = lab.namespace("server"), lab.namespace("far")
    lab.veth(server, "eth0", far, "eth0")
    server.add_address("eth0", "192.168.88.1/24")
    server.up("eth0")  # up, but without carrier while the far end is down
    process = lab.start(server, [fernload, "-i", "eth0", write_package(tmp_path / "system.zvp")])

    process.wait_for_line("Waiting for Link-UP on eth0")
    time.sleep(2.5)  # a few of the one-second polls
    assert process.running()
    assert process.output() == [version_line, "Waiting for Link-UP on eth0"]

    far.up("eth0")
    process.wait_for_line(WAITING)
    assert process.output() == [version_line, "Waiting for Link-UP on eth0", "Using client IP 192.168.88.2", WAITING]
