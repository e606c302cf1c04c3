#!/usr/bin/python3
"""Checks the layout of a bootwrap boot image with readelf.

usage: check_layout.py [--readelf READELF] IMAGE [--program ELF]

IMAGE is a linked boot image (with its initrd, kernparm and partnand
sections); ELF, when given, is the same program linked with its symbols, whose
symbol addresses are checked too. Prints every difference and exits 1 when
there is one.
"""
import argparse
import lzma
import re
import subprocess
import sys

LINK_ADDRESS = 0x1100000
FILE_OFFSET = 0x10000
SEGMENT_ALIGN = 0x10000
HEADERS_END = 64 + 56  # the ELF header and its one program header
FREE_MEM = 0x1114000
XZ_CRC32_TABLE = 0x1114008
WORD = 8  # free_mem, xz_crc32_table and each GOT entry
RAMDISK_ALIGN = 4096  # the RAM disk's stream starts at a multiple of it in the initrd section
COMMAND_LINE = b"root=/dev/ram0\n"

faults = []


def expect(what, got, wanted):
    if got != wanted:
        faults.append("%s: %r, expected %r" % (what, got, wanted))


def readelf(tool, *args):
    return subprocess.run([tool, "-W", *args], check=True, capture_output=True, text=True).stdout


def header_fields(tool, path):
    fields = {}
    for line in readelf(tool, "-h", path).splitlines():
        key, sep, value = line.partition(":")
        if sep:
            fields[key.strip()] = value.strip()
    return fields


def program_headers(tool, path):
    rows = []
    for line in readelf(tool, "-l", path).splitlines():
        words = line.split()
        if words and words[0] in ("LOAD", "GNU_STACK", "NOTE", "PHDR", "GNU_RELRO", "INTERP", "DYNAMIC"):
            rows.append(words)
    return rows


def sections(tool, path):
    found = []
    pattern = re.compile(r"^\s*\[\s*(\d+)\]\s+(\S*)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+(\S*?)\s*(\d+)\s+(\d+)\s+(\d+)$")
    for line in readelf(tool, "-S", path).splitlines():
        match = pattern.match(line)
        if match and match.group(1) != "0":
            index, name, kind, address, offset, size, entsize, flags, link, info, align = match.groups()
            found.append({"name": name, "type": kind, "address": int(address, 16),
                          "offset": int(offset, 16), "size": int(size, 16),
                          "flags": flags, "align": int(align)})
    return found


def symbols(tool, path):
    table = {}
    for line in readelf(tool, "-s", path).splitlines():
        words = line.split()
        if len(words) >= 8 and words[0].endswith(":") and words[0][:-1].isdigit():
            table[words[7]] = int(words[1], 16)
    return table


def check_image(tool, path):
    with open(path, "rb") as image:
        data = image.read()
    header = header_fields(tool, path)
    expect("class", header.get("Class"), "ELF64")
    expect("byte order", header.get("Data"), "2's complement, little endian")
    expect("OS ABI", header.get("OS/ABI"), "UNIX - System V")
    expect("type", header.get("Type", "").split(" ")[0], "EXEC")
    expect("machine", header.get("Machine"), "AArch64")
    expect("flags", header.get("Flags"), "0x0")
    expect("entry", int(header.get("Entry point address", "0"), 16), LINK_ADDRESS)
    expect("program headers at", header.get("Start of program headers"), "64 (bytes into file)")

    rows = program_headers(tool, path)
    expect("program headers", [row[0] for row in rows], ["LOAD"])
    if rows:
        load = rows[0]
        offset, virtual, physical, file_size, memory_size = (int(word, 16) for word in load[1:6])
        expect("segment offset", offset, FILE_OFFSET)
        expect("segment address", virtual, LINK_ADDRESS)
        expect("segment physical address", physical, LINK_ADDRESS)
        expect("segment flags", load[6], "RWE")
        expect("segment alignment", int(load[7], 16), SEGMENT_ALIGN)
        expect("segment end in memory", virtual + memory_size, XZ_CRC32_TABLE + WORD)
        if memory_size <= file_size:
            faults.append("segment has no zero-initialised data")
    else:
        file_size = 0
    expect("zero bytes %d to 0x%x" % (HEADERS_END, FILE_OFFSET - 1), data[HEADERS_END:FILE_OFFSET].count(0),
           FILE_OFFSET - HEADERS_END)

    listed = sections(tool, path)
    by_name = {section["name"]: section for section in listed}
    names = [section["name"] for section in listed]
    expect("first section", names[:1], [".text"])
    if ".text" in by_name:
        expect(".text address", by_name[".text"]["address"], LINK_ADDRESS)
    for name in ("initrd", "kernparm", "partnand"):
        section = by_name.get(name)
        if not section:
            faults.append("no section " + name)
            continue
        expect(name + " address", section["address"], 0)
        expect(name + " flags", section["flags"], "")
        expect(name + " alignment", section["align"], 1)
    if all(name in by_name for name in ("initrd", "kernparm", "partnand")):
        initrd, kernparm, partnand = by_name["initrd"], by_name["kernparm"], by_name["partnand"]
        expect("initrd offset", initrd["offset"], FILE_OFFSET + file_size)
        expect("kernparm offset", kernparm["offset"], initrd["offset"] + initrd["size"])
        expect("partnand offset", partnand["offset"], kernparm["offset"] + kernparm["size"])
        expect("partnand size", partnand["size"], 0)
        expect("kernparm bytes", data[kernparm["offset"]:kernparm["offset"] + kernparm["size"]], COMMAND_LINE)
        check_initrd(data[initrd["offset"]:initrd["offset"] + initrd["size"]])
    got = by_name.get(".got")
    if got:
        start = FILE_OFFSET + got["address"] - LINK_ADDRESS
        expect(".got second entry", int.from_bytes(data[start + WORD:start + 2 * WORD], "little"), FREE_MEM)
    else:
        faults.append("no .got section")


def xz_stream(data, what):
    """Decodes the .xz stream at the start of data; gives its length."""
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
    try:
        decoder.decompress(data)
    except lzma.LZMAError as error:
        faults.append("%s: %s" % (what, error))
        return None
    if not decoder.eof:
        faults.append(what + ": the stream does not end")
        return None
    expect(what + " check", decoder.check, lzma.CHECK_CRC32)
    return len(data) - len(decoder.unused_data)


def check_initrd(initrd):
    """The kernel's stream, zero bytes to a multiple of RAMDISK_ALIGN, the RAM disk's stream to the end."""
    kernel = xz_stream(initrd, "initrd: kernel stream")
    if kernel is None:
        return
    ramdisk_start = (kernel + RAMDISK_ALIGN - 1) & ~(RAMDISK_ALIGN - 1)
    expect("initrd: bytes between the streams", initrd[kernel:ramdisk_start].count(0), ramdisk_start - kernel)
    ramdisk = xz_stream(initrd[ramdisk_start:], "initrd: RAM disk stream")
    if ramdisk is not None:
        expect("initrd: end of the RAM disk stream", ramdisk_start + ramdisk, len(initrd))


def check_program(tool, path):
    table = symbols(tool, path)
    expect("boot_entry", table.get("boot_entry"), LINK_ADDRESS)
    expect("free_mem", table.get("free_mem"), FREE_MEM)
    expect("xz_crc32_table", table.get("xz_crc32_table"), XZ_CRC32_TABLE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readelf", default="aarch64-linux-gnu-readelf")
    parser.add_argument("image")
    parser.add_argument("--program")
    args = parser.parse_args()
    check_image(args.readelf, args.image)
    if args.program:
        check_program(args.readelf, args.program)
    for fault in faults:
        print("%s: %s" % (args.image, fault), file=sys.stderr)
    sys.exit(1 if faults else 0)


main()
