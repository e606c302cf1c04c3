#!/usr/bin/python3
"""UDP on the test segment, for the end-to-end tests; run inside a namespace.

    udp_tap.py listen PORT      prints "ready", then one line per datagram
                                received on PORT (broadcasts included):
                                "<sender address> <sender port> <hex bytes>"
    udp_tap.py send ADDRESS PORT HEX [--from-port N] [--device NAME]
                                sends the bytes once; a broadcast needs the
                                device when the namespace has no route
"""

import argparse
import socket
import sys


def listen(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", port))
    print("ready", flush=True)
    while True:
        data, (address, sender_port) = sock.recvfrom(65535)
        print(address, sender_port, data.hex(), flush=True)


def send(address, port, data, from_port, device):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if device:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, device.encode())
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", from_port))
    sock.sendto(data, (address, port))


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    listening = commands.add_parser("listen")
    listening.add_argument("port", type=int)
    sending = commands.add_parser("send")
    sending.add_argument("address")
    sending.add_argument("port", type=int)
    sending.add_argument("hex")
    sending.add_argument("--from-port", type=int, default=0)
    sending.add_argument("--device")
    args = parser.parse_args()
    if args.command == "listen":
        listen(args.port)
    else:
        send(args.address, args.port, bytes.fromhex(args.hex), args.from_port, args.device)
    return 0


if __name__ == "__main__":
    sys.exit(main())
