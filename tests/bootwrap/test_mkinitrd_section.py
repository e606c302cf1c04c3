"""tools/mkinitrd-section on kernel files with and without a sound arm64
Image header: an Image is packed (its stream and the RAM disk's decode to
the inputs), with a warning when its text_offset asks for a placement that
bootwrap does not give; a file that is no arm64 Image is refused with a
message, and no failure leaves an output or a partial one behind."""
import gzip
import lzma
import os
import subprocess

import pytest

from kernel_images import arm64_image

RAMDISK = b"070701" + bytes(200)
RAMDISK_ALIGN = 4096  # the RAM disk's stream starts at a multiple of it

# name, kernel file, warned
PACKED = [
    ("text_offset 0x80000", arm64_image(), False),
    ("text_offset 0, relocatable", arm64_image(text_offset=0), False),
    ("text_offset 0x280000, 0x80000 past a 2 MiB boundary too", arm64_image(text_offset=0x280000), False),
    ("image size above the file's, room for its data", arm64_image(image_size=0x200000), False),
    ("header before Linux 3.17: image size 0", arm64_image(text_offset=0x00000800, image_size=0), False),
    ("text_offset 0x100000", arm64_image(text_offset=0x100000), True),
    ("text_offset 0x200000", arm64_image(text_offset=0x200000), True),
    ("text_offset 0x180000, 0x80000 past a 1 MiB boundary only", arm64_image(text_offset=0x180000), True),
]
REFUSED = [
    ("no magic", arm64_image(magic=b"ARM\x00")),
    ("Image.gz", gzip.compress(arm64_image())),
    ("shorter than the header", arm64_image()[:60]),
    ("image size below the file's", arm64_image(image_size=0x1000)),
]


def pack(tools_dir, work, kernel, ramdisk="file"):
    """Runs the tool on the kernel file and the RAM disk (a file, missing, or a folder); gives its result and
    the output's path."""
    kernel_path, ramdisk_path, output = work / "Image", work / "ramdisk.cpio", work / "initrd.bin"
    kernel_path.write_bytes(kernel)
    if ramdisk == "file":
        ramdisk_path.write_bytes(RAMDISK)
    elif ramdisk == "folder":
        ramdisk_path.mkdir()
    result = subprocess.run([os.path.join(tools_dir, "mkinitrd-section"), kernel_path, ramdisk_path, output],
                            capture_output=True, text=True)
    return result, output


def assert_no_output(output):
    """Neither the output nor a file named after it (its partial one) is left."""
    left = [path.name for path in output.parent.iterdir() if path.name.startswith(output.name)]
    assert left == [], "left behind: %s" % left


@pytest.mark.parametrize("kernel, warned", [case[1:] for case in PACKED], ids=[case[0] for case in PACKED])
def test_an_image_is_packed_with_a_warning_only_for_a_placement_not_given(tools_dir, tmp_path, kernel, warned):
    result, output = pack(tools_dir, tmp_path, kernel)
    assert result.returncode == 0, result.stderr
    section = output.read_bytes()
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_XZ)
    assert decoder.decompress(section) == kernel, "the kernel's stream does not give the Image"
    second = (len(section) - len(decoder.unused_data) + RAMDISK_ALIGN - 1) & ~(RAMDISK_ALIGN - 1)
    assert lzma.decompress(section[second:], format=lzma.FORMAT_XZ) == RAMDISK, \
        "the second stream does not give the RAM disk"
    assert ("warning" in result.stderr) == warned, result.stderr
    if warned:
        assert "text_offset" in result.stderr, "the warning does not name text_offset"


@pytest.mark.parametrize("kernel", [case[1] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_a_file_that_is_no_arm64_image_is_refused_and_leaves_no_output(tools_dir, tmp_path, kernel):
    result, output = pack(tools_dir, tmp_path, kernel)
    assert result.returncode != 0, "packed"
    assert "not an arm64 Image" in result.stderr, "no clear message: " + result.stderr
    assert_no_output(output)


@pytest.mark.parametrize("ramdisk", ["missing", "folder"])
def test_a_ramdisk_that_xz_cannot_read_fails_and_leaves_no_output(tools_dir, tmp_path, ramdisk):
    result, output = pack(tools_dir, tmp_path, arm64_image(), ramdisk)
    assert result.returncode != 0, "packed"
    assert "ramdisk.cpio" in result.stderr, "no message that names the RAM disk: " + result.stderr
    assert_no_output(output)

