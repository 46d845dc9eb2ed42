#!/usr/bin/env python3
"""Packs the program's PNG icons into one Windows icon file.

    make-icon.py OUTPUT.ico INPUT.png...

Each PNG becomes one image of the icon, stored as PNG, which Windows reads
since Vista; its size comes from the PNG's own header."""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    output, inputs = sys.argv[1], sys.argv[2:]
    images = []
    for name in inputs:
        with open(name, "rb") as f:
            data = f.read()
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise SystemExit(f"{name}: an icon image is 256 pixels at most")
        images.append((width, height, data))
    images.sort(key=lambda image: image[0])
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for width, height, data in images:
        # 256 is written as 0.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data),
                               offset)
        bodies += data
        offset += len(data)
    with open(output, "wb") as f:
        f.write(header + entries + bodies)


main()
