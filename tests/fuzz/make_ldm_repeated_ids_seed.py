#!/usr/bin/env python3
# Writes seeds/fuzz_ldm_database/repeated_ids: the oracle_group configuration area followed by
# 100 further copies each of its first volume, component and partition records (each copy in a
# VBLK group of its own, the ids inside the records unchanged), as a damaged database that
# repeats ids would hold them.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, "seeds", "fuzz_ldm_database")
area = bytearray(open(os.path.join(seeds, "oracle_group"), "rb").read())
area += bytes(-len(area) % 128)

blocks = {}
for off in range(0, len(area), 128):
    block = area[off:off + 128]
    if block[:4] == b"VBLK" and struct.unpack(">I", block[8:12])[0] != 0:
        blocks.setdefault(block[0x13], block)  # the first record of each type

seq = group = 1000
for _ in range(100):
    for kind in (0x51, 0x32, 0x33):  # volume, component, partition
        block = bytearray(blocks[kind])
        struct.pack_into(">II", block, 4, seq, group)
        area += block
        seq += 1
        group += 1

open(os.path.join(seeds, "repeated_ids"), "wb").write(area)
