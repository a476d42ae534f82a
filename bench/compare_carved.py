#!/usr/bin/env python3
"""Compares what a recovery gave back with what was placed on a disk image, type by type,
and prints the tables in markdown.

    compare_carved.py TRUTH RUN...

TRUTH is the truth of bench/make_modern_image.py (columns offset, size, sha256, extension,
name) or the map of make_disk_image.py (file, first_sector, size, ...: give --image, whose
bytes then give each file's digest, and --sector-size if it is not 512).

Each RUN is LABEL=FOLDER or LABEL=hits:FILE:
  FOLDER  every file under it, at any depth, but PhotoRec's report.xml: PhotoRec's
          recup_dir.* folders (give their parent), or the folder scan_image --recover wrote into;
  FILE    the output of scan_image --list-hits (lines `hit first_sector=N size=B type=T`);
          each hit's bytes are read from --image. A hit has no extension, so it counts as
          exact whatever its type (the column "other ext" stays 0).

A recovered file is exact when its bytes are those of a placed file and its extension is that
file's (jpeg counts as jpg, tiff as tif); "other ext" when the bytes match under another
extension. Each placed file counts at most as often as it was placed: more matches of it are
"repeats". A recovered file that matches no placed file is stray; "wrong length" among them
start as a placed file starts (their first 64 bytes, or all of a shorter one, are that
file's). Missing: placed minus exact and other ext.
Per type, placed, exact, other ext and missing count by the placed file's extension, stray
by the recovered file's.

With more than one RUN, a table side by side ends the output.
"""
import argparse
import collections
import csv
import hashlib
import os
import re
import sys

SAME_EXTENSION = {'jpeg': 'jpg', 'tiff': 'tif'}
HEAD = 64


def norm_ext(name):
    ext = os.path.splitext(name)[1][1:].lower()
    return SAME_EXTENSION.get(ext, ext)


def digest_of(reader, size):
    """SHA-256 and the first HEAD bytes of SIZE bytes read from READER (a callable(n))."""
    h, head, left = hashlib.sha256(), b'', size
    while left:
        block = reader(min(left, 4 << 20))
        if not block:
            break
        if not head:
            head = block[:HEAD]
        h.update(block)
        left -= len(block)
    return h.hexdigest(), head


class Truth:
    def __init__(self, path, image, sector_size):
        with open(path, newline='') as f:
            rows = list(csv.DictReader(f, delimiter='\t'))
        self.placed = []  # (name, extension, size, sha256)
        heads = {}
        for r in rows:
            if 'offset' in r:
                offset, size, sha = int(r['offset']), int(r['size']), r['sha256']
                name = r['name']
            else:
                offset, size, sha = int(r['first_sector']) * sector_size, int(r['size']), None
                name = os.path.basename(r['file'])
                if name.endswith('.gz'):
                    name = name[:-3]  # placed gunzipped
            if image and (sha is None or name not in heads):
                image.seek(offset)
                got, head = digest_of(image.read, size)
                if sha is not None and got != sha:
                    sys.exit('%s at %d on the image is not the file of the truth' % (name, offset))
                sha, heads[name] = got, head
            if sha is None:
                sys.exit('a map of make_disk_image.py needs --image')
            self.placed.append((name, norm_ext(name), size, sha))
        self.by_sha = {}
        self.copies = collections.Counter()
        for name, ext, size, sha in self.placed:
            self.by_sha[sha] = (name, ext)
            self.copies[name] += 1
        self.sizes = {size for _, _, size, _ in self.placed}
        self.heads = set(heads.values())
        self.placed_per_ext = collections.Counter(ext for _, ext, _, _ in self.placed)


def recovered_files(source, image, sector_size):
    """(extension, size, reader opener) for each recovered file of a RUN's source."""
    if source.startswith('hits:'):
        if image is None:
            sys.exit('hits need --image')
        with open(source[5:]) as f:
            for line in f:
                m = re.match(r'hit first_sector=(\d+) size=(\d+) type=(\d+)', line)
                if m:
                    first, size, kind = (int(v) for v in m.groups())
                    yield 'type%d' % kind, size, first * sector_size
        return
    for folder, _, names in sorted(os.walk(source)):
        for n in sorted(names):
            path = os.path.join(folder, n)
            if n == 'report.xml' or not os.path.isfile(path) or os.path.islink(path):
                continue
            yield norm_ext(n), os.path.getsize(path), path


def tally(truth, source, image, sector_size):
    hits_mode = source.startswith('hits:')
    matched = collections.Counter()  # placed name -> matches
    rows = collections.defaultdict(collections.Counter)
    for ext, size, where in recovered_files(source, image, sector_size):
        sha, head = None, b''
        if isinstance(where, int):
            image.seek(where)
            reader = image.read
            sha, head = digest_of(reader, size)
        else:
            with open(where, 'rb') as f:
                if size in truth.sizes:
                    sha, head = digest_of(f.read, size)
                else:
                    head = f.read(HEAD)
        placed = truth.by_sha.get(sha) if sha else None
        if placed is None:
            rows[ext]['stray'] += 1
            if head and any(h.startswith(head) for h in truth.heads):
                rows[ext]['wrong length'] += 1
            continue
        name, placed_ext = placed
        if matched[name] >= truth.copies[name]:
            rows[placed_ext]['repeats'] += 1
            continue
        matched[name] += 1
        if hits_mode or ext == placed_ext:
            rows[placed_ext]['exact'] += 1
        else:
            rows[placed_ext]['other ext'] += 1
    for ext, count in truth.placed_per_ext.items():
        rows[ext]['placed'] = count
        rows[ext]['missing'] = count - rows[ext]['exact'] - rows[ext]['other ext']
    missing = {n: truth.copies[n] - matched[n] for n in sorted(truth.copies) if matched[n] < truth.copies[n]}
    return rows, missing


COLUMNS = ['placed', 'exact', 'other ext', 'missing', 'repeats', 'stray', 'wrong length']


def print_table(header, lines):
    print('| ' + ' | '.join(header) + ' |')
    print('|' + '|'.join('---' for _ in header) + '|')
    for line in lines:
        print('| ' + ' | '.join(str(v) for v in line) + ' |')
    print()


def ordered(exts, truth):
    placed = sorted(e for e in exts if truth.placed_per_ext[e])
    return placed + sorted(e for e in exts if not truth.placed_per_ext[e])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('truth')
    ap.add_argument('runs', nargs='+', metavar='LABEL=SOURCE')
    ap.add_argument('--image', help='the disk image (for hits, and for a map of make_disk_image.py)')
    ap.add_argument('--sector-size', type=int, default=512)
    args = ap.parse_args()

    image = open(args.image, 'rb') if args.image else None
    truth = Truth(args.truth, image, args.sector_size)
    results = []
    for run in args.runs:
        label, sep, source = run.partition('=')
        if not sep:
            ap.error('a run is LABEL=FOLDER or LABEL=hits:FILE')
        rows, missing = tally(truth, source, image, args.sector_size)
        results.append((label, rows))
        print('### %s\n' % label)
        lines = [[ext] + [rows[ext][c] for c in COLUMNS] for ext in ordered(rows, truth)]
        lines.append(['all'] + [sum(rows[e][c] for e in rows) for c in COLUMNS])
        print_table(['type'] + COLUMNS, lines)
        if missing:
            print('Missing: ' + ', '.join('%s x%d' % (n, k) if k > 1 else n for n, k in missing.items()) + '\n')

    if len(results) > 1:
        exts = ordered(set().union(*(rows.keys() for _, rows in results)), truth)
        header = ['type', 'placed']
        for label, _ in results:
            header += ['%s exact' % label, '%s other ext' % label, '%s stray' % label]
        lines = []
        for ext in exts + ['all']:
            pick = (lambda rows, c: sum(rows[e][c] for e in rows)) if ext == 'all' else (lambda rows, c: rows[ext][c])
            line = [ext, truth.placed_per_ext[ext] if ext != 'all' else len(truth.placed)]
            for _, rows in results:
                line += [pick(rows, 'exact'), pick(rows, 'other ext'), pick(rows, 'stray')]
            lines.append(line)
        print('### side by side\n')
        print_table(header, lines)


if __name__ == '__main__':
    main()
