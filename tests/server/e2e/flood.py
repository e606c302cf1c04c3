#!/usr/bin/python3
"""A hostile host on the test segment, for the soak test; run inside a
namespace, as root.

    flood.py --iface eth0 --server-ip 192.168.88.1 --seconds 25 [--rate N]
             [--avoid MAC ...] [--seed N]

For the given time it sends a stream of random and malformed datagrams to
UDP ports 67, 69 and 5000 (and a few to other ports): whole Ethernet frames
written to a packet socket, so that source MAC and IPv4 addresses are forged,
broadcast and unicast to the server; BOOTP requests with every kind of fault
(truncated, wrong op, htype or hlen, options that run past their window,
unknown classes) and good ones from a bounded set of MAC addresses; TFTP
requests, acknowledgements and garbage from forged senders; install frames of
every type, and random ones, from the all-zero and random MACs, with repeated
counters. A few datagrams too large for the link go through an ordinary UDP
socket, which the kernel splits into fragments.

Prints one JSON object: how much was sent, and how many distinct MAC
addresses could have made the server keep a record (`boot_macs`: BOOTP
requests that pass the server's first test, all-zero chaddr included;
`install_macs`: frames for port 5000 with a header, a non-zero sender and a
type other than PING). The MACs of --avoid (the real devices) are never used.
"""

import argparse
import json
import random
import socket
import struct
import sys
import time

from device import MAGIC_COOKIE, bootp_message

ETH_P_IP = 0x0800
BROADCAST_MAC = b"\xff" * 6
BOOT_CLASSES = ["ARM64__boot", "ARM64UEFI__boot", "Mips_boot", "MMipsBoot", "Powerboot", "e500_boot",
                "e500sboot", "440__boot", "tile_boot", "ARM__boot", "X86_64__boot", "PXEClient", "nothing"]
MESSAGE_TYPES = [b"DSCV", b"YACK", b"STRT", b"RETR", b"WTRM", b"NACK", b"PING", b"PONG", b"OFFR", b"TERM"]
# The counters that a device repeats, and the edges of the 16-bit range.
COUNTERS = [0, 1, 2, 3, 0x7FFF, 0xFFFE, 0xFFFF]


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def ipv4_udp(source, destination, source_port, destination_port, payload):
    # A UDP checksum of 0 means none; the kernel accepts that.
    udp = struct.pack("!HHHH", source_port, destination_port, 8 + len(payload), 0) + payload
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), random.getrandbits(16), 0, 64, 17, 0,
                         socket.inet_aton(source), socket.inet_aton(destination))
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + udp


class Flood:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        avoid = {bytes.fromhex(mac.replace(":", "")) for mac in args.avoid}
        # Locally administered addresses under a prefix of the flood's own;
        # the pools bound the records the server can be made to keep.
        self.boot_pool = self._pool(args.boot_pool, avoid)
        self.install_pool = self._pool(args.install_pool, avoid)
        self.server_mac = bytes.fromhex(args.server_mac.replace(":", ""))
        self.packet = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_IP))
        self.packet.bind((args.iface, 0))
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, args.iface.encode())
        self.sent = {"frames": 0, "oversized": 0, "bootp": 0, "tftp": 0, "install": 0, "other": 0}
        self.boot_macs = set()
        self.install_macs = set()

    def _pool(self, size, avoid):
        pool = set()
        while len(pool) < size:
            mac = bytes([0x06, 0xF1]) + self.random.randbytes(4)
            if mac not in avoid:
                pool.add(mac)
        return sorted(pool)

    def mac(self, pool):
        roll = self.random.random()
        if roll < 0.1:
            return bytes(6)
        return self.random.choice(pool)

    def source_ip(self):
        roll = self.random.random()
        if roll < 0.3:
            return "0.0.0.0"
        if roll < 0.8:
            # Addresses the server may have handed to the flood's BOOTP MACs.
            return f"192.168.88.{self.random.randrange(3, 255)}"
        return socket.inet_ntoa(self.random.randbytes(4))

    def garbage(self, low, high):
        return self.random.randbytes(self.random.randrange(low, high + 1))

    # --- BOOTP ---------------------------------------------------------------

    def bootp(self):
        r = self.random
        mac = self.mac(self.boot_pool)
        options = bytearray(MAGIC_COOKIE)
        for _ in range(r.randrange(0, 4)):
            kind = r.random()
            if kind < 0.5:
                text = r.choice(BOOT_CLASSES).encode()
                if r.random() < 0.2:
                    text = text[:r.randrange(0, len(text) + 1)]
                options += bytes([60, len(text)]) + text
            elif kind < 0.7:
                options += bytes([93, 2]) + struct.pack("!H", r.choice([0, 6, 7, 9, 11, r.getrandbits(16)]))
            elif kind < 0.8:
                options += bytes(r.randrange(1, 5))  # pad
            else:
                # An option whose length runs past the window.
                options += bytes([r.randrange(1, 255), r.randrange(40, 256)]) + self.garbage(0, 8)
        if r.random() < 0.8:
            options.append(255)
        op, htype, hlen = 1, 1, 6
        fault = r.random()
        if fault < 0.05:
            op = r.choice([0, 2, 3])
        elif fault < 0.1:
            htype = r.choice([0, 6, 255])
        elif fault < 0.15:
            hlen = r.choice([0, 16, 255])
        xid = r.getrandbits(32)
        chaddr = mac + (r.randbytes(10) if r.random() < 0.5 else bytes(10))
        message = bootp_message(chaddr, xid, options, op, htype, hlen)
        message = message.ljust(r.choice([300, 300, 300, 312, 1400]), b"\0")
        if r.random() < 0.1:
            message = message[:r.randrange(0, 300)]  # truncated
        if r.random() < 0.05:
            message = self.garbage(0, 1400)
        # The server keeps a record for every request that passes its first
        # test: 328 bytes as a packet, op 1, htype 1, hlen 6.
        if (len(message) >= 300 and message[0] == 1 and message[1] == 1 and message[2] == 6):
            self.boot_macs.add(bytes(message[28:34]))
        return 68, 67, message

    # --- TFTP ----------------------------------------------------------------

    def tftp(self):
        r = self.random
        kind = r.random()
        if kind < 0.3:
            payload = struct.pack("!H", 1) + self.garbage(0, 40) + b"\0octet\0"
        elif kind < 0.7:
            payload = struct.pack("!HH", 4, r.choice([0, 1, 2, 3, 4, 5, 65534, 65535, r.getrandbits(16)]))
        elif kind < 0.8:
            payload = self.garbage(0, 3)
        elif kind < 0.9:
            payload = struct.pack("!H", r.choice([2, 3, 5, 6, 0, 0xFFFF])) + self.garbage(0, 600)
        else:
            payload = self.garbage(4, 1472)
        return r.randrange(1024, 65536), 69, payload

    # --- install protocol ----------------------------------------------------

    def install(self):
        r = self.random
        sender = self.mac(self.install_pool)
        kind = r.random()
        if kind < 0.6:
            message_type = r.choice(MESSAGE_TYPES)
        elif kind < 0.8:
            message_type = r.randbytes(4)
        else:
            message_type = r.choice(MESSAGE_TYPES)[:r.randrange(0, 4)]
        payload = message_type
        if message_type == b"DSCV" or r.random() < 0.1:
            fields = [r.choice(["Quorvix QX-200", "", "x" * r.randrange(0, 300)]) for _ in range(3)]
            fields += [r.choice(["arm64", "powerpc", "mips", "", "arm64\0"])]
            fields += [r.choice(["nand", ""]), "1", "emulated",
                       r.choice(["0", "1", "-5", "99999999999", "12abc", str(r.getrandbits(32))])]
            fields = fields[:r.randrange(5, len(fields) + 1)]
            payload += b"\n" + "\n".join(fields).encode() + (b"\n" if r.random() < 0.7 else b"")
        elif r.random() < 0.8:
            payload += b"\n\0"
        else:
            payload += self.garbage(0, 1400)
        header = struct.pack("<6s6sHHHH", sender, r.choice(self.install_pool), r.getrandbits(16),
                             r.choice([len(payload), 0, 1024, 65535, r.getrandbits(16)]),
                             r.choice(COUNTERS + [r.getrandbits(16)]), r.choice(COUNTERS + [r.getrandbits(16)]))
        frame = header + payload
        if r.random() < 0.1:
            frame = frame[:r.randrange(0, 20)]  # no room for a header
        port = 5000 if r.random() < 0.95 else r.choice([67, 68, 69, 4999, 5001])
        self.note_install(frame, port)
        return 5000, port, frame

    def note_install(self, frame, port):
        if port == 5000 and len(frame) >= 20 and frame[:6] != bytes(6) and frame[20:24] != b"PING":
            self.install_macs.add(bytes(frame[:6]))

    # --- sending -------------------------------------------------------------

    def send_forged(self, source_port, destination_port, payload):
        r = self.random
        if r.random() < 0.5:
            destination, destination_mac = "255.255.255.255", BROADCAST_MAC
        else:
            destination, destination_mac = self.args.server_ip, self.server_mac
        source_mac = bytes([0x06, 0xF1]) + r.randbytes(4)
        packet = ipv4_udp(self.source_ip(), destination, source_port, destination_port, payload)
        self.packet.send(destination_mac + source_mac + struct.pack("!H", ETH_P_IP) + packet)
        self.sent["frames"] += 1

    def send_oversized(self):
        """A datagram longer than the link's MTU, and than every buffer of the
        server, sent whole and split by the kernel."""
        r = self.random
        port = r.choice([67, 69, 5000])
        if port == 5000:
            payload = struct.pack("<6s6sHHHH", self.mac(self.install_pool), bytes(6), 0, 1024, 1, 0)
            payload += r.choice(MESSAGE_TYPES) + self.garbage(2000, 8000)
            self.note_install(payload, port)
        else:
            payload = self.garbage(2000, 8000)
        destination = r.choice([self.args.server_ip, "255.255.255.255"])
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        try:
            self.udp.sendto(payload, (destination, port))
        except OSError:
            return
        self.sent["oversized"] += 1

    def run(self):
        end = time.monotonic() + self.args.seconds
        interval = 1.0 / self.args.rate
        next_send = time.monotonic()
        while time.monotonic() < end:
            roll = self.random.random()
            if roll < 0.01:
                self.send_oversized()
            else:
                if roll < 0.35:
                    kind, datagram = "bootp", self.bootp()
                elif roll < 0.6:
                    kind, datagram = "tftp", self.tftp()
                elif roll < 0.98:
                    kind, datagram = "install", self.install()
                else:
                    kind = "other"
                    datagram = (self.random.randrange(1, 65536), self.random.choice([68, 1234, 4999]),
                                self.garbage(0, 600))
                try:
                    self.send_forged(*datagram)
                except OSError:
                    continue  # the link's queue is full: go on
                self.sent[kind] += 1
            next_send += interval
            pause = next_send - time.monotonic()
            if pause > 0:
                time.sleep(pause)
        return {"sent": self.sent, "boot_macs": len(self.boot_macs), "install_macs": len(self.install_macs)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--iface", required=True)
    parser.add_argument("--server-ip", required=True)
    parser.add_argument("--server-mac", required=True)
    parser.add_argument("--seconds", type=float, default=25.0)
    parser.add_argument("--rate", type=float, default=3000.0, help="datagrams per second at most")
    parser.add_argument("--boot-pool", type=int, default=120, help="MAC addresses of the BOOTP requests")
    parser.add_argument("--install-pool", type=int, default=1500, help="MAC addresses of the install frames")
    parser.add_argument("--avoid", action="append", default=[], help="a MAC address never to use")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    print("ready", flush=True)
    print(json.dumps(Flood(args).run()), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
