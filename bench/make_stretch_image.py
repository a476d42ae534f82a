#!/usr/bin/env python3
"""Writes a disk image whose every 512-byte sector starts a file that has no end: the worst
case for the carving size rules, whose walks would each cover the rest of the stretch.

    make_stretch_image.py KIND SIZE OUTPUT        (SIZE with K, M or G: powers of 1024)

Kinds: jpeg-no-end (JFIF header with frame and scan, coded data without an end marker),
jpeg-ff-fill (plain JPEG header, then 0xFF), exif-chain (chains of small Exif segments
naming camera makes in other windows), exif-makes (one chain of small Exif segments through
the stretch, each naming a camera make 1 to 3 MiB further on), gif-subblocks (sub-blocks of length 1),
png-empty-chunks (chunks of length 0), mov-atoms (8-byte atoms), mp3-frames (64-byte
frames), midi-tracks (empty track chunks), ogg-pages (empty pages), tiff-chain (a directory
per sector, each naming the next sector's as its next directory), png-sparse-chunks (a PNG
header every 4 KiB, then chunks of length 0), jpeg-sparse-ff-fill (a plain JPEG header every
4 KiB, then 0xFF), exif-segments (back-to-back 32-byte Exif segments, each ending with a
JPEG start), exif-segments-long-make (the same with makes of 64 bytes, read at their offset
64 KiB on), and the fills zero, ff and random. Python's standard library only; the same arguments give the same bytes.

Two kinds are worst cases for the NTFS controller instead, each 8 KiB holding one $LogFile
restart page and four $LogFile FILE records, every page and record pairing up into
candidate volumes: logfile-copies (copies of one record, as a disk holding many copies of a
volume's metadata) and logfile-records (every record with another first cluster).
"""
import random
import struct
import sys


def jpeg_no_end(i):
    head = bytes([0xFF, 0xD8, 0xFF, 0xE0, 0, 16]) + b'JFIF' + bytes([
        0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
        0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
        0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0])
    return head + b'\x11' * (512 - len(head))


def jpeg_ff_fill(i):
    head = bytes([0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43]) + b'\x01' * 0x41
    return head + b'\xff' * (512 - len(head))


def exif_chain(i):
    # Segments of 32 bytes; the last of each sector runs into the next sector's first two
    # bytes, so the chain goes on through the whole stretch.
    s = bytearray(512)
    s[0:2] = b'\xff\xd8'
    for k in range(16):
        seg = bytes([0xFF, 0xE1, 0x00, 0x1E]) + b'Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x0f\0\x02\0\0\0\x40' + \
            bytes([(0x08 + k) & 0xFF, i & 0xFF])
        end = min(512, 2 + 32 * k + 30)
        s[2 + 32 * k:end] = seg[:end - 2 - 32 * k]
    return bytes(s)


def exif_makes(i):
    # One long Exif photo: segments of 32 bytes, each naming a camera make 1 to 3 MiB further
    # on (in the stretch itself, so that the make can be read); the last of each sector runs
    # into the next sector's first two bytes.
    s = bytearray(512)
    s[0:2] = b'\xff\xd8'
    for k in range(16):
        value = (0x10 + ((i + k) & 0x1F)) << 16 | (k * 0x0101 + i) & 0xFFFF
        seg = bytes([0xFF, 0xE1, 0x00, 0x1E]) + b'Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x0f\0\x02\0\0\0\x40' + \
            struct.pack('>I', value)
        end = min(512, 2 + 32 * k + 32)
        s[2 + 32 * k:end] = seg[:end - 2 - 32 * k]
    return bytes(s)


def exif_segments(i):
    # A JPEG start, then back-to-back Exif segments of 32 bytes, each with a big-endian TIFF
    # header and one entry, the camera make (ASCII, count 2), whose value offset 0xFFD8 lands
    # in a following segment. Each segment ends with FF D8, so a new JPEG start begins every
    # 32 bytes, and every sector starts one whose walk runs through the whole stretch.
    return exif_segment_unit(2) * 16


def exif_segments_long_make(i):
    # The same chain with makes of 64 bytes: each is read at its offset, 64 KiB on, and one in
    # sixteen straddles two sectors.
    return exif_segment_unit(64) * 16


def exif_segment_unit(make_length):
    return b'\xff\xd8\xff\xe1\x00\x1eExif\0\0MM\0*\0\0\0\x08\0\x01\x01\x0f\0\x02' + \
        struct.pack('>I', make_length) + b'\0\0'


def gif_subblocks(i):
    head = b'GIF89a' + bytes([16, 0, 16, 0, 0, 0, 0]) + b',' + bytes([0, 0, 0, 0, 16, 0, 16, 0, 0, 2])
    return head + b'\x01' * (512 - len(head))


def png_empty_chunks(i):
    s = bytearray(b'\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\x01\x02\x03\x04')
    while len(s) + 12 <= 512:
        s += b'\0\0\0\0abCd\0\0\0\0'
    s += b'\0' * (512 - len(s))
    s[501 + 3] = 32  # the chunk at 501 ends after the next sector's header
    return bytes(s)


def png_sparse_chunks(i):
    # A PNG header every 4 KiB (every eighth sector), then chunks of length 0 through the 4 KiB;
    # the last chunk ends after the next header, so the chunks run on through the stretch.
    if i % 8:
        return b''
    s = bytearray(b'\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\x01\x02\x03\x04')
    while len(s) + 12 <= 4096:
        s += b'\0\0\0\0abCd\0\0\0\0'
    s = s[:-12]
    s += struct.pack('>I', 4096 + 33 - len(s) - 12) + b'abCd'
    return bytes(s) + b'\0' * (4096 - len(s))


def jpeg_sparse_ff_fill(i):
    # A plain JPEG header every 4 KiB (every eighth sector), then 0xFF to the next one.
    if i % 8:
        return b''
    return jpeg_ff_fill(i)[:71] + b'\xff' * (4096 - 71)


def mov_atoms(i):
    return b'\0\0\0\x08moov' + b'\0\0\0\x08free' * 63


def mp3_frames(i):
    s = bytearray(b'\x11' * 512)
    s[0:10] = b'ID3\x03\0\0\0\0\0\0'
    for at in range(10, 509, 64):
        s[at:at + 4] = b'\xff\xf7\x14\x00'  # MPEG-2 layer I, 32 kbit/s, 24000 Hz: 64 bytes
    return bytes(s)


def midi_tracks(i):
    s = bytearray(b'MThd\0\0\0\x06\0\x01\0\x01\0\x60')
    for at in range(14, 503, 8):
        s += b'MTrk\0\0\0\x10' if at == 502 else b'MTrk\0\0\0\0'
    return bytes(s) + b'\0' * (512 - len(s))


def ogg_pages(i):
    s = bytearray(512)
    for at in range(0, 460, 27):
        s[at:at + 4] = b'OggS'
    s[459 + 26] = 1
    s[459 + 27] = 25
    return bytes(s)


def tiff_chain(i):
    # A directory of one entry at 8 whose next directory is the next sector's (offsets count
    # from the candidate's start, so each candidate follows a chain of its own).
    s = bytearray(512)
    s[0:8] = b'II*\0\x08\0\0\0'
    s[8:10] = struct.pack('<H', 1)
    s[10:22] = struct.pack('<HHII', 0x0100, 3, 1, 16)
    s[22:26] = struct.pack('<I', 512 + 8)
    return bytes(s)


def restart_page():
    # "RSTR" with its update-sequence number 1 at the end of each of the 8 strides, and the
    # log client "NTFS" in UTF-16.
    s = bytearray(4096)
    s[0:4] = b'RSTR'
    s[4:8] = struct.pack('<HH', 30, 9)
    s[30:32] = struct.pack('<H', 1)
    s[144:152] = 'NTFS'.encode('utf-16-le')
    for k in range(8):
        s[512 * k + 510:512 * k + 512] = struct.pack('<H', 1)
    return bytes(s)


def logfile_record(lcn0):
    # A $LogFile FILE record: hidden system file, its $DATA 1,024 clusters of 4 KiB from lcn0.
    r = bytearray(1024)
    r[0:4] = b'FILE'
    r[4:8] = struct.pack('<HH', 48, 3)
    r[20:24] = struct.pack('<HH', 56, 1)
    r[48:54] = struct.pack('<HHH', 7, 0, 0)
    at = 56

    def attribute(type_, body, non_resident):
        nonlocal at
        length = (len(body) + 7) & ~7
        r[at:at + len(body)] = body
        r[at:at + 9] = struct.pack('<IIB', type_, length, non_resident)
        at += length

    def resident(type_, value):
        attribute(type_, bytes(16) + struct.pack('<IH', len(value), 24) + bytes(2) + value, 0)

    resident(0x10, bytes(32) + struct.pack('<I', 6) + bytes(12))
    name = '$LogFile'.encode('utf-16-le')
    resident(0x30, struct.pack('<Q', 5) + bytes(56) + bytes([8, 3]) + name)
    pairs = bytes([0x42]) + struct.pack('<H', 1024) + struct.pack('<I', lcn0) + b'\0'
    size = 1024 * 4096
    attribute(0x80, bytes(16) + struct.pack('<QQH', 0, 1023, 64) + bytes(6) + struct.pack('<QQQ', size, size, size) +
              pairs, 1)
    r[at:at + 4] = b'\xff\xff\xff\xff'
    r[510:512] = r[1022:1024] = struct.pack('<H', 7)
    return bytes(r)


def logfile_unit(i, copies):
    # The records' first clusters lie 64 sectors apart, so that their volumes do not meet.
    page = restart_page()
    return page + b''.join(logfile_record(16 if copies else 16 + 8 * (4 * i + k)) for k in range(4))


KINDS = {'jpeg-no-end': jpeg_no_end, 'jpeg-ff-fill': jpeg_ff_fill, 'exif-chain': exif_chain, 'exif-makes': exif_makes,
         'exif-segments': exif_segments, 'exif-segments-long-make': exif_segments_long_make, 'jpeg-sparse-ff-fill': jpeg_sparse_ff_fill, 'png-sparse-chunks': png_sparse_chunks,
         'gif-subblocks': gif_subblocks, 'png-empty-chunks': png_empty_chunks, 'mov-atoms': mov_atoms,
         'mp3-frames': mp3_frames, 'midi-tracks': midi_tracks, 'ogg-pages': ogg_pages, 'tiff-chain': tiff_chain}


def size_arg(text):
    units = {'K': 1 << 10, 'M': 1 << 20, 'G': 1 << 30}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def main():
    if len(sys.argv) != 4 or (sys.argv[1] not in KINDS and sys.argv[1] not in ('zero', 'ff', 'random',
                                                                              'logfile-copies', 'logfile-records')):
        sys.exit(__doc__)
    kind, size, out = sys.argv[1], size_arg(sys.argv[2]), sys.argv[3]
    chunk = 1 << 20
    with open(out, 'wb') as f:
        if kind in ('zero', 'ff', 'random'):
            rng = random.Random(1)
            for _ in range(size // chunk):
                f.write(b'\0' * chunk if kind == 'zero' else b'\xff' * chunk if kind == 'ff' else rng.randbytes(chunk))
            return
        if kind.startswith('logfile-'):
            for i in range(size // 8192):
                f.write(logfile_unit(i, kind == 'logfile-copies'))
            return
        block = b''.join(KINDS[kind](i) for i in range(256))
        for _ in range(size // len(block)):
            f.write(block)


if __name__ == '__main__':
    main()
