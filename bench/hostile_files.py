#!/usr/bin/env python3
"""Writes photo files that cost far more to open than their size suggests,
for measuring the open and thumbnail paths against them:

  ztxt.png         64 x 64, with 100 zTXt chunks that each inflate to 8 000 000 bytes
  trailing.png     1 x 1, its pixel data followed by 8 MB of compressed zeros
  scans.jpg        8192 x 8192 progressive, 2 000 scans (AC refinements repeated)
  scans-plain.jpg  the same picture with one AC scan and one refinement per component (the yardstick)

  bench/hostile_files.py DIR
"""

import os
import struct
import sys
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, idat_stream, extra_chunks=()):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)  # 8-bit gray
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    for c in extra_chunks:
        out += c
    for i in range(0, len(idat_stream), 1 << 20):
        out += chunk(b"IDAT", idat_stream[i:i + (1 << 20)])
    return out + chunk(b"IEND", b"")


def ztxt_png():
    rows = b"".join(b"\0" + bytes(range(64)) for _ in range(64))
    text = chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"\0" * 8_000_000, 9))
    return png(64, 64, zlib.compress(rows, 9), [text] * 100)


def trailing_png():
    # One row (filter byte and pixel), then megabyte after megabyte of zeros in the same stream: each
    # segment ends in a full flush, so the segments repeat byte for byte.
    c = zlib.compressobj(9)
    head = c.compress(b"\0\x80") + c.flush(zlib.Z_FULL_FLUSH)
    segment = c.compress(b"\0" * (1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
    repeats = (8 << 20) // len(segment)
    zeros = b"\0" * (1 << 20)
    adler = zlib.adler32(b"\0\x80")
    for _ in range(repeats):
        adler = zlib.adler32(zeros, adler)
    stream = head + segment * repeats + c.flush(zlib.Z_FINISH)[:-4] + struct.pack(">I", adler)
    return png(1, 1, stream)


def marker(code, body):
    return b"\xff" + bytes([code]) + struct.pack(">H", len(body) + 2) + body


def progressive_jpeg(side, ac_scans):
    """A flat grey YCbCr 4:2:0 picture: one DC scan, one AC scan per component, then AC refinement
    scans, round robin over the components: a refinement visits every coefficient of every block even
    in an end-of-band run. Every code is a single 0 bit, so no byte needs stuffing."""
    out = b"\xff\xd8"
    out += marker(0xDB, b"\x00" + b"\x01" * 64)
    out += marker(0xC2, struct.pack(">BHHB", 8, side, side, 3) + b"\x01\x22\x00\x02\x11\x00\x03\x11\x00")
    one_code = b"\x01" + b"\x00" * 15
    out += marker(0xC4, b"\x00" + one_code + b"\x00")  # DC: difference category 0
    out += marker(0xC4, b"\x10" + one_code + b"\xe0")  # AC: a run of 2^14 + 14 bits end-of-bands
    mcus = (side // 16) ** 2
    out += marker(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0]))
    out += b"\x00" * (mcus * 6 // 8)
    blocks = {1: (side // 8) ** 2, 2: (side // 16) ** 2, 3: (side // 16) ** 2}
    for i in range(ac_scans):
        component = 1 + i % 3
        refine = i >= 3
        out += marker(0xDA, bytes([1, component, 0x00, 1, 63, 0x10 if refine else 0x01]))
        runs = blocks[component] // 16384  # each code: 0, then fourteen 0 bits: 16384 blocks
        out += b"\x00" * (runs * 15 // 8)
    return out + b"\xff\xd9"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "ztxt.png": ztxt_png(),
        "trailing.png": trailing_png(),
        "scans.jpg": progressive_jpeg(8192, 1999),
        "scans-plain.jpg": progressive_jpeg(8192, 6),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
