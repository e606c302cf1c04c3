#!/usr/bin/python3
"""velmo on a real kernel: the cached PowerPC 6.1 kernel boots in
qemu-system-ppc (PowerMac, serial console) with an initramfs that holds
velmo.ko and the static init program velmo_init.c, which binds velmo to
QEMU's Tulip controller through new_id and checks the driver from inside.

The Tulip controller is of the board's family but is not the board: it has
128 bytes of registers (CSR0 to CSR15) where the board has 256, so the
station address, CSR16 to CSR30 and OMR lie past its window, and no switch
sits behind it, so nothing adds tags to received frames or removes them
from sent ones.  The test plays the switch on the host: QEMU's network
back-end is a UDP socket pair on loopback; a frame that the guest sends on
a port arrives here with the tag that velmo put after the addresses, and
the test answers with a frame that carries a receive tag for another port.
QEMU's filter-dump records both in a capture file that the test reads too.

velmo_qemu_test.py KERNEL_TREE DRIVER_SOURCE INIT_SOURCE WORK_DIR
Exits 77 (skip) only when the kernel tree has not been built.
"""
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import time

BOOT_TIMEOUT = 90          # seconds for the whole QEMU run
PROBE_TYPE = b"\x88\xb5"
SENT_MARKER = b"velmo-qemu transmit probe"
INJECTED_MARKER = b"velmo-qemu receive probe"
SEND_PORT = 2
RECEIVE_PORT = 5


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=600, **kwargs)
    if result.returncode != 0:
        print(result.stdout.decode(errors="replace"))
        fail("command failed: " + " ".join(command))
    return result.stdout


def tagged_for_port(frame):
    """The tag that velmo puts after the addresses, if this is our probe."""
    if len(frame) < 18 or frame[16:18] != PROBE_TYPE:
        return None
    if not frame[18:].startswith(SENT_MARKER):
        return None
    return frame[12:16]


def injected_frame():
    """What the switch would hand the controller for RECEIVE_PORT: the
    four tag bytes after the addresses, FF FF saying nothing follows."""
    tag = bytes([0x00, 1 << RECEIVE_PORT, 0xFF, 0xFF])
    frame = (b"\xff\xff\xff\xff\xff\xff" + b"\x02\x00\x00\x00\x00\x02" + tag +
             PROBE_TYPE + INJECTED_MARKER)
    return frame + bytes(max(0, 64 - len(frame)))


def pcap_frames(path):
    with open(path, "rb") as capture:
        data = capture.read()
    if len(data) < 24:
        fail("the filter-dump capture is empty")
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0xA1B2C3D4 else ">"
    offset = 24
    frames = []
    while offset + 16 <= len(data):
        _, _, captured, _ = struct.unpack(order + "IIII", data[offset:offset + 16])
        offset += 16
        frames.append(data[offset:offset + captured])
        offset += captured
    return frames


def free_udp_port():
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def main():
    tree, driver_source, init_source, work = sys.argv[1:5]
    vmlinux = os.path.join(tree, "vmlinux")
    if not (os.path.isfile(vmlinux) and
            os.path.isfile(os.path.join(tree, "Module.symvers"))):
        print("SKIP: no built PowerPC kernel tree at %s; tools/setup builds it"
              % tree)
        sys.exit(77)
    with open(os.path.join(tree, ".config")) as config:
        options = config.read().split("\n")
    for option in ("CONFIG_SERIAL_PMACZILOG_CONSOLE=y", "CONFIG_PACKET=y",
                   "CONFIG_BLK_DEV_INITRD=y"):
        if option not in options:
            fail("the kernel tree lacks %s; tools/setup.d/45-velmo-qemu.sh "
                 "enables it" % option)
    for tool in ("qemu-system-ppc", "powerpc-linux-gnu-gcc"):
        if not shutil.which(tool):
            fail(tool + " is missing; tools/setup installs it")

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    run(["sh", os.path.join(driver_source, "kbuild.sh"), tree, driver_source,
         os.path.join(work, "kbuild")])
    init = os.path.join(work, "init")
    run(["powerpc-linux-gnu-gcc", "-static", "-O2", "-Wall", "-o", init,
         init_source])
    listing = os.path.join(work, "initramfs.list")
    with open(listing, "w") as out:
        out.write("dir /dev 0755 0 0\n"
                  "nod /dev/console 0600 0 0 c 5 1\n"
                  "dir /proc 0755 0 0\n"
                  "dir /sys 0755 0 0\n"
                  "file /init %s 0755 0 0\n"
                  "file /velmo.ko %s 0644 0 0\n"
                  % (init, os.path.join(work, "kbuild", "velmo.ko")))
    initramfs = os.path.join(work, "initramfs.cpio")
    with open(initramfs, "wb") as out:
        out.write(run([os.path.join(tree, "usr", "gen_init_cpio"), listing]))

    host = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    host.bind(("127.0.0.1", 0))
    host_port = host.getsockname()[1]
    qemu_port = free_udp_port()
    capture = os.path.join(work, "backend.pcap")
    console_path = os.path.join(work, "console.log")
    command = [
        "qemu-system-ppc", "-M", "mac99", "-m", "256", "-vga", "none",
        "-nographic", "-no-reboot", "-kernel", vmlinux, "-initrd", initramfs,
        "-append", "console=ttyS0 panic=-1",
        "-netdev", "socket,id=n0,udp=127.0.0.1:%d,localaddr=127.0.0.1:%d"
        % (host_port, qemu_port),
        "-device", "tulip,netdev=n0",
        "-object", "filter-dump,id=dump0,netdev=n0,file=" + capture,
    ]
    print(" ".join(command))
    console = open(console_path, "wb")
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=console,
                            stderr=subprocess.STDOUT)
    sent_tag = None
    deadline = time.monotonic() + BOOT_TIMEOUT
    try:
        while qemu.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([host], [], [], 0.2)
            if not ready:
                continue
            frame = host.recv(4096)
            tag = tagged_for_port(frame)
            if tag is not None and sent_tag is None:
                sent_tag = tag
                host.sendto(injected_frame(), ("127.0.0.1", qemu_port))
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()
            timed_out = True
        else:
            timed_out = False
        console.close()
        host.close()

    with open(console_path, "rb") as log:
        text = log.read().decode(errors="replace")
    print(text)
    if timed_out:
        fail("QEMU did not power off within %d seconds" % BOOT_TIMEOUT)
    if "velmo-qemu: done 0 failures" not in text:
        fail("the init program reported failures (lines with FAIL above)")

    expected_tag = bytes([0x81, 1 << SEND_PORT, 0x00, SEND_PORT])
    if sent_tag != expected_tag:
        fail("the frame sent on port %d reached the back-end with the tag %s,"
             " not %s" % (SEND_PORT, sent_tag and sent_tag.hex(),
                          expected_tag.hex()))
    dumped = [f for f in pcap_frames(capture) if tagged_for_port(f) is not None]
    if [tagged_for_port(f) for f in dumped] != [expected_tag]:
        fail("filter-dump holds %d tagged probes: %s"
             % (len(dumped), [f[:20].hex() for f in dumped]))
    if not any(f.startswith(injected_frame()[:16]) for f in pcap_frames(capture)):
        fail("filter-dump does not hold the injected frame")
    print("PASS: tag %s on the back-end, the injected frame delivered on "
          "port %d" % (expected_tag.hex(), RECEIVE_PORT))


if __name__ == "__main__":
    main()
