#!/usr/bin/env python3
"""Writes the 2048-byte sectors of an .iso as raw 2352-byte sectors, with
sync, address, EDC and ECC, as a CD drive reads them: Mode 1, or Mode 2
Form 1 with --mode2.  Each is addressed as on a disc: the track's first
sector (its INDEX 01) at LBA --lba (0, MSF 00:02:00, by default), the
address being LBA + 150 frames.  With --pregap N, N sectors of a Mode 1
pregap (zero data) come first, at the N LBAs before the track's.

    raw_track.py [--mode2] [--pregap N] [--lba L] game.iso game.bin
"""
import argparse


def edc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)
    return crc


# GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, by log tables.
EXP, LOG = [0] * 512, [0] * 256
value = 1
for power in range(255):
    EXP[power] = value
    LOG[value] = power
    value <<= 1
    if value & 0x100:
        value ^= 0x11D
for power in range(255, 512):
    EXP[power] = EXP[power - 255]


def mul(a, b):
    return 0 if a == 0 or b == 0 else EXP[LOG[a] + LOG[b]]


def parity(vector):
    """The two check bytes (P0, P1) that make sum(v_i) = 0 and
    sum(alpha^(n-1-i) v_i) = 0 over the whole code word."""
    n = len(vector) + 2
    s0 = 0
    s1 = 0
    for i, v in enumerate(vector):
        s0 ^= v
        s1 ^= mul(EXP[(n - 1 - i) % 255], v)
    # p0 at position n-2 (weight alpha), p1 at n-1 (weight 1):
    # p0 + p1 = s0, alpha p0 + p1 = s1  =>  p0 = (s0 + s1) / (alpha + 1)
    p0 = mul(s0 ^ s1, EXP[(255 - LOG[3]) % 255])
    p1 = s0 ^ p0
    return p0, p1


def add_ecc(sector):
    # P: 86 columns of 24 bytes from offset 12, in 16-bit words split by byte.
    for column in range(86):
        vector = []
        for row in range(24):
            vector.append(sector[12 + 2 * (row * 43 + column // 2) + column % 2])
        p0, p1 = parity(vector)
        sector[0x81C + 2 * (column // 2) + column % 2] = p0
        sector[0x81C + 86 + 2 * (column // 2) + column % 2] = p1
    # Q: 52 diagonals of 43 bytes over the 1118 words that P covers too.
    for diagonal in range(52):
        vector = []
        for i in range(43):
            word = (43 * (diagonal // 2) + 44 * i) % 1118
            vector.append(sector[12 + 2 * word + diagonal % 2])
        p0, p1 = parity(vector)
        sector[0x8C8 + 2 * (diagonal // 2) + diagonal % 2] = p0
        sector[0x8C8 + 52 + 2 * (diagonal // 2) + diagonal % 2] = p1


def bcd(n):
    return (n // 10) << 4 | n % 10


def raw_sector(data, lba, mode2):
    sector = bytearray(2352)
    sector[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
    address = lba + 150
    sector[12:15] = bytes([bcd(address // 4500), bcd(address // 75 % 60), bcd(address % 75)])
    if mode2:
        sector[15] = 2
        sector[16:24] = bytes([0, 0, 8, 0] * 2)
        sector[24:2072] = data
        sector[2072:2076] = edc(sector[16:2072]).to_bytes(4, "little")
        header = bytes(sector[12:16])
        sector[12:16] = bytes(4)
        add_ecc(sector)
        sector[12:16] = header
    else:
        sector[15] = 1
        sector[16:2064] = data
        sector[2064:2068] = edc(sector[0:2064]).to_bytes(4, "little")
        add_ecc(sector)
    return bytes(sector)


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--mode2", action="store_true")
    arguments.add_argument("--pregap", type=int, default=0)
    arguments.add_argument("--lba", type=int, default=0)
    arguments.add_argument("iso")
    arguments.add_argument("bin")
    options = arguments.parse_args()
    with open(options.iso, "rb") as iso, open(options.bin, "wb") as out:
        for lba in range(options.lba - options.pregap, options.lba):
            out.write(raw_sector(bytes(2048), lba, False))
        lba = options.lba
        while block := iso.read(2048):
            out.write(raw_sector(block.ljust(2048, b"\0"), lba, options.mode2))
            lba += 1


main()
