#!/usr/bin/env python3
"""Writes the seed inputs of the convert_pack fuzz target (its input layout is
described in fuzz_convert_pack.cpp): every type in mono, every type on both
sides of a stereo pair, stereo on one buffer, refused codes and null halves,
long pairs of different types and of one type.
Usage: make_convert_seeds.py DIR"""
import math
import random
import struct
import sys
from pathlib import Path

TYPES = [0, 1, 2, 3, 4, 8, 9, 10, 11, 16, 17, 18, 19, 20, 24, 25, 26, 27]
SIZES = {0: 2, 16: 2, 1: 3, 17: 3, 4: 8, 20: 8}
BIG = {0, 1, 2, 3, 4, 8, 9, 10, 11}
FLOATS = {3, 4, 19, 20}
SCALE = 2147483647.49999


def f32_next_below_one():
    return struct.unpack("<f", struct.pack("<I", 0x3F7FFFFF))[0]


def special_values():
    values = [0.0, -0.0, 1.0, -1.0, 1.5, -1.5, 0.5, -0.5, math.nan, math.inf, -math.inf, 5e-324, 1e-45,
              f32_next_below_one(), -f32_next_below_one(), math.nextafter(1.0, 0.0), 1.0 / 32768, -1.0 / 32768,
              32767.0 / 32768, 2.0, -1e9]
    values += [(65536.0 * step + 0.25) / SCALE for step in (1.0, 16384.0, 32767.0)]
    return values


def samples(t, n, rng):
    size = SIZES.get(t, 4)
    if t not in FLOATS:
        return bytes(rng.randrange(256) for _ in range(n * size))
    order = ">" if t in BIG else "<"
    code = "f" if size == 4 else "d"
    values = special_values()
    out = b""
    for k in range(n):
        v = values[k] if k < len(values) else rng.uniform(-1.1, 1.1)
        if code == "f" and math.isfinite(v) and abs(v) > 3.4e38:
            v = math.copysign(math.inf, v)
        out += struct.pack(order + code, v)
    return out


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(8)
    files = {}
    for i, t in enumerate(TYPES):
        files[f"mono_{t:02d}"] = bytes([0, i, 0]) + samples(t, 37, rng)
    for i, t in enumerate(TYPES):
        j = (5 * i + 7) % len(TYPES)
        left, right = samples(t, 33, rng), samples(TYPES[j], 33, rng)
        control = 1 | ((i % 4) << 2) | (((i + 1) % 4) << 4)
        files[f"stereo_{t:02d}_{TYPES[j]:02d}"] = bytes([control, i, j]) + left + right
    for i in (0, 4, 10, 13, 17):
        files[f"one_buffer_{TYPES[i]:02d}"] = bytes([2, i, 0]) + samples(TYPES[i], 20, rng)
    files["refused_left"] = bytes([0, 0xF3, 0]) + bytes(16)
    files["refused_right"] = bytes([1, 11, 0xFF]) + bytes(16)
    files["null_left"] = bytes([0x40, 12, 0]) + samples(19, 8, rng)
    files["null_right"] = bytes([0x41, 9, 10]) + samples(16, 8, rng) + samples(17, 8, rng)
    files["no_frames"] = bytes([1, 4, 1])
    # Pairs of different types over more than one stretch of the pair path
    # (256 frames), and same-type pairs over more than one 32-frame block.
    for left, right, n in ((17, 4, 300), (0, 26, 290), (3, 25, 260)):
        i, j = TYPES.index(left), TYPES.index(right)
        files[f"stereo_long_{left:02d}_{right:02d}"] = (bytes([1 | (1 << 4), i, j]) + samples(left, n, rng) +
                                                      samples(right, n, rng))
    for t in (1, 19):
        i = TYPES.index(t)
        files[f"stereo_same_{t:02d}"] = bytes([1, i, i]) + samples(t, 70, rng) + samples(t, 70, rng)
    # The 2-byte types in mono over one and two whole 32-frame blocks, which
    # take no loop.
    for t in (0, 16):
        for n in (32, 64):
            files[f"mono_blocks_{t:02d}_{n}"] = bytes([0, TYPES.index(t), 0]) + samples(t, n, rng)
    for name, data in files.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
