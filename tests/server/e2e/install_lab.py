"""What the install tests share: package files with real contents, a server
namespace on a segment, and devices (device.py) started in namespaces of
their own."""

import json
import os
import random
import struct
import sys

from packages import package_bytes, part

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE = os.path.join(HERE, "device.py")
LOSSY_LINK = os.path.join(HERE, "lossy_link.py")
SERVER_ADDRESS = "192.168.88.1"
# A part type that the package reader steps over: it carries the contents.
CONTENTS = 5


def write_package(path, name="system", arch="arm64", size=5000, seed=None):
    """A package file whose contents part makes it `size` bytes or more, of
    bytes that differ from file to file, so that a misplaced piece shows."""
    contents = random.Random(seed if seed is not None else str(path)).randbytes(size)
    body = package_bytes(name, arch)[8:] + part(CONTENTS, contents)
    with open(path, "wb") as f:
        f.write(struct.pack("<II", 0xBAD0F11E, len(body)) + body)
    return str(path)


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return str(path)


class InstallLab:
    """A server namespace and any number of device namespaces on one bridge."""

    def __init__(self, lab):
        self.lab = lab
        self.segment = lab.segment()
        self.server = lab.namespace("server")
        self.segment.attach(self.server)
        self.server.add_address("eth0", f"{SERVER_ADDRESS}/24")
        self.devices = []

    def start_server(self, binary, *arguments):
        return self.lab.start(self.server, [binary, *arguments])

    def add_device(self, loss=0.0, reorder=0.0):
        """A device namespace on the segment; with loss or reorder, its link
        goes through lossy_link.py in a namespace between it and the bridge."""
        namespace = self.lab.namespace("device")
        if loss or reorder:
            link = self.lab.namespace("link")
            self.lab.veth(namespace, "eth0", link, "near")
            self.segment.attach(link, "far")
            link.up("near")
            namespace.up("eth0")
            # The relay copies frames as they are: their checksums must be
            # complete before they leave the senders.
            for host in (namespace, self.server):
                host.run("ethtool", "-K", "eth0", "tx", "off")
            relay = self.lab.start(link, [sys.executable, "-B", LOSSY_LINK, "near", "far",
                                          "--loss", str(loss), "--reorder", str(reorder)])
            relay.wait_for_line("ready")
        else:
            self.segment.attach(namespace)
        self.devices.append(namespace)
        return namespace

    def start_device(self, namespace, out_dir=None, vendor_class="ARM64__boot", arch="arm64",
                     extra=()):
        command = [sys.executable, "-B", DEVICE, "--iface", "eth0", "--arch", arch]
        if vendor_class is not None:
            command += ["--vendor-class", vendor_class]
        if out_dir:
            command += ["--out", str(out_dir)]
        return self.lab.start(namespace, command + list(extra))

    @staticmethod
    def mac(namespace):
        text = namespace.run("cat", "/sys/class/net/eth0/address").stdout.strip()
        return text.upper()


def device_result(process, timeout=120.0):
    """The JSON summary that device.py prints as its last line."""
    process.wait_exit(timeout)
    lines = process.output()
    assert lines, "the device printed nothing"
    return json.loads(lines[-1])


def received_files(out_dir):
    """(name, bytes) of every file a device received, in the order it came."""
    files = []
    for entry in sorted(os.listdir(out_dir)):
        with open(os.path.join(out_dir, entry), "rb") as f:
            files.append((entry.split("-", 1)[1], f.read()))
    return files


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()
