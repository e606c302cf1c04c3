#!/usr/bin/python3
"""Boots a bootwrap image under qemu-system-aarch64 (-M virt) and checks what
happens, one case of the table below per run.

The test firmware enters the image at 0x41100000 with x0 = the boot argument
at 0x40200000: a device tree made from the machine's own (dumpdtb) with
fdtput, or an Arm boot tag list. The initrd bytes lie at 0x50000000, clear of
the kernel destination 0x48080000. Cases with the real kernel wait for the RAM
disk's /init line on the serial port; cases with the stub kernel read its
report; failure cases wait until the processor sits in bootwrap's halt loop
(a last-level cache whose status stays busy: in its wait) and check that
nothing was written on the serial port.

usage: qemu_boot.py --case NAME --kernel-image IMG --stub-image IMG
                    --stub-arm64-image IMG --program ELF --firmware-dir DIR
                    --work DIR
       qemu_boot.py --list
"""
import argparse
import lzma
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

RUN_ADDRESS = 0x41100000
LINK_ADDRESS = 0x1100000  # bootwrap's symbols are linked there, RUN_ADDRESS past a region base of 0
FIRMWARE_ADDRESS = 0x40180000
BOOT_ARGUMENT = 0x40200000
INITRD_ADDRESS = 0x50000000
PROBE_LIST = 0x47F00000
TRANSLATED_VIEW = 0x80000000  # the firmware's tables map it onto RAM_BASE
RAM_BASE = 0x40000000
INIT_LINE = "fernload arm64 RAM disk: /init is running"
ATAG_CORE = 0x54410001
ATAG_INITRD2 = 0x54420005
ATAG_INITRD2_START, ATAG_INITRD2_SIZE = 8, 12  # byte offsets in the initrd tag's record
CELL = 4  # bytes of a device tree cell and of a boot tag word
LLC_WAY_MASK, LLC_CONTROL, LLC_SYNC = 0xF00087FC, 0xF0008700, 0xF0008730
SCTLR_CACHE_BITS = 0x1005  # M, C and I
DAIF_ALL_MASKED = 0x3C0  # debug, SError, IRQ and FIQ
BOOT_TIMEOUT = 120

# kernel: which image (stub_arm64: the stub packed with the ARM64 branch
# filter); el: the exception level the machine starts in; firmware: 0 no tables, 1 tables only, 2 tables and
# translation on, 3 tables above 4 GiB (TTBR0 bits 31:0 zero) with translation and the instruction cache on and
# the data cache off; boot: what x0 points at (tree1, tree2: one or two cells; chosen_cells: another
# "#address-cells" in /chosen; initrd_start_zero, initrd_size_zero: that value 0); expect: the outcome.
CASES = {
    "kernel_el1_one_cell": dict(kernel="real", el=1, firmware=0, boot="tree1", expect="init"),
    "kernel_el1_two_cells": dict(kernel="real", el=1, firmware=0, boot="tree2", expect="init"),
    "kernel_el2_one_cell": dict(kernel="real", el=2, firmware=0, boot="tree1", expect="init"),
    "kernel_el2_two_cells": dict(kernel="real", el=2, firmware=0, boot="tree2", expect="init"),
    "kernel_el1_translation_on": dict(kernel="real", el=1, firmware=2, boot="tree1", expect="init"),
    "kernel_el2_translation_on": dict(kernel="real", el=2, firmware=2, boot="tree2", expect="init"),
    "kernel_stream_corrupted": dict(kernel="real", el=1, firmware=0, boot="tree1", corrupt=True, expect="halt"),
    "stub_boot_tags": dict(kernel="stub", el=1, firmware=0, boot="tags", expect="tags"),
    "stub_boot_tags_translation_on": dict(kernel="stub", el=2, firmware=2, boot="tags", expect="tags"),
    "stub_two_cells_rewrite": dict(kernel="stub", el=1, firmware=0, boot="tree2", expect="rewrite"),
    "stub_one_cell_rewrite": dict(kernel="stub", el=2, firmware=1, boot="tree1", expect="rewrite"),
    "stub_arm64_filter": dict(kernel="stub_arm64", el=1, firmware=2, boot="tree2", expect="rewrite"),
    # llc_sync: the word at the LLC's status register; bit 0 set means "still flushing"
    "stub_llc_armada7040": dict(kernel="stub", el=1, firmware=2, boot="tree1", memory="4G", llc_sync=0xFFFFFFFE,
                                compatible=["marvell,armada7040-db", "marvell,armada7040"], expect="llc_flushed"),
    "stub_llc_status_stuck": dict(kernel="stub", el=1, firmware=2, boot="tree1", memory="4G", llc_sync=1,
                                  compatible=["marvell,armada7040"], expect="llc_waiting"),
    "stub_llc_other_first": dict(kernel="stub", el=1, firmware=2, boot="tree1", memory="4G",
                                 compatible=["linux,dummy-virt", "marvell,armada7040"], expect="llc_untouched"),
    "stub_llc_without_tables": dict(kernel="stub", el=1, firmware=0, boot="tree1", memory="4G",
                                    compatible=["marvell,armada7040"], expect="llc_untouched"),
    "stub_llc_boot_tags": dict(kernel="stub", el=1, firmware=2, boot="tags", memory="4G", expect="llc_untouched"),
    "halt_stream_corrupted_tables_on": dict(kernel="stub", el=1, firmware=1, boot="tree1", corrupt=True,
                                            expect="halt_translated"),
    "halt_stream_corrupted_no_tables": dict(kernel="stub", el=2, firmware=0, boot="tree1", corrupt=True,
                                            expect="halt"),
    "stub_el3_boot_tags_translation_on": dict(kernel="stub", el=3, firmware=2, boot="tags", expect="tags"),
    "stub_high_tables_data_cache_off": dict(kernel="stub", el=1, firmware=3, boot="tree1", memory="4G",
                                            expect="rewrite"),
    "stub_el2_high_tables_data_cache_off": dict(kernel="stub", el=2, firmware=3, boot="tags", memory="4G",
                                                expect="tags"),
    "halt_el2_stream_corrupted_tables_on": dict(kernel="stub", el=2, firmware=1, boot="tags", corrupt=True,
                                                expect="halt_translated"),
    "halt_el3_stream_corrupted_tables_on": dict(kernel="stub", el=3, firmware=1, boot="tree1", corrupt=True,
                                                expect="halt_translated"),
    "halt_root_cells_only": dict(kernel="stub", el=1, firmware=0, boot="tree2_root_cells", expect="halt"),
    "halt_no_initrd_end": dict(kernel="stub", el=1, firmware=0, boot="tree1_no_end", expect="halt"),
    "halt_tags_without_initrd": dict(kernel="stub", el=1, firmware=0, boot="tags_without_initrd", expect="halt"),
    "halt_tag_size_zero": dict(kernel="stub", el=1, firmware=0, boot="tags", initrd_size_zero=True, expect="halt"),
    "halt_initrd_start_zero": dict(kernel="stub", el=1, firmware=0, boot="tree1", initrd_start_zero=True,
                                   expect="halt"),
    "halt_chosen_cells_zero": dict(kernel="stub", el=1, firmware=0, boot="tree2", chosen_cells=0, expect="halt"),
    "halt_chosen_two_cells_values_one": dict(kernel="stub", el=1, firmware=0, boot="tree1", chosen_cells=2,
                                             expect="halt"),
}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def elf_parts(path):
    """The loadable segment's file bytes and the initrd section's bytes."""
    with open(path, "rb") as image:
        data = image.read()
    phoff, shoff = struct.unpack_from("<QQ", data, 0x20)
    phnum, shentsize, shnum, shstrndx = struct.unpack_from("<HHHH", data, 0x38)
    offset, _, _, filesz = struct.unpack_from("<QQQQ", data, phoff + 8)
    segment = data[offset:offset + filesz]
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = headers[shstrndx][4]
    for name, _, _, _, section_offset, size in headers:
        end = data.index(b"\0", names_offset + name)
        if data[names_offset + name:end] == b"initrd":
            return segment, bytearray(data[section_offset:section_offset + size])
    fail(path + " has no initrd section")


def symbol_range(program, symbol):
    """Run addresses [start, end) of a symbol of bootwrap; a label without a size has one instruction."""
    out = subprocess.run(["aarch64-linux-gnu-nm", "-S", program], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if words[-1] == symbol:
            start = RUN_ADDRESS - LINK_ADDRESS + int(words[0], 16)
            return start, start + (int(words[1], 16) if len(words) == 4 else 4)
    fail("no %s in %s" % (symbol, program))


def halt_address(program):
    return symbol_range(program, "boot_halt")[0]


def first_stream_length(initrd):
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
    decoder.decompress(bytes(initrd))
    return len(initrd) - len(decoder.unused_data)


def property_offset(tree, node_path, name):
    """Byte offset of a property's value in a flattened device tree."""
    structure, strings = struct.unpack_from(">II", tree, 8)
    at, path = structure, []
    while True:
        token = struct.unpack_from(">I", tree, at)[0]
        at += 4
        if token == 1:
            end = tree.index(b"\0", at)
            path.append(tree[at:end].decode())
            at = (end + 4) & ~3
        elif token == 2:
            path.pop()
        elif token == 3:
            length, name_offset = struct.unpack_from(">II", tree, at)
            at += 8
            prop = tree[strings + name_offset:tree.index(b"\0", strings + name_offset)].decode()
            if "/".join(path) == node_path and prop == name:
                return at
            at = (at + length + 3) & ~3
        elif token == 4:
            continue
        else:
            fail("no %s in %s" % (name, node_path))


class Machine:
    def __init__(self, case, work):
        self.case, self.work = case, work
        # the machine starts at EL2 with virtualization, at EL3 with the secure world
        self.machine = {1: "virt", 2: "virt,virtualization=on", 3: "virt,secure=on"}[case["el"]]
        self.cpu = "cortex-a72" if case["el"] == 2 else "cortex-a53"
        self.memory = case.get("memory", "1G")

    def base_args(self):
        return ["qemu-system-aarch64", "-M", self.machine, "-cpu", self.cpu, "-m", self.memory,
                "-smp", "1", "-display", "none", "-net", "none"]

    def dump_tree(self):
        path = os.path.join(self.work, "machine.dtb")
        args = self.base_args()
        args[2] += ",dumpdtb=" + path
        subprocess.run(args, check=True, capture_output=True)
        return path


def fdtput(tree, *args):
    subprocess.run(["fdtput", tree, *args], check=True)


def make_tree(machine, case, initrd_address, initrd_size, work):
    tree = os.path.join(work, "boot.dtb")
    shutil.copy(machine.dump_tree(), tree)
    start, end = initrd_address, initrd_address + initrd_size
    if case.get("initrd_start_zero"):
        start = 0
    boot = case["boot"]
    fdtput(tree, "-t", "s", "/chosen", "bootargs", "console=ttyAMA0 root=/dev/ram0 panic=-1")
    chosen_cells = case.get("chosen_cells", 2 if boot == "tree2" else None)
    if chosen_cells is not None:
        fdtput(tree, "-t", "x", "/chosen", "#address-cells", "%x" % chosen_cells)
    if boot.startswith("tree2"):
        fdtput(tree, "-t", "x", "/chosen", "linux,initrd-start", "0", "%x" % start)
        fdtput(tree, "-t", "x", "/chosen", "linux,initrd-end", "0", "%x" % end)
    else:
        fdtput(tree, "-t", "x", "/chosen", "linux,initrd-start", "%x" % start)
        if boot != "tree1_no_end":
            fdtput(tree, "-t", "x", "/chosen", "linux,initrd-end", "%x" % end)
    if "compatible" in case:
        fdtput(tree, "-t", "s", "/", "compatible", *case["compatible"])
    with open(tree, "rb") as blob:
        return tree, blob.read()


def make_tags(case, initrd_address, initrd_size, work):
    core = [5, ATAG_CORE, 0, 4096, 0]
    words = list(core)
    if case["boot"] != "tags_without_initrd":
        words += [4, ATAG_INITRD2, initrd_address, 0 if case.get("initrd_size_zero") else initrd_size]
    words += [0, 0]
    path = os.path.join(work, "tags.bin")
    with open(path, "wb") as out:
        out.write(struct.pack("<%dI" % len(words), *words))
    return path, len(core) * CELL  # offset of the initrd tag


def write_file(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


class Monitor:
    def __init__(self, path, process):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        deadline = time.monotonic() + 10
        while True:
            try:
                self.sock.connect(path)
                break
            except OSError:
                if time.monotonic() > deadline or process.poll() is not None:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(10)
        self.read_prompt()

    def read_prompt(self):
        text = b""
        while not text.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            text += chunk
        return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", text.decode(errors="replace"))

    def command(self, line):
        self.sock.sendall(line.encode() + b"\n")
        return self.read_prompt()

    def pc(self):
        match = re.search(r"PC=([0-9a-fA-F]+)", self.command("info registers"))
        return int(match.group(1), 16) if match else None

    def word(self, command, address):
        match = re.search(r"%016x:\s+0x([0-9a-f]+)" % address, self.command("%s /1wx 0x%x" % (command, address)))
        return int(match.group(1), 16) if match else None


def run(case, args):
    work = args.work
    os.makedirs(work, exist_ok=True)
    image = {"real": args.kernel_image, "stub": args.stub_image, "stub_arm64": args.stub_arm64_image}[case["kernel"]]
    segment, initrd = elf_parts(image)
    kernel_stream = first_stream_length(initrd)
    if case.get("corrupt"):
        initrd[kernel_stream // 2] ^= 0x55
    initrd_address = INITRD_ADDRESS
    machine = Machine(case, work)
    probes = []
    if case["boot"].startswith("tags"):
        boot_path, tag_offset = make_tags(case, initrd_address, len(initrd), work)
        probes += [BOOT_ARGUMENT + tag_offset + ATAG_INITRD2_START, BOOT_ARGUMENT + tag_offset + ATAG_INITRD2_SIZE]
    else:
        boot_path, tree = make_tree(machine, case, initrd_address, len(initrd), work)
        if case["boot"] in ("tree1", "tree2"):
            start = property_offset(tree, "/chosen", "linux,initrd-start")
            end = property_offset(tree, "/chosen", "linux,initrd-end")
            cells = 2 if case["boot"] == "tree2" else 1
            probes += [BOOT_ARGUMENT + start + CELL * i for i in range(cells)]
            probes += [BOOT_ARGUMENT + end + CELL * (cells - 1)]
    if case["expect"].startswith("llc"):
        probes += [LLC_WAY_MASK, LLC_CONTROL]
    loads = [
        (os.path.join(args.firmware_dir, "firmware%d.bin" % case["firmware"]), FIRMWARE_ADDRESS, True),
        (write_file(work, "segment.bin", segment), RUN_ADDRESS, False),
        (boot_path, BOOT_ARGUMENT, False),
        (write_file(work, "initrd.bin", initrd), initrd_address, False),
        (write_file(work, "probes.bin", struct.pack("<%dQ" % (len(probes) + 1), len(probes), *probes)),
         PROBE_LIST, False),
    ]
    serial = os.path.join(work, "serial.log")
    if os.path.exists(serial):
        os.unlink(serial)
    # a socket path has room for about 100 bytes: keep it short, whatever the build folder
    socket_dir = tempfile.mkdtemp(prefix="bootwrap-")
    monitor_path = os.path.join(socket_dir, "monitor")
    qemu = machine.base_args() + ["-no-reboot", "-semihosting", "-serial", "file:" + serial,
                                  "-monitor", "unix:%s,server=on,wait=off" % monitor_path]
    for path, address, entry in loads:
        qemu += ["-device", "loader,file=%s,addr=0x%x,force-raw=on%s" % (path, address, ",cpu-num=0" if entry else "")]
    if case["expect"].startswith("llc"):
        qemu += ["-device", "loader,addr=0x%x,data=0x12345678,data-len=4" % LLC_CONTROL,
                 "-device", "loader,addr=0x%x,data=0x%x,data-len=4" % (LLC_SYNC, case.get("llc_sync", 0))]
    print("qemu: " + " ".join(qemu))
    process = subprocess.Popen(qemu, stdin=subprocess.DEVNULL)
    try:
        if case["expect"].startswith("halt") or case["expect"] == "llc_waiting":
            check_halt(case, args, process, monitor_path, serial)
        else:
            wait_for_exit(process, args, monitor_path, serial)
            check_report(case, read(serial), initrd_address, kernel_stream, len(initrd), probes)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(socket_dir, ignore_errors=True)


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, errors="replace") as log:
        return log.read()


def wait_for_exit(process, args, monitor_path, serial):
    """Waits until the kernel ends QEMU; fails early when bootwrap halts."""
    halt = halt_address(args.program)
    monitor = None
    deadline = time.monotonic() + BOOT_TIMEOUT
    while time.monotonic() < deadline:
        try:
            process.wait(timeout=0.5)
            return
        except subprocess.TimeoutExpired:
            pass
        try:
            monitor = monitor or Monitor(monitor_path, process)
            pc = monitor.pc()
        except OSError:
            continue  # QEMU is on its way in or out
        if pc == halt:
            fail("bootwrap stopped in its halt loop; serial:\n" + read(serial))
    fail("QEMU still running after %d s; serial:\n%s" % (BOOT_TIMEOUT, read(serial)))


def check_halt(case, args, process, monitor_path, serial):
    """Waits until the processor sits in the loop that the case ends in, and checks that it stays."""
    where = "armada_llc_flush" if case["expect"] == "llc_waiting" else "boot_halt"
    start, end = symbol_range(args.program, where)
    monitor = Monitor(monitor_path, process)
    deadline = time.monotonic() + BOOT_TIMEOUT
    pc = None
    while time.monotonic() < deadline:
        pc = monitor.pc()
        if pc is not None and start <= pc < end:
            break
        time.sleep(0.2)
    if pc is None or not start <= pc < end:
        fail("the processor is at 0x%x, not in bootwrap's %s at 0x%x" % (pc or 0, where, start))
    # the loop is final: wait once more and look again
    time.sleep(0.5)
    pc = monitor.pc()
    if pc is None or not start <= pc < end:
        fail("the processor left %s for 0x%x" % (where, pc or 0))
    output = read(serial)
    if output:
        fail("something ran after the failure; serial:\n" + output)
    if where != "boot_halt":
        monitor.command("quit")
        print("waiting in %s, serial empty" % where)
        return
    translated = monitor.word("x", TRANSLATED_VIEW + FIRMWARE_ADDRESS - RAM_BASE)
    firmware_word = monitor.word("xp", FIRMWARE_ADDRESS)
    if case["expect"] == "halt_translated" and translated != firmware_word:
        fail("translation is off in the halt loop, though the firmware left tables")
    if case["expect"] == "halt" and translated == firmware_word:
        fail("translation is on in the halt loop, though the firmware left no tables")
    monitor.command("quit")
    print("halted at 0x%x, serial empty" % start)


def check_report(case, output, initrd_address, kernel_stream, initrd_size, probes):
    if case["expect"] == "init":
        if INIT_LINE not in output:
            fail("no /init line on the serial port; serial:\n" + output)
        print("the kernel reached /init")
        return
    match = re.search(r"stub: el=(\d) x0=([0-9a-f]+) x1=([0-9a-f]+) x2=([0-9a-f]+) x3=([0-9a-f]+) daif=([0-9a-f]+)"
                      r" sctlr=([0-9a-f]+) (cpacr|cptr)=([0-9a-f]+) firmware_sctlr=([0-9a-f]+)", output)
    if not match:
        fail("the stub kernel did not report; serial:\n" + output)
    el, x0, x1, x2, x3, daif, sctlr = (int(value, 16) for value in match.groups()[:7])
    trap_control, firmware_sctlr = int(match.group(9), 16), int(match.group(10), 16)
    # whatever the firmware left on of M, C and I, the kernel gets them off and the rest of its SCTLR as it was
    entry_sctlr = firmware_sctlr & ~SCTLR_CACHE_BITS
    words = {int(a, 16): int(v, 16) for a, v in re.findall(r"stub: word ([0-9a-f]+)=([0-9a-f]+)", output)}
    print(output)
    checks = [
        ("exception level", el, case["el"]),
        ("x0", x0, BOOT_ARGUMENT),
        ("x1, x2, x3", (x1, x2, x3), (0, 0, 0)),
        ("PSTATE.DAIF (the firmware left it clear)", daif, DAIF_ALL_MASKED),
        ("translation and caches at entry", sctlr & SCTLR_CACHE_BITS, 0),
        ("SCTLR at entry", sctlr, entry_sctlr),
    ]
    if el == 1:
        # bootwrap lets FP/SIMD run untrapped at EL1; QEMU resets CPACR_EL1 to 0
        checks.append(("CPACR_EL1.FPEN", (trap_control >> 20) & 3, 3))
    if case["expect"] == "tags":
        checks += [("tag start", words.get(probes[0]), initrd_address + kernel_stream),
                   ("tag size", words.get(probes[1]), initrd_size - kernel_stream)]
    if case["expect"] == "rewrite":
        new_start = initrd_address + kernel_stream
        if case["boot"] == "tree2":
            checks += [("first start cell", words.get(probes[0]), 0),
                       ("second start cell", words.get(probes[1]), swap(new_start))]
        else:
            checks += [("start cell", words.get(probes[0]), swap(new_start))]
        checks += [("end cell", words.get(probes[-1]), swap(initrd_address + initrd_size))]
    if case["expect"] == "llc_flushed":
        checks += [("LLC way mask", words.get(LLC_WAY_MASK), 0xFFFFFFFF), ("LLC control", words.get(LLC_CONTROL), 0)]
    if case["expect"] == "llc_untouched":
        checks += [("LLC way mask", words.get(LLC_WAY_MASK), 0), ("LLC control", words.get(LLC_CONTROL), 0x12345678)]
    for what, got, wanted in checks:
        if got != wanted:
            fail("%s: %s, expected %s" % (what, fmt(got), fmt(wanted)))


def swap(value):
    """A big-endian cell as the stub reads it, a little-endian word."""
    return struct.unpack("<I", struct.pack(">I", value & 0xFFFFFFFF))[0]


def fmt(value):
    if isinstance(value, tuple):
        return "(" + ", ".join(fmt(v) for v in value) + ")"
    return "none" if value is None else "0x%x" % value


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--kernel-image", required=True)
    parser.add_argument("--stub-image", required=True)
    parser.add_argument("--stub-arm64-image", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--firmware-dir", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    run(CASES[args.case], args)
    print("PASS: " + args.case)


if __name__ == "__main__":
    main()
