#!/usr/bin/python3
"""tools/unpack-arm64-kernel on the forms of an arm64 kernel file: a plain
Image, a gzip file, and EFI zboot files with a gzip or xz payload; a file that
holds no Image is refused and leaves no output.

usage: unpack_kernel_test.py TOOL WORK_DIR
"""
import gzip
import lzma
import os
import struct
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)

header = bytearray(64)
header[56:60] = b"ARM\x64"
image = bytes(header) + bytes(range(256)) * 64


def zboot(payload, kind):
    """An EFI zboot file: "MZ", "zimg", payload offset and size, compression name."""
    head = bytearray(512)
    head[0:2] = b"MZ"
    head[4:8] = b"zimg"
    struct.pack_into("<II", head, 8, len(head), len(payload))
    head[24:24 + len(kind)] = kind.encode()
    return bytes(head) + payload + b"\0" * 100  # the stub's code and signature follow


cases = [
    ("plain Image", image, image),
    ("gzip", gzip.compress(image), image),
    ("zboot gzip", zboot(gzip.compress(image), "gzip"), image),
    ("zboot xz", zboot(lzma.compress(image, format=lzma.FORMAT_XZ), "xz"), image),
    ("no Image", gzip.compress(b"not a kernel" * 10), None),
]
failures = 0
for name, content, expected in cases:
    source = os.path.join(work, "vmlinuz")
    output = os.path.join(work, "Image")
    with open(source, "wb") as out:
        out.write(content)
    if os.path.exists(output):
        os.unlink(output)
    result = subprocess.run([tool, source, output], capture_output=True)
    got = open(output, "rb").read() if os.path.exists(output) else None
    if expected is None:
        ok = result.returncode != 0 and got is None and not os.path.exists(output + ".partial")
    else:
        ok = result.returncode == 0 and got == expected
    print("%s: %s" % (name, "ok" if ok else "FAILED (exit %d, %s)" % (result.returncode, result.stderr.decode().strip())))
    failures += not ok
sys.exit(1 if failures else 0)
