"""Package files for the tests: the smallest files that the package reader
accepts, a header part with the package's name and an architecture part."""

import struct

MAGIC = 0xBAD0F11E
PACKAGE_HEADER = 1
ARCHITECTURE = 16
MARKER = 21


def part(kind, data):
    return struct.pack("<HI", kind, len(data)) + data


def package_bytes(name, arch):
    header = name.encode().ljust(16, b"\0")[:16] + bytes(16)
    parts = part(PACKAGE_HEADER, header) + part(ARCHITECTURE, arch.encode())
    return struct.pack("<II", MAGIC, len(parts)) + parts


def write_package(path, name="system", arch="arm64"):
    with open(path, "wb") as f:
        f.write(package_bytes(name, arch))
    return str(path)


def write_sparse_package(path, size, name="system", arch="arm64"):
    """A package file of `size` bytes that is mostly a hole: after the header
    and architecture parts, a marker part holds the rest, where the package
    reader stops reading."""
    parts = package_bytes(name, arch)[8:]
    marker_data = size - 8 - len(parts) - 6
    with open(path, "wb") as f:
        f.write(struct.pack("<II", MAGIC, size - 8) + parts + struct.pack("<HI", MARKER, marker_data))
        f.truncate(size)
    return str(path)
