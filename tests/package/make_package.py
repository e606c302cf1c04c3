#!/usr/bin/python3
"""Writes package files for the tests from short descriptions.

A description is a comma-separated sequence of calls, for example

    header(1, "base", 1, 2, 3), text(16, "arm"), deps(3, [("libc", 4, 5, 6)])

Calls that add parts or bytes, in file order:
    header(type, name, value_1=0, value_2=0, value_3=0, size=36)
        a package (1) or bundle (18) header part of `size` data bytes; the
        name is padded with NUL to 16 bytes (a 16-byte name has no NUL); the
        bytes that the reader skips are 0xa5 so that reading them shows
    text(type, data, claim=None)
        a part holding `data`; `claim` states a longer length than the data
    deps(type, entries, count=None, extra=0)
        a dependency list of (name, value_1, value_2, value_3) entries; `count`
        overrides the stated count, `extra` adds that many bytes after them
    part(type, size=0, claim=None, fill=0)
        a part of `size` bytes of `fill`; `claim` as for text
    raw(data)
        bytes as they are (a cut-off part header, stray bytes)
Calls that change the file header:
    magic(value)          the magic (default 0xbad0f11e)
    length_adjust(delta)  adds delta to the length field (default: size - 8)
    no_file_header()      leaves the file header out

Usage:
    make_package.py OUTPUT DESCRIPTION
    make_package.py --fixtures LIST DIRECTORY
        writes DIRECTORY/NAME for every "NAME: DESCRIPTION" line of LIST
        (blank lines and lines starting with # are skipped)
"""

import ast
import os
import struct
import sys

SKIPPED = 0xA5


def as_bytes(data):
    if isinstance(data, bytes):
        return data
    return data.encode("latin-1")


def name_field(name):
    name = as_bytes(name)
    if len(name) > 16:
        raise ValueError("a name field holds 16 bytes: %r" % name)
    return name.ljust(16, b"\0")


def part_bytes(part_type, data, claim=None):
    length = len(data) if claim is None else claim
    return struct.pack("<HI", part_type, length) + data


class Package:
    def __init__(self):
        self.magic_value = 0xBAD0F11E
        self.delta = 0
        self.file_header = True
        self.body = bytearray()

    # Calls of the description language.
    def magic(self, value):
        self.magic_value = value

    def length_adjust(self, delta):
        self.delta = delta

    def no_file_header(self):
        self.file_header = False

    def header(self, part_type, name, value_1=0, value_2=0, value_3=0, size=36):
        data = name_field(name) + struct.pack("<II", value_1, value_2)
        data += bytes([SKIPPED]) * 8 + struct.pack("<I", value_3)
        data = data[:size] if size <= len(data) else data + bytes([SKIPPED]) * (size - len(data))
        self.body += part_bytes(part_type, data)

    def text(self, part_type, data, claim=None):
        self.body += part_bytes(part_type, as_bytes(data), claim)

    def deps(self, part_type, entries, count=None, extra=0):
        data = struct.pack("<H", len(entries) if count is None else count)
        for name, value_1, value_2, value_3 in entries:
            data += name_field(name) + struct.pack("<I", value_1)
            data += bytes([SKIPPED]) * 4 + struct.pack("<II", value_2, value_3)
        data += bytes([SKIPPED]) * extra
        self.body += part_bytes(part_type, data)

    def part(self, part_type, size=0, claim=None, fill=0):
        self.body += part_bytes(part_type, bytes([fill]) * size, claim)

    def raw(self, data):
        self.body += as_bytes(data)

    def contents(self):
        if not self.file_header:
            return bytes(self.body)
        length = (len(self.body) + self.delta) & 0xFFFFFFFF
        return struct.pack("<II", self.magic_value, length) + bytes(self.body)


CALLS = ("magic", "length_adjust", "no_file_header", "header", "text", "deps", "part", "raw")


def build(description):
    """Returns the bytes of the package file that the description gives."""
    package = Package()
    tree = ast.parse("[" + description + "]", mode="eval")
    for call in tree.body.elts:
        if not (isinstance(call, ast.Call) and isinstance(call.func, ast.Name) and call.func.id in CALLS):
            raise ValueError("not a known call: %s" % ast.unparse(call))
        args = [ast.literal_eval(arg) for arg in call.args]
        kwargs = {kw.arg: ast.literal_eval(kw.value) for kw in call.keywords}
        getattr(package, call.func.id)(*args, **kwargs)
    return package.contents()


def read_fixture_list(path):
    fixtures = []
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, _, description = line.partition(":")
            fixtures.append((name.strip(), description.strip()))
    return fixtures


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main(argv):
    if len(argv) == 4 and argv[1] == "--fixtures":
        os.makedirs(argv[3], exist_ok=True)
        for name, description in read_fixture_list(argv[2]):
            try:
                write(os.path.join(argv[3], name), build(description))
            except (ValueError, SyntaxError, TypeError) as error:
                sys.exit("%s: fixture %s: %s" % (argv[2], name, error))
        return
    if len(argv) == 3:
        write(argv[1], build(argv[2]))
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
