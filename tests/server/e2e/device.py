#!/usr/bin/python3
"""A Quorvix device as fernload sees it on the wire.

It boots from the network the way the device's firmware does (a BOOTP request
from 0.0.0.0:68 naming its boot class, then the boot file over TFTP with
1452-byte blocks and no option negotiation), and then plays the installer of
the boot image: discovery, format, transfer of every file, reboot. Like a real
device it drives every exchange and sends its last request again when no
answer comes in time; the server's answers are broadcasts, so it keeps only
those addressed to its own MAC.

Run inside a network namespace, as root (it binds to ports 68 and 5000 and
gives its interface the assigned address):

    device.py --iface eth0 --vendor-class ARM64__boot --arch arm64 --out DIR

It prints one JSON object with what it received and exits 0 when the whole
install went through.

With --cross-counter-wrap it drives the server's frame counter for it across
the wrap from 65535 to 0 during the transfer of the first file, with NACKs,
which the server counts but does not answer, and loses the first answer that
carries counter 0, as a bad link would: the file must still arrive whole.
"""

import argparse
import json
import os
import random
import socket
import struct
import subprocess
import sys
import time

BOOTP_SERVER_PORT = 67
BOOTP_CLIENT_PORT = 68
TFTP_PORT = 69
INSTALL_PORT = 5000
TFTP_BLOCK = 1452
FRAME_HEADER = 20
MAGIC_COOKIE = bytes([99, 130, 83, 99])
ZERO_MAC = bytes(6)
COUNTER_LAST = 0xFFFF
# NACKs sent before the device waits for the server to have read them: the
# server's raw sockets hold a few hundred datagrams.
NACK_BATCH = 128


class DeviceError(Exception):
    pass


def interface_mac(iface):
    with open(f"/sys/class/net/{iface}/address") as f:
        return bytes.fromhex(f.read().strip().replace(":", ""))


def mac_text(mac):
    return ":".join(f"{b:02X}" for b in mac)


def udp_socket(iface, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
    sock.bind(("0.0.0.0", port))
    return sock


def bootp_message(chaddr, xid, options, op=1, htype=1, hlen=6):
    """A BOOTP message: the fixed fields with chaddr padded to 16 bytes,
    then the options (magic cookie included) as given."""
    message = struct.pack(">BBBBIHHIIII", op, htype, hlen, 0, xid, 0, 0, 0, 0, 0, 0)
    return message + chaddr.ljust(16, b"\0") + bytes(64 + 128) + bytes(options)


def bootp_request(mac, xid, vendor_class=None, client_arch=None, extra_options=b""):
    """A 300-byte BOOTP request with option 60 and/or option 93."""
    options = bytearray(MAGIC_COOKIE)
    if vendor_class is not None:
        text = vendor_class.encode()
        options += bytes([60, len(text)]) + text
    if client_arch is not None:
        options += bytes([93, 2]) + struct.pack(">H", client_arch)
    options += extra_options
    options.append(255)
    return bootp_message(mac, xid, options).ljust(300, b"\0")


def parse_bootp_reply(data):
    if len(data) < 240 or data[0] != 2:
        return None
    xid, = struct.unpack_from(">I", data, 4)
    yiaddr = socket.inet_ntoa(data[16:20])
    siaddr = socket.inet_ntoa(data[20:24])
    chaddr = data[28:34]
    boot_file = data[108:236].split(b"\0", 1)[0].decode()
    return {"xid": xid, "yiaddr": yiaddr, "siaddr": siaddr, "chaddr": chaddr,
            "file": boot_file, "length": len(data)}


def frame(sender, counter, counter_echo, payload=b""):
    return struct.pack("<6s6sHHHH", sender, ZERO_MAC, 0, len(payload),
                       counter & 0xFFFF, counter_echo & 0xFFFF) + payload


def parse_frame(data):
    if len(data) < FRAME_HEADER:
        return None
    sender, target, _, length, counter, echo = struct.unpack_from("<6s6sHHHH", data)
    return {"sender": sender, "target": target, "length": length,
            "counter": counter, "echo": echo,
            "payload": data[FRAME_HEADER:FRAME_HEADER + length], "size": len(data)}


def text_lines(payload):
    """The lines of a text payload (sent with its terminating NUL)."""
    return payload.split(b"\0", 1)[0].decode(errors="replace").split("\n")


class Device:
    def __init__(self, iface, vendor_class=None, client_arch=None, arch="arm64",
                 free_space=0, timeout=0.4, give_up=60.0, fields=None, cross_counter_wrap=False):
        self.iface = iface
        self.mac = interface_mac(iface)
        self.vendor_class = vendor_class
        self.client_arch = client_arch
        self.arch = arch
        self.free_space = free_space
        self.timeout = timeout
        self.give_up = give_up
        self.fields = fields
        self.cross_counter_wrap = cross_counter_wrap
        self.lost_answers = 0
        self.address = None
        self.server = None
        self.boot_file = None
        self.resends = 0
        self.peer = None  # the sender of the datagram received last
        # Install-protocol counters: ours goes up with every new request; the
        # echo carries the counter of the server's last frame, so that a repeat
        # of a request is recognised by the server and answered from its copy.
        self.counter = random.randrange(1, 0x8000)
        self.server_counter = 0

    # --- BOOTP ---------------------------------------------------------------

    def bootp(self):
        sock = udp_socket(self.iface, BOOTP_CLIENT_PORT)
        try:
            xid = random.getrandbits(32)
            request = bootp_request(self.mac, xid, self.vendor_class, self.client_arch)
            deadline = time.monotonic() + self.give_up
            while time.monotonic() < deadline:
                sock.sendto(request, ("255.255.255.255", BOOTP_SERVER_PORT))
                reply = self._receive(sock, lambda d: self._bootp_match(d, xid))
                if reply:
                    break
                self.resends += 1
            else:
                raise DeviceError("no BOOTP reply")
        finally:
            sock.close()
        self.address, self.server, self.boot_file = reply["yiaddr"], reply["siaddr"], reply["file"]
        self._configure_address()
        return reply

    def _bootp_match(self, data, xid):
        reply = parse_bootp_reply(data)
        if reply and reply["xid"] == xid and reply["chaddr"] == self.mac:
            return reply
        return None

    def _configure_address(self):
        # The reply carries no netmask: a host address and a route to the
        # server are all the device needs.
        subprocess.run(["ip", "addr", "replace", f"{self.address}/32", "dev", self.iface], check=True)
        subprocess.run(["ip", "route", "replace", f"{self.server}/32", "dev", self.iface], check=True)

    # --- TFTP ----------------------------------------------------------------

    def tftp(self, name=None, blksize=None, port=TFTP_PORT):
        """Reads the boot file in the server's dialect: fixed 1452-byte blocks.

        With `blksize`, reads it from a standard TFTP server instead (only the
        benchmark does, to compare fernload with one): the block size is
        negotiated first, the transfer goes on with the port the server
        answers from, and the last acknowledgement is sent once."""
        name = name or self.boot_file
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, self.iface.encode())
        sock.bind((self.address, 0))
        server = (self.server, port)
        image = bytearray()
        try:
            request = struct.pack(">H", 1) + name.encode() + b"\0octet\0"
            if blksize:
                server = self._negotiate(sock, server, request + b"blksize\0%d\0" % blksize, blksize)
                request = struct.pack(">HH", 4, 0)
            expected = 1
            deadline = time.monotonic() + self.give_up
            while True:
                if time.monotonic() > deadline:
                    raise DeviceError(f"TFTP stalled at block {expected}")
                sock.sendto(request, server)
                block = self._receive(sock, lambda d: self._tftp_match(d, expected))
                if block is None:
                    self.resends += 1
                    continue
                image += block
                request = struct.pack(">HH", 4, expected & 0xFFFF)
                if len(block) < (blksize or TFTP_BLOCK):
                    if blksize:
                        sock.sendto(request, server)
                    else:
                        self._acknowledge_last(sock, server, request, expected + 1)
                    return bytes(image)
                expected += 1
                deadline = time.monotonic() + self.give_up
        finally:
            sock.close()

    def _negotiate(self, sock, server, request, blksize):
        """Sends the read request with the block size option until the option
        acknowledgement comes; returns the address it came from, to which the
        acknowledgement of block 0 then goes. A server that refuses the
        option or answers without one ends the transfer."""
        deadline = time.monotonic() + self.give_up
        while time.monotonic() < deadline:
            sock.sendto(request, server)
            answer = self._receive(sock, lambda d: d if d[:2] in (b"\0\3", b"\0\5", b"\0\6") else None)
            if answer is None:
                self.resends += 1
                continue
            fields = answer[2:].split(b"\0")
            if answer[:2] != b"\0\6" or dict(zip(fields[0::2], fields[1::2])).get(b"blksize") != b"%d" % blksize:
                raise DeviceError(f"block size {blksize} not granted: {answer[:80]!r}")
            return self.peer
        raise DeviceError("no option acknowledgement")

    def _acknowledge_last(self, sock, server, ack, following):
        # The server answers the last acknowledgement with one more, empty,
        # block; waiting for it makes sure the acknowledgement got through.
        for _ in range(10):
            sock.sendto(ack, server)
            if self._receive(sock, lambda d: self._tftp_match(d, following)) is not None:
                return
            self.resends += 1

    @staticmethod
    def _tftp_match(data, expected):
        if len(data) >= 4 and struct.unpack_from(">HH", data) == (3, expected & 0xFFFF):
            return data[4:]
        return None

    # --- install protocol ----------------------------------------------------

    def discovery_text(self):
        fields = self.fields or ["Quorvix QX-200", "QX200-" + self.mac.hex()[-6:].upper(),
                                 "korvex", self.arch, "nand", "1", "emulated"]
        return "DSCV\n" + "\n".join(fields + [str(self.free_space)]) + "\n"

    def exchange(self, sock, payload, accept=lambda reply: True, lose_counter=None):
        """Sends a new request and waits for its answer, repeating the same
        request (same counters) until the server answers it. The first answer
        that carries `lose_counter` is lost on the way."""
        self.counter = (self.counter + 1) & 0xFFFF
        request = frame(self.mac, self.counter, self.server_counter, payload)
        deadline = time.monotonic() + self.give_up
        while time.monotonic() < deadline:
            sock.sendto(request, (self.server, INSTALL_PORT))
            reply = self._receive(sock, lambda d: self._frame_match(d, accept))
            if reply and reply["counter"] == lose_counter:
                lose_counter = None
                self.lost_answers += 1
                reply = None
            if reply:
                self.server_counter = reply["counter"]
                return reply
            self.resends += 1
        raise DeviceError(f"no answer to {payload[:4]!r}")

    def nack_to_counter_wrap(self, sock):
        """NACKs until the server's counter for this device stands at 65535,
        so that the answer to the next request carries counter 0. Each NACK
        moves the counter on by one and echoes the counter it finds, so none
        passes for a repeat; a NACK that the server's socket dropped shows in
        the counter of the next answer, and the caller comes here again."""
        echo = self.server_counter
        while echo != COUNTER_LAST:
            for _ in range(min(NACK_BATCH, COUNTER_LAST - echo)):
                self.counter = (self.counter + 1) & 0xFFFF
                sock.sendto(frame(self.mac, self.counter, echo, b"NACK\n\0"), (self.server, INSTALL_PORT))
                echo += 1
            self._wait_for_pong(sock)
        # The next request echoes the counter that the NACKs left.
        self.server_counter = COUNTER_LAST

    def _wait_for_pong(self, sock):
        """A PING is answered at once, after what came before it: once the
        PONG is here, the server has read every earlier datagram."""
        ping = frame(self.mac, 0, 0, b"PING\n\0")
        deadline = time.monotonic() + self.give_up
        while time.monotonic() < deadline:
            sock.sendto(ping, (self.server, INSTALL_PORT))
            if self._receive(sock, lambda d: d if d[FRAME_HEADER:FRAME_HEADER + 5] == b"PONG\n" else None):
                return
            self.resends += 1
        raise DeviceError("no PONG")

    def _frame_match(self, data, accept):
        reply = parse_frame(data)
        if (reply is None or reply["sender"] != ZERO_MAC or reply["target"] != self.mac
                or reply["echo"] != (self.counter - 1) & 0xFFFF
                or reply["size"] != FRAME_HEADER + reply["length"]):
            return None
        return reply if accept(reply) else None

    def install(self, out_dir=None):
        sock = udp_socket(self.iface, INSTALL_PORT)
        received = []
        try:
            offer = self.exchange(sock, self.discovery_text().encode() + b"\0",
                                  lambda r: r["payload"].startswith(b"OFFR\n"))
            offer_lines = text_lines(offer["payload"])
            self.exchange(sock, b"YACK\n\0", lambda r: r["length"] == 0)
            self.exchange(sock, b"STRT\n\0", lambda r: r["length"] == 0)
            while True:
                announcement = self.exchange(sock, b"RETR\n\0")
                if announcement["length"] == 0:
                    break
                lines = text_lines(announcement["payload"])
                if lines[0] != "FILE":
                    raise DeviceError(f"expected a FILE announcement, got {lines!r}")
                name, size = lines[1], int(lines[2])
                data = bytearray()
                while True:
                    lose_counter = None
                    if self.cross_counter_wrap and not received and not self.lost_answers:
                        self.nack_to_counter_wrap(sock)
                        lose_counter = 0
                    piece = self.exchange(sock, b"RETR\n\0", lose_counter=lose_counter)
                    if piece["length"] == 0:
                        break
                    data += piece["payload"]
                if len(data) != size:
                    raise DeviceError(f"{name}: announced {size} bytes, received {len(data)}")
                received.append((name, bytes(data)))
            term = self.exchange(sock, b"WTRM\n\0", lambda r: r["payload"].startswith(b"TERM\n"))
        finally:
            sock.close()
        if out_dir:
            os.makedirs(out_dir, exist_ok=True)
            for index, (name, data) in enumerate(received):
                with open(os.path.join(out_dir, f"{index:02d}-{name}"), "wb") as f:
                    f.write(data)
        return {"offer": offer_lines[:4], "files": received, "term": text_lines(term["payload"])[0]}

    def _receive(self, sock, match):
        """The first datagram that `match` accepts before the time-out."""
        end = time.monotonic() + self.timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            sock.settimeout(left)
            try:
                data, self.peer = sock.recvfrom(2048)
            except socket.timeout:
                return None
            result = match(data)
            if result is not None:
                return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--iface", required=True)
    parser.add_argument("--vendor-class", help="option 60 text (boot class)")
    parser.add_argument("--client-arch", type=int, help="option 93 value")
    parser.add_argument("--arch", default="arm64", help="package architecture in the discovery")
    parser.add_argument("--free-space", type=int, default=0)
    parser.add_argument("--out", help="folder for the received files")
    parser.add_argument("--image-out", help="file for the received boot image")
    parser.add_argument("--timeout", type=float, default=0.4)
    parser.add_argument("--give-up", type=float, default=60.0)
    parser.add_argument("--stop-after", choices=["bootp", "tftp", "install"], default="install")
    parser.add_argument("--cross-counter-wrap", action="store_true",
                        help="take the server's counter across its wrap and lose the answer with counter 0")
    args = parser.parse_args()

    device = Device(args.iface, args.vendor_class, args.client_arch, args.arch,
                    args.free_space, args.timeout, args.give_up,
                    cross_counter_wrap=args.cross_counter_wrap)
    result = {"mac": mac_text(device.mac)}
    try:
        reply = device.bootp()
        result.update(address=device.address, server=device.server,
                      boot_file=device.boot_file, bootp_length=reply["length"])
        if args.stop_after != "bootp":
            image = device.tftp()
            result["image_size"] = len(image)
            if args.image_out:
                with open(args.image_out, "wb") as f:
                    f.write(image)
        if args.stop_after == "install":
            installed = device.install(args.out)
            result.update(offer=installed["offer"], term=installed["term"],
                          files=[[name, len(data)] for name, data in installed["files"]])
        result["ok"] = True
    except (DeviceError, OSError) as error:
        result.update(ok=False, error=str(error))
    result["resends"] = device.resends
    result["lost_answers"] = device.lost_answers
    print(json.dumps(result))
    return 0 if result["ok"] else 1


if __name__ == "__main__":
    sys.exit(main())
