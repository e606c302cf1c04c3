"""arm64 kernel Images for the tests of the tools that handle them."""
import struct

MAGIC = b"ARM\x64"
BODY = bytes(range(256)) * 64
BRANCH = 0x14000010  # code0: a branch past the header
FLAGS = 0xA  # little-endian, 4 KiB pages, anywhere in RAM


def arm64_image(text_offset=0x80000, image_size=None, magic=MAGIC, body=BODY):
    """The 64-byte Image header, then the body; the image size is the file's unless given."""
    size = 64 + len(body) if image_size is None else image_size
    header = struct.pack("<IIQQQQQQ4sI", BRANCH, 0, text_offset, size, FLAGS, 0, 0, 0, magic, 0)
    return header + body
