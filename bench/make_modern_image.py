#!/usr/bin/env python3
"""Builds a disk image of photos and videos as today's phones and cameras write them, made
with Debian's encoders, and the truth about it.

    bench/make_modern_image.py /tmp/modern.img
    bench/make_modern_image.py --big none --copies 1 /tmp/modern-small.img   # quick, no big videos

Every small file is placed --copies times (3 by default) and each big video once, in a seeded
shuffle, each at a sector boundary after a seeded random gap of random fill (up to --max-gap);
random fill also fills the slack of each last sector and ends the image. The files:

  WebP     cwebp lossy, lossless, lossy with alpha, lossless with alpha, with Exif;
           animated by img2webp and by gif2webp
  AVIF     avifenc 8-bit, 10-bit (-d 10), with alpha, with Exif, an image sequence;
           heif-enc -A
  HEIC     heif-enc: plain, with Exif and a thumbnail, 10-bit, two images in one file,
           with alpha; tiled as phones write it (3x2 tiles, Exif, irot), by
           tests/engine/raw/fixtures/make_heic_grid.py from heif-enc's tiles
  JPEG XL  cjxl bare codestreams (--container=0: lossy, lossless, animated) and containers
           (--container=1, and a JPEG recompressed with its Exif)
  video    ffmpeg: H.264 MP4 (index at the end and at the front), HEVC MOV (libx265), AVI,
           WAV; big ones (--big): Motion-JPEG of a test pattern over 1 GiB as a MOV and as an
           OpenDML AVI, and a MOV just under 300 MiB
  CR3      tests/engine/raw/fixtures/make_cr3.py, with a 64-bit and a 32-bit mdat size

heif-enc (libheif 1.15) has no option for a tiled (grid) image (make_heic_grid.py rewrites
the meta box of heif-enc's output to make one), and its only encoders are HEVC and AV1: no
HEIF of another codec (brand mif1 without heic) is made.

The encoded files are kept in --work (IMAGE.files by default) and made again only when
missing (or with --remake). The truth (IMAGE.truth.tsv unless --truth says otherwise) has a
header line and one line per placed copy: offset (bytes), size, sha256, extension, name.
The image's placement reuses make_disk_image.py's fill.
"""
import argparse
import glob
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'tests', 'engine', 'raw', 'fixtures')
sys.path.insert(0, FIXTURES)
from make_disk_image import Filler, parse_size  # noqa: E402
from make_heic_grid import write_with_exif  # noqa: E402

QUIET = ['-hide_banner', '-loglevel', 'error', '-y', '-nostdin']
BITEXACT = ['-map_metadata', '-1', '-fflags', '+bitexact', '-flags:v', '+bitexact', '-flags:a', '+bitexact']


def run(cmd):
    """Runs an encoder quietly; its messages are shown only when it fails."""
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode:
        sys.stdout.buffer.write(done.stdout)
        sys.exit('%s failed (exit %d)' % (' '.join(cmd), done.returncode))


class Builder:
    """Makes each file of the image once in WORK and remembers which are small and which big."""

    def __init__(self, work, seed, remake):
        self.work, self.seed, self.remake = work, seed, remake
        self.small, self.big = [], []

    def path(self, name):
        return os.path.join(self.work, name)

    def make(self, name, maker, big=False):
        target = self.path(name)
        if self.remake or not os.path.exists(target):
            part = target + '.part' + os.path.splitext(name)[1]
            maker(part)
            os.replace(part, target)
        (self.big if big else self.small).append(name)

    # --- sources ------------------------------------------------------------------------------

    def sources(self):
        src = lambda n: self.path('src_' + n)
        plain_png = ['-define', 'png:exclude-chunks=date,time', '-strip', '-depth', '8']
        if not os.path.exists(src('photo.png')):
            run(['convert', '-seed', str(self.seed), '-size', '1600x1200', 'plasma:fractal', '-blur', '0x1',
                 *plain_png, src('photo.png')])
        if not os.path.exists(src('photo.jpg')):
            run(['convert', src('photo.png'), '-strip', '-quality', '90', src('photo.jpg')])
        if not os.path.exists(src('photo16.png')):
            run(['convert', '-seed', str(self.seed), '-size', '1600x1200', 'plasma:fractal', '-blur', '0x1',
                 '-define', 'png:exclude-chunks=date,time', '-strip', 'PNG48:' + src('photo16.png')])
        if not os.path.exists(src('photo_exif.jpg')):
            write_with_exif(src('photo.jpg'), os.path.join(FIXTURES, 'exif_canon_mm.jpg'), src('photo_exif.jpg'))
        if not os.path.exists(src('drawing.png')):
            run(['convert', '-size', '480x360', 'gradient:navy-gold', '-fill', 'firebrick', '-draw',
                 'circle 240,180 240,70', '-fill', 'white', '-draw', 'rectangle 40,40 160,120', *plain_png,
                 src('drawing.png')])
        if not os.path.exists(src('alpha.png')):
            run(['convert', '-seed', str(self.seed + 1), '-size', '640x480', 'plasma:fractal', '(', '-size',
                 '640x480', 'radial-gradient:white-black', ')', '-alpha', 'off', '-compose', 'copy_opacity',
                 '-composite', *plain_png, src('alpha.png')])
        if not glob.glob(src('frame*.png')):
            run(['ffmpeg', *QUIET, '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=5', '-frames:v', '6',
                 '-fflags', '+bitexact', src('frame%d.png')])
        self.frames = sorted(glob.glob(src('frame*.png')))
        return src

    # --- the files ----------------------------------------------------------------------------

    def stills(self, src):
        gif = os.path.join(FIXTURES, 'gif_animated.gif')
        self.make('webp_lossy.webp', lambda o: run(['cwebp', '-quiet', '-q', '80', src('photo.png'), '-o', o]))
        self.make('webp_lossless.webp', lambda o: run(['cwebp', '-quiet', '-lossless', src('drawing.png'), '-o', o]))
        self.make('webp_alpha.webp', lambda o: run(['cwebp', '-quiet', '-q', '80', src('alpha.png'), '-o', o]))
        self.make('webp_alpha_lossless.webp',
                  lambda o: run(['cwebp', '-quiet', '-lossless', src('alpha.png'), '-o', o]))
        self.make('webp_exif.webp', lambda o: run(['cwebp', '-quiet', '-q', '80', '-metadata', 'exif',
                                                  src('photo_exif.jpg'), '-o', o]))
        self.make('webp_anim_img2webp.webp', lambda o: run(['img2webp', '-loop', '0', '-lossy', '-q', '70',
                                                           *self.frames, '-o', o]))
        self.make('webp_anim_gif2webp.webp', lambda o: run(['gif2webp', '-quiet', gif, '-o', o]))

        avif = ['avifenc', '-j', '4', '-s', '8']
        self.make('avif_8bit.avif', lambda o: run([*avif, '-d', '8', src('photo.png'), o]))
        self.make('avif_10bit.avif', lambda o: run([*avif, '-d', '10', src('photo.png'), o]))
        self.make('avif_alpha.avif', lambda o: run([*avif, src('alpha.png'), o]))
        self.make('avif_exif.avif', lambda o: run([*avif, src('photo_exif.jpg'), o]))
        self.make('avif_sequence.avif', lambda o: (run([*avif, *self.frames, o]), clear_movie_times(o)))
        self.make('avif_heifenc.avif', lambda o: run(['heif-enc', '-A', '-q', '50', src('photo.jpg'), '-o', o]))

        heif = ['heif-enc', '-q', '50']
        self.make('heic_plain.heic', lambda o: run([*heif, src('photo.jpg'), '-o', o]))
        self.make('heic_exif_thumb.heic', lambda o: run([*heif, '-t', '240', src('photo_exif.jpg'), '-o', o]))
        self.make('heic_10bit.heic', lambda o: run([*heif, '-b', '10', src('photo16.png'), '-o', o]))
        self.make('heic_two_images.heic', lambda o: run([*heif, src('photo.jpg'), src('drawing.png'), '-o', o]))
        self.make('heic_alpha.heic', lambda o: run([*heif, src('alpha.png'), '-o', o]))
        self.make('heic_grid_exif.heic', lambda o: run([sys.executable, os.path.join(FIXTURES, 'make_heic_grid.py'),
                                                        '--tiles', '3x2', '--crop', '1500x1000', '--irot', '1',
                                                        '--exif', os.path.join(FIXTURES, 'exif_canon_mm.jpg'),
                                                        src('photo.png'), o]))

        cjxl = lambda *a: ['cjxl', '--quiet', *a]
        self.make('jxl_bare.jxl', lambda o: run(cjxl('--container=0', '-d', '1.5', '-e', '3', src('photo.png'), o)))
        self.make('jxl_bare_lossless.jxl',
                  lambda o: run(cjxl('--container=0', '-d', '0', '-e', '3', src('drawing.png'), o)))
        self.make('jxl_bare_animated.jxl', lambda o: run(cjxl('--container=0', '-d', '1', gif, o)))
        self.make('jxl_container.jxl', lambda o: run(cjxl('--container=1', '-d', '1.5', '-e', '3',
                                                          src('photo.png'), o)))
        self.make('jxl_from_jpeg.jxl', lambda o: run(cjxl('--container=1', src('photo_exif.jpg'), o)))

    def videos(self):
        pattern = lambda size, rate, seconds: ['-f', 'lavfi', '-i', 'testsrc2=size=%s:rate=%d' % (size, rate),
                                                '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
                                                '-t', str(seconds)]
        h264 = ['-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '96k']
        self.make('mp4_h264.mp4', lambda o: run(['ffmpeg', *QUIET, *pattern('640x360', 25, 4), *h264, *BITEXACT, o]))
        self.make('mp4_h264_faststart.mp4', lambda o: run(['ffmpeg', *QUIET, *pattern('640x360', 25, 3), *h264,
                                                           '-movflags', '+faststart', *BITEXACT, o]))
        self.make('mov_hevc.mov', lambda o: run(['ffmpeg', *QUIET, *pattern('640x360', 25, 3), '-c:v', 'libx265',
                                                 '-preset', 'fast', '-x265-params', 'log-level=error',
                                                 '-tag:v', 'hvc1', '-c:a', 'aac', *BITEXACT, o]))
        self.make('avi_mpeg4.avi', lambda o: run(['ffmpeg', *QUIET, *pattern('320x240', 25, 3), '-c:v', 'mpeg4',
                                                  '-q:v', '4', '-c:a', 'pcm_s16le', *BITEXACT, o]))
        self.make('wav_pcm.wav', lambda o: run(['ffmpeg', *QUIET, '-f', 'lavfi', '-i',
                                                'sine=frequency=660:sample_rate=44100', '-t', '3', '-ac', '2',
                                                '-c:a', 'pcm_s16le', *BITEXACT, o]))

    def big_videos(self, kinds, size):
        """Motion-JPEG of a test pattern: ten seconds encoded once, then looped without
        encoding until the file passes SIZE bytes (or, for mid, just under 300 MiB)."""
        if not kinds:
            return
        clip = self.path('src_clip_mjpeg.mov')
        if not os.path.exists(clip):
            run(['ffmpeg', *QUIET, '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30', '-t', '10',
                 '-c:v', 'mjpeg', '-q:v', '2', *BITEXACT, clip])
        loops = size // os.path.getsize(clip) + 1
        if 'mid' in kinds:
            mid_loops = parse_size('300MiB') // os.path.getsize(clip)
            self.make('mid_mjpeg.mov', lambda o: run(['ffmpeg', *QUIET, '-stream_loop', str(mid_loops - 1), '-i',
                                                      clip, '-c', 'copy', *BITEXACT, o]), big=True)
        if 'mov' in kinds:
            self.make('big_mjpeg.mov', lambda o: run(['ffmpeg', *QUIET, '-stream_loop', str(loops - 1), '-i', clip,
                                                      '-c', 'copy', *BITEXACT, o]), big=True)
        if 'avi' in kinds:
            self.make('big_mjpeg.avi', lambda o: run(['ffmpeg', *QUIET, '-stream_loop', str(loops - 1), '-i', clip,
                                                      '-c', 'copy', *BITEXACT, o]), big=True)

    def cr3s(self):
        script = os.path.join(FIXTURES, 'make_cr3.py')
        self.make('cr3_canon.cr3', lambda o: run([sys.executable, script, '--seed', str(self.seed + 10),
                                                  '--mdat-size', '4MiB', o]))
        self.make('cr3_short_mdat.cr3', lambda o: run([sys.executable, script, '--seed', str(self.seed + 11),
                                                       '--mdat-size', '2MiB', '--short-mdat', o]))


def clear_movie_times(path):
    """Sets the creation and modification times of mvhd, tkhd and mdhd to 0 (avifenc writes
    the clock's), so that the same arguments give the same bytes."""
    with open(path, 'r+b') as f:
        data = bytearray(f.read())

        def walk(start, end):
            at = start
            while at + 8 <= end:
                size, kind = struct.unpack('>I4s', data[at:at + 8])
                if size < 8 or at + size > end:
                    return
                if kind in (b'moov', b'trak', b'mdia'):
                    walk(at + 8, at + size)
                elif kind in (b'mvhd', b'tkhd', b'mdhd'):
                    width = 16 if data[at + 8] == 1 else 8
                    data[at + 12:at + 12 + width] = bytes(width)
                at += size

        walk(0, len(data))
        f.seek(0)
        f.write(data)


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(4 << 20), b''):
            h.update(block)
    return h.hexdigest()


def place(args, builder):
    ss = args.sector_size
    rng = random.Random(args.seed)
    order = sorted(builder.small) * args.copies + sorted(builder.big)
    rng.shuffle(order)
    info = {n: (os.path.getsize(builder.path(n)), sha256_of(builder.path(n))) for n in set(order)}
    max_gap = max(1, args.max_gap // ss)
    filler = Filler('random', random.Random(args.seed ^ 0x5EED))
    rows = []
    with open(args.output, 'wb') as out:
        sector = 0
        for name in order:
            gap = rng.randint(1, max_gap)
            filler.write(out, (sector + gap) * ss - out.tell())
            rows.append((out.tell(), name))
            with open(builder.path(name), 'rb') as f:
                shutil.copyfileobj(f, out, 4 << 20)
            sector = (out.tell() + ss - 1) // ss
        filler.write(out, (sector + rng.randint(1, max_gap)) * ss - out.tell())
        total = out.tell()
    with open(args.truth or args.output + '.truth.tsv', 'w') as t:
        t.write('offset\tsize\tsha256\textension\tname\n')
        for offset, name in rows:
            size, digest = info[name]
            t.write('%d\t%d\t%s\t%s\t%s\n' % (offset, size, digest, os.path.splitext(name)[1][1:], name))
    return total, len(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('output')
    ap.add_argument('--truth', help='where to write the truth (default OUTPUT.truth.tsv)')
    ap.add_argument('--work', help='folder of the encoded files (default OUTPUT.files)')
    ap.add_argument('--remake', action='store_true', help='encode every file again')
    ap.add_argument('--seed', type=int, default=68)
    ap.add_argument('--copies', type=int, default=3, help='copies of each small file')
    ap.add_argument('--sector-size', type=int, choices=(512, 4096), default=512)
    ap.add_argument('--max-gap', type=parse_size, default=parse_size('2MiB'), help='largest fill before a file')
    ap.add_argument('--big', default='mov,avi,mid',
                    help='big Motion-JPEG videos, a comma-separated choice of mov and avi (past --big-size) and '
                         'mid (a MOV just under 300 MiB), or none (default: all three)')
    ap.add_argument('--big-size', type=parse_size, default=parse_size('1100MiB'), help='size the big videos pass')
    args = ap.parse_args()

    kinds = set() if args.big == 'none' else set(args.big.split(','))
    if kinds - {'mov', 'avi', 'mid'}:
        ap.error('--big takes a list of mov, avi and mid, or none')
    work = args.work or args.output + '.files'
    os.makedirs(work, exist_ok=True)
    builder = Builder(work, args.seed, args.remake)
    builder.stills(builder.sources())
    builder.videos()
    builder.cr3s()
    builder.big_videos(kinds, args.big_size)
    total, placed = place(args, builder)
    print('%s: %d bytes, %d files placed (%d small x %d, %d big); truth in %s' % (
        args.output, total, placed, len(builder.small), args.copies, len(builder.big),
        args.truth or args.output + '.truth.tsv'))


if __name__ == '__main__':
    main()
