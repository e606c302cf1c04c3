#!/usr/bin/python3
"""A bad Ethernet link between two interfaces of one namespace: every frame
that comes in on one is sent out on the other, except that some are lost and
some are held back and sent after the next one (reordered). It stands in for
tc netem where the kernel has none; run it inside the namespace, as root.

    lossy_link.py IFACE_A IFACE_B [--loss 0.1] [--reorder 0.1] [--seed N]

Prints "ready" once both interfaces are open, then runs until killed.
"""

import argparse
import random
import select
import socket
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4
# A frame held back for reordering leaves at the latest after this long, so
# that a quiet link does not keep it forever.
HOLD_SECONDS = 0.005


def open_raw(interface):
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    sock.bind((interface, 0))
    return sock


class Direction:
    def __init__(self, source, target, loss, reorder, rng):
        self.source, self.target = source, target
        self.loss, self.reorder, self.rng = loss, reorder, rng
        self.held = None

    def receive(self):
        frame, address = self.source.recvfrom(65535)
        if address[2] == PACKET_OUTGOING:
            return
        if self.rng.random() < self.loss:
            return
        if self.held is None and self.rng.random() < self.reorder:
            self.held = (frame, time.monotonic() + HOLD_SECONDS)
            return
        self.target.send(frame)
        self.release()

    def release(self, now=None):
        if self.held and (now is None or now >= self.held[1]):
            self.target.send(self.held[0])
            self.held = None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--loss", type=float, default=0.1)
    parser.add_argument("--reorder", type=float, default=0.1)
    parser.add_argument("--seed", type=int)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    a, b = open_raw(args.a), open_raw(args.b)
    directions = {a: Direction(a, b, args.loss, args.reorder, rng),
                  b: Direction(b, a, args.loss, args.reorder, rng)}
    print("ready", flush=True)
    while True:
        ready, _, _ = select.select([a, b], [], [], HOLD_SECONDS)
        for sock in ready:
            directions[sock].receive()
        now = time.monotonic()
        for direction in directions.values():
            direction.release(now)


if __name__ == "__main__":
    main()
