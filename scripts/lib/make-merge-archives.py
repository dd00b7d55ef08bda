#!/usr/bin/env python3
"""Writes an installed archive and a patch archive for merge tests.

make-merge-archives.py FOLDER SIZE_MIB

FOLDER/installed.arc holds entries of 1 to 256 KiB, SIZE_MIB in all;
FOLDER/patch.arc replaces about a third of them (some with larger, some with
smaller contents) and adds a few new ones. Both come from a fixed seed, so
every run writes the same bytes."""
import random
import struct
import sys

MAGIC = b"binary.archive00"


def header(revision, index_offset):
    return (MAGIC + struct.pack("<IIQ", revision, 0, index_offset) + b"TL2 Gold".ljust(16, b"\0")
            + struct.pack("<IIQ", 0, 0, 130000000000000000))


def record(name, size, offset):
    return (name.ljust(16, b"\0") + struct.pack("<IIQ", 1, size, offset) + bytes(16)
            + struct.pack("<QII", 130000000000000000 + offset, 0, 0))


def write_archive(path, entries, revision):
    """entries: (name, data) in file order; the index is sorted by name."""
    offset = 64
    records = []
    with open(path, "wb") as out:
        out.write(bytes(64))
        for name, data in entries:
            out.write(data)
            records.append((name, len(data), offset))
            offset += len(data)
        for name, size, at in sorted(records):
            out.write(record(name, size, at))
        out.seek(0)
        out.write(header(revision, offset))


def main():
    folder, size_mib = sys.argv[1], int(sys.argv[2])
    rng = random.Random(11)
    installed = []
    total = 0
    while total < size_mib << 20:
        data = rng.randbytes(rng.randint(1 << 10, 256 << 10))
        installed.append((b"e%06d" % len(installed), data))
        total += len(data)
    patch = [(name, rng.randbytes(rng.randint(1 << 10, 256 << 10)))
             for name, _ in installed if rng.random() < 0.33]
    patch += [(b"new%06d" % i, rng.randbytes(rng.randint(1 << 10, 64 << 10))) for i in range(50)]
    write_archive(folder + "/installed.arc", installed, 4)
    write_archive(folder + "/patch.arc", patch, 5)


main()
