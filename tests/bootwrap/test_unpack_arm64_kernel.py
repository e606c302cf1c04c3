"""tools/unpack-arm64-kernel on the forms of an arm64 kernel file: a plain
Image, a gzip file, and EFI zboot files with a gzip or xz payload; a file that
holds no Image is refused and leaves no output."""
import gzip
import lzma
import os
import struct
import subprocess

import pytest

from kernel_images import arm64_image

IMAGE = arm64_image()


def zboot(payload, kind):
    """An EFI zboot file: "MZ", "zimg", payload offset and size, compression name."""
    head = bytearray(512)
    head[0:2] = b"MZ"
    head[4:8] = b"zimg"
    struct.pack_into("<II", head, 8, len(head), len(payload))
    head[24:24 + len(kind)] = kind.encode()
    return bytes(head) + payload + b"\xd5" * 100  # the stub's code and signature follow


def unpack(tools_dir, work, content):
    """Runs the tool on the kernel file; gives its result and the output's path."""
    source, output = work / "vmlinuz", work / "Image"
    source.write_bytes(content)
    result = subprocess.run([os.path.join(tools_dir, "unpack-arm64-kernel"), source, output],
                            capture_output=True, text=True)
    return result, output


@pytest.mark.parametrize("content", [
    IMAGE,
    gzip.compress(IMAGE),
    zboot(gzip.compress(IMAGE), "gzip"),
    zboot(lzma.compress(IMAGE, format=lzma.FORMAT_XZ), "xz"),
], ids=["plain Image", "gzip", "zboot gzip", "zboot xz"])
def test_every_form_gives_the_plain_image(tools_dir, tmp_path, content):
    result, output = unpack(tools_dir, tmp_path, content)
    assert result.returncode == 0, result.stderr
    assert output.read_bytes() == IMAGE


def test_a_file_without_an_image_is_refused_and_leaves_no_output(tools_dir, tmp_path):
    result, output = unpack(tools_dir, tmp_path, gzip.compress(b"not a kernel" * 10))
    assert result.returncode != 0
    assert not output.exists() and not output.with_name(output.name + ".partial").exists()
