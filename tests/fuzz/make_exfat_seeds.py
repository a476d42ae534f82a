#!/usr/bin/env python3
# Writes seeds/fuzz_exfat_structures/: a whole exFAT volume of 256 sectors with 512-byte
# clusters made by hand (no formatter makes one this small), with a label, live and deleted
# files, a file in a FAT chain, a folder and a lost folder of an earlier format, and the boot
# region of the real card (tests/engine/exfat/fixtures/card.img.gz) on its own.
import gzip
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, "seeds", "fuzz_exfat_structures")
card = gzip.open(os.path.join(here, "..", "engine", "exfat", "fixtures", "card.img.gz")).read()


def boot_checksum(region):
    s = 0
    for i, b in enumerate(region[:11 * 512]):
        if i in (106, 107, 112):
            continue
        s = ((0x80000000 if s & 1 else 0) + (s >> 1) + b) & 0xFFFFFFFF
    return s


def boot_region(length, fat_offset, fat_length, heap, clusters, root):
    r = bytearray(card[:12 * 512])
    struct.pack_into("<QQIIIII", r, 64, 0, length, fat_offset, fat_length, heap, clusters, root)
    r[109] = 0  # one sector a cluster
    r[110] = 1
    s = boot_checksum(r)
    r[11 * 512:12 * 512] = struct.pack("<I", s) * 128
    return r


def entry_set(name, attributes, cluster, length, contiguous=True, deleted=False):
    units = name.encode("utf-16-le")
    n = (len(units) // 2 + 14) // 15
    s = bytearray((2 + n) * 32)
    s[0], s[1] = 0x85, 1 + n
    struct.pack_into("<H", s, 4, attributes)
    struct.pack_into("<I", s, 12, 0x58EE9000)
    s[32], s[33], s[35] = 0xC0, 0x03 if contiguous else 0x01, len(units) // 2
    struct.pack_into("<QIIQ", s, 40, length, 0, cluster, length)
    for k in range(n):
        s[(2 + k) * 32] = 0xC1
        part = units[k * 30:(k + 1) * 30]
        s[(2 + k) * 32 + 2:(2 + k) * 32 + 2 + len(part)] = part
    c = 0
    for i, b in enumerate(s):
        if i in (2, 3):
            continue
        c = ((0x8000 if c & 1 else 0) + (c >> 1) + b) & 0xFFFF
    struct.pack_into("<H", s, 2, c)
    if deleted:
        for off in range(0, len(s), 32):
            s[off] &= 0x7F
    return s


sectors, heap = 256, 32
disk = bytearray(sectors * 512)
region = boot_region(sectors, 24, 2, heap, sectors - heap, 4)
disk[0:len(region)] = region
disk[12 * 512:24 * 512] = region


def cluster(c):
    return (heap + c - 2) * 512


fat = bytearray(512)
struct.pack_into("<II", fat, 0, 0xFFFFFFF8, 0xFFFFFFFF)
for c, nxt in {2: 0xFFFFFFFF, 3: 0xFFFFFFFF, 4: 0xFFFFFFFF, 6: 9, 9: 0xFFFFFFFF}.items():
    struct.pack_into("<I", fat, c * 4, nxt)
disk[24 * 512:25 * 512] = fat
bitmap = bytearray(512)
for c in (2, 3, 4, 5, 6, 9, 12):
    bitmap[(c - 2) // 8] |= 1 << ((c - 2) % 8)
disk[cluster(2):cluster(2) + 512] = bitmap

root = bytearray()
label = "CARD".encode("utf-16-le")
root += bytes([0x83, 4]) + label + bytes(30 - len(label))
root += bytes([0x81, 0]) + bytes(18) + struct.pack("<IQ", 2, 28)
root += bytes([0x82, 0]) + bytes(18) + struct.pack("<IQ", 3, 0)
root += entry_set("DCIM", 0x10, 5, 512)
root += entry_set("Été – photo.jpg", 0x20, 12, 300)
disk[cluster(4):cluster(4) + len(root)] = root

dcim = bytearray()
dcim += entry_set("IMG_0001.JPG", 0x20, 6, 1000, contiguous=False)  # clusters 6 and 9
dcim += entry_set("IMG_0002.JPG", 0x20, 7, 600, deleted=True)
dcim += entry_set("SELF", 0x10, 5, 512)
disk[cluster(5):cluster(5) + len(dcim)] = dcim

# A folder of an earlier format, and the folder it holds.
lost = entry_set("100CANON", 0x10, 41, 512) + entry_set("IMG_0100.JPG", 0x20, 42, 700)
disk[cluster(40):cluster(40) + len(lost)] = lost
inner = entry_set("IMG_0101.JPG", 0x20, 44, 500)
disk[cluster(41):cluster(41) + len(inner)] = inner
for c, data in ((6, b"\xff\xd8one"), (9, b"two\xff\xd9"), (42, b"\xff\xd8lost")):
    disk[cluster(c):cluster(c) + len(data)] = data

os.makedirs(seeds, exist_ok=True)
open(os.path.join(seeds, "volume.bin"), "wb").write(disk)
open(os.path.join(seeds, "card_boot_region.bin"), "wb").write(card[:24 * 512])
