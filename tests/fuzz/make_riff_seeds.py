#!/usr/bin/env python3
# Writes seeds/fuzz_riff: the first byte picks the sector size (0: 512, 1: 4096), the rest is
# the disk. Real files of make_riff_fixtures.sh, a synthesised AVI followed by two forms
# "AVIX" (no tool writes them under 1 GiB), and a stretch with a WAV header in every sector
# whose chunks run on through the sectors after it.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "engine", "raw", "fixtures")
seeds = os.path.join(here, "seeds", "fuzz_riff")
os.makedirs(seeds, exist_ok=True)


def chunk(cid, payload):
    return cid + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) & 1 else b"")


def form(kind, body, cid=b"RIFF"):
    return cid + struct.pack("<I", 4 + len(body)) + kind + body


def write(name, first, disk):
    with open(os.path.join(seeds, name), "wb") as f:
        f.write(bytes([first]) + disk)


for name in ("riff_webp_lossy.webp", "riff_webp_alpha.webp", "riff_webp_metadata.webp",
             "riff_webp_from_gif.webp", "riff_wav_odd.wav", "riff_avi_mpeg4.avi"):
    data = open(os.path.join(fixtures, name), "rb").read()
    write(name + ".bin", 0, data + bytes(700))
write("riff_webp_metadata_4096.bin", 1, open(os.path.join(fixtures, "riff_webp_metadata.webp"), "rb").read())

hdrl = form(b"hdrl", chunk(b"avih", bytes(56)), b"LIST")
movi = lambda n: form(b"movi", b"".join(chunk(b"00dc", bytes([i]) * 301) for i in range(n)), b"LIST")
avi = form(b"AVI ", hdrl + movi(3) + chunk(b"idx1", bytes(48)))
write("avi_then_avix.bin", 0, avi + form(b"AVIX", movi(4)) + form(b"AVIX", movi(2)) + bytes(600))

stretch = b""
for i in range(16):
    sector = form(b"WAVE", chunk(b"data", b""))
    sector = sector[:4] + struct.pack("<I", 4 + 512 * (1 + i % 5) + 6 * (i % 7)) + sector[8:]
    while len(sector) + 8 <= 500:
        sector += chunk(b"JUNK", b"")
    sector += b"JUNK" + struct.pack("<I", 512 + 12 - len(sector) - 8)
    stretch += sector + bytes(512 - len(sector))
write("wav_every_sector.bin", 0, stretch)
