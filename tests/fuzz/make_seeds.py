#!/usr/bin/python3
"""Writes the seed inputs of a fuzz target into its corpus folder: the
datagrams that the end-to-end device (tests/server/e2e/device.py) sends, as
the server's sockets receive them, and command lines like those of the
end-to-end tests.

    make_seeds.py bootp|tftp|install|options CORPUS
"""

import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server", "e2e"))

import device  # noqa: E402
from packages import package_bytes  # noqa: E402

MAC = bytes.fromhex("020000000001")
INSTALLED_MAC = bytes.fromhex("020000000098")
EVEN_MAC = bytes.fromhex("020000000002")


def raw_packet(destination_port, payload, source_port=None):
    """A whole IPv4 packet as the raw sockets deliver it: 20-byte header,
    UDP header, payload."""
    udp = struct.pack(">HHHH", source_port or destination_port, destination_port, 8 + len(payload), 0)
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 28 + len(payload), 0, 0, 64, 17, 0,
                     bytes(4), bytes([255] * 4))
    return ip + udp + payload


def bootp_seeds():
    classes = [("ARM64__boot", None), ("PXEClient:Arch:00007", 7), ("PXEClient", 11),
               ("Mips_boot", None), ("e500_boot", None), ("Powerboot", None), ("tile_boot", None),
               ("ARM__boot", None), (None, 6), ("X86_64__boot", None), ("", None)]
    seeds = []
    for index, (vendor_class, client_arch) in enumerate(classes):
        request = device.bootp_request(MAC[:5] + bytes([index]), 0x1000 + index, vendor_class, client_arch)
        seeds.append(raw_packet(67, request, 68))
    seeds.append(raw_packet(67, device.bootp_request(INSTALLED_MAC, 7, "ARM64__boot"), 68))
    # Pad bytes, and an option that runs past the window.
    seeds.append(raw_packet(67, device.bootp_request(MAC, 8, None, 93, extra_options=bytes([0, 0, 60, 4]) +
                                                     b"ARM__boot"), 68))
    return seeds


def tftp_seeds():
    """A sender selector byte (0 to 6 a device that BOOTP has answered,
    anything else a stranger), then the datagram."""
    seeds = []
    for sender in range(8):
        seeds.append(bytes([sender]) + struct.pack(">H", 1) + b"linux.arm64\0octet\0")
        for block in (1, 2, 3, 65535):
            seeds.append(bytes([sender]) + struct.pack(">HH", 4, block))
    seeds.append(bytes([0]) + struct.pack(">HH", 5, 0) + b"error\0")
    return seeds


def install_seeds():
    """Two devices' whole installs with their counters (the target has one
    server for odd and one for even last MAC bytes), the odd one with a free
    space past 2^32 - 1, then a PING."""
    seeds = []
    for mac, free_space in ((MAC, 5_000_000_000), (EVEN_MAC, 0)):
        dev = device.Device.__new__(device.Device)
        dev.mac, dev.arch, dev.free_space, dev.fields = mac, "arm64", free_space, None
        payloads = [dev.discovery_text().encode() + b"\0", b"YACK\n\0", b"STRT\n\0"]
        payloads += [b"RETR\n\0"] * 12 + [b"WTRM\n\0", b"NACK\n\0"]
        counter, server_counter = 100, 0
        for payload in payloads:
            counter += 1
            seeds.append(raw_packet(5000, device.frame(mac, counter, server_counter, payload)))
            server_counter = 1 if payload.startswith(b"DSCV") else server_counter + 1
        seeds.append(raw_packet(5000, device.frame(mac, counter, server_counter - 1, b"RETR\n\0")))
    seeds.append(raw_packet(5000, device.frame(device.ZERO_MAC, 0, 0, b"PING\n\0")))
    return seeds


def options_input(files, arguments):
    """The options target's input: a file count, each file as a 16-bit
    little-endian length and its bytes, then the arguments, each ended by
    NUL. The files are f0, f1 and f2 in the target's folder, beside an
    empty folder d."""
    data = bytes([len(files)])
    for contents in files:
        data += struct.pack("<H", len(contents)) + contents
    return data + b"".join(argument.encode() + b"\0" for argument in arguments)


def options_seeds():
    system = package_bytes("system", "arm64")
    other = package_bytes("tools", "powerpc")
    script = b"/system identity set name=qx\n"
    return [
        options_input([system], ["-a", "127.0.0.2", "f0"]),
        options_input([system, other], ["-m", "-o", "-v", "-c", "-i", "lo", "f0", "f1"]),
        options_input([system, script], ["-r", "-b", "-f", "-s", "f1", "--mac", "02:11:22:33:44:55",
                                         "-i", "lo", "-a", "127.0.0.9", "f0"]),
        options_input([system], ["-e", "-i", "lo", "-a", "127.0.0.1", "f0", "f0"]),
        options_input([system], ["-i", "lo", "-a", "10.1.1.1", "f0"]),
        options_input([script], ["-e", "-s", "f0", "f0"]),
        options_input([system], ["-s", "d", "-i", "lo", "f0", "d"]),
        options_input([], ["-x"]),
        options_input([], []),
    ]


def main():
    target, corpus = sys.argv[1], sys.argv[2]
    seeds = {"bootp": bootp_seeds, "tftp": tftp_seeds, "install": install_seeds,
             "options": options_seeds}[target]()
    os.makedirs(corpus, exist_ok=True)
    for index, seed in enumerate(seeds):
        name = f"seed-{index:02d}-{hashlib.sha1(seed).hexdigest()[:12]}"
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
