#!/usr/bin/python3
"""tools/mkinitrd-section on kernel files with and without a sound arm64
Image header: an Image is packed (its stream and the RAM disk's decode to
the inputs), with a warning when its text_offset asks for a placement that
bootwrap does not give; a file that is no arm64 Image is refused with a
message and leaves no output.

usage: mkinitrd_section_test.py TOOL WORK_DIR
"""
import gzip
import lzma
import os
import struct
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
BODY = bytes(range(256)) * 64
FLAGS = 0xA  # little-endian, 4 KiB pages, anywhere in RAM


def image(text_offset=0x80000, image_size=None, magic=b"ARM\x64", body=BODY):
    size = 64 + len(body) if image_size is None else image_size
    header = struct.pack("<IIQQQQQQ4sI", 0x14000010, 0, text_offset, size, FLAGS, 0, 0, 0, magic, 0)
    return header + body


# name, kernel file, packed, warned
cases = [
    ("text_offset 0x80000", image(), True, False),
    ("text_offset 0, relocatable", image(text_offset=0), True, False),
    ("text_offset 0x280000, 0x80000 past a 2 MiB boundary too", image(text_offset=0x280000), True, False),
    ("image size above the file's, room for its data", image(image_size=0x200000), True, False),
    ("header before Linux 3.17: image size 0", image(text_offset=0x00000800, image_size=0), True, False),
    ("text_offset 0x100000", image(text_offset=0x100000), True, True),
    ("text_offset 0x200000", image(text_offset=0x200000), True, True),
    ("no magic", image(magic=b"ARM\x00"), False, False),
    ("Image.gz", gzip.compress(image()), False, False),
    ("shorter than the header", image()[:60], False, False),
    ("image size below the file's", image(image_size=0x1000), False, False),
]
ramdisk = b"070701" + bytes(200)
ramdisk_path = os.path.join(work, "ramdisk.cpio")
with open(ramdisk_path, "wb") as out:
    out.write(ramdisk)

failures = 0
for name, kernel, packed, warned in cases:
    kernel_path = os.path.join(work, "Image")
    output = os.path.join(work, "initrd.bin")
    with open(kernel_path, "wb") as out:
        out.write(kernel)
    for stale in (output, output + ".partial"):
        if os.path.exists(stale):
            os.unlink(stale)
    result = subprocess.run([tool, kernel_path, ramdisk_path, output], capture_output=True, text=True)
    problems = []
    if packed:
        if result.returncode != 0:
            problems.append("exit %d" % result.returncode)
        else:
            with open(output, "rb") as packed_file:
                section = packed_file.read()
            decoder = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
            if decoder.decompress(section) != kernel:
                problems.append("the kernel's stream does not give the Image")
            second = (len(section) - len(decoder.unused_data) + 4095) & ~4095
            if lzma.decompress(section[second:], format=lzma.FORMAT_XZ) != ramdisk:
                problems.append("the second stream does not give the RAM disk")
        if warned != ("warning" in result.stderr):
            problems.append("warning expected" if warned else "unexpected warning")
        if warned and "text_offset" not in result.stderr:
            problems.append("the warning does not name text_offset")
    else:
        if result.returncode == 0:
            problems.append("packed")
        if "not an arm64 Image" not in result.stderr:
            problems.append("no clear message")
        if os.path.exists(output) or os.path.exists(output + ".partial"):
            problems.append("left an output")
    print("%s: %s%s" % (name, "FAILED (%s)" % ", ".join(problems) if problems else "ok",
                        (": " + result.stderr.strip()) if result.stderr else ""))
    failures += bool(problems)
sys.exit(1 if failures else 0)
