#!/usr/bin/env python3
"""Copies a fixture export and adds its binary files, which are not kept in git.

usage: make_fixture_export.py SOURCE_DIR OUT_DIR
"""
import os
import shutil
import struct
import sys
import zlib


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes((x * 37 + y * 11) % 256 for x in range(width * 3)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


BINARIES = {
    "apple-icon.png": png(18, 18),
    "romania/opengraph-image": png(40, 21),
    "favicon.ico": b"\x00\x00\x01\x00\x01\x00\x10\x10" + bytes(range(256)) * 2,
    "fonts/Poppins-Regular.ttf": b"\x00\x01\x00\x00\x00\x0a\x00\x80" + bytes(reversed(range(256))) * 3,
    "sounds/moneysound.mp3": b"ID3\x03\x00\x00\x00\x00\x00\x0a" + bytes(10) + b"\xff\xfb\x90\x64" + bytes(400),
    # A page with bytes that are not UTF-8 (a lone continuation byte, a truncated
    # sequence, an overlong form), and the same bytes under a key that is not ".html".
    "stricat/index.html": b"<!DOCTYPE html><p>a\x80b\xe2\x82c\xc0\xafd</p>\n",
    "stricat/index.txt": b"a\x80b\xe2\x82c\xc0\xafd\n",
}


def main():
    source, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(source, out)
    for name, data in BINARIES.items():
        path = "%s/%s" % (out, name)
        parent = path.rsplit("/", 1)[0]
        os.makedirs(parent, exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
