#!/usr/bin/python3
"""Writes the seed corpora of the fuzzers: OUT/zip and OUT/manifest, one file a seed.

    scripts/fuzz_corpus.py OUT

Zip seeds: stored and deflated entries, data descriptors with and without their
signature, ZIP64 extra fields and end records, directory entries by name and by
attributes, a comment; archives near the zip fuzzer's input bound (deflated data longer
than one 256 KiB input chunk, a comment of the longest length, a stored entry read in
many pieces); and hostile archives that the reader must refuse or cut short: an entry
that inflates far past its recorded size, entries sharing one local entry, data reaching
into the next entry, names holding a NUL byte, a device or a climb. The archives are
written here from the APPNOTE with struct and zlib, so every field can lie.

Manifest seeds: valid manifests (exact, folded and unknown keys, nulls, escapes),
malformed ones, values of the wrong kind, and nesting around the decoder's depth limit.
"""

import json
import random
import struct
import sys
import zlib
from pathlib import Path

LOCAL, CENTRAL, END = 0x04034B50, 0x02014B50, 0x06054B50
END64, LOCATOR64, DESCRIPTOR = 0x06064B50, 0x07064B50, 0x08074B50


def deflate(data: bytes) -> bytes:
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


class Entry:
    """One entry as the headers record it; every recorded value may be set apart from
    the content."""

    def __init__(self, name, content=b"", method=0, maker=0, attributes=0,
                 descriptor=None, zip64=False, size=None, crc=None, data=None, compressed=None):
        self.name = name.encode() if isinstance(name, str) else name
        self.method = method
        self.data = data if data is not None else (deflate(content) if method == 8 else content)
        self.crc = zlib.crc32(content) if crc is None else crc
        self.size = len(content) if size is None else size
        self.compressed = len(self.data) if compressed is None else compressed
        self.maker, self.attributes = maker, attributes
        self.descriptor = descriptor  # None, "signed" or "unsigned"
        self.zip64 = zip64
        self.flags = 0x0008 if descriptor else 0


def build(entries, comment=b"", zip64_end=False, offsets=None):
    """The archive's bytes. `offsets` maps an entry's index to the local header offset
    that its central header records in place of its own."""
    out = bytearray()
    locals_at = []
    for entry in entries:
        locals_at.append(len(out))
        crc, csize, usize = entry.crc, entry.compressed, entry.size
        extra = b""
        if entry.zip64:
            extra = struct.pack("<HHQQ", 1, 16, usize, csize)
            csize32 = usize32 = 0xFFFFFFFF
        else:
            csize32, usize32 = csize & 0xFFFFFFFF, usize & 0xFFFFFFFF
        if entry.descriptor:
            crc_l, csize_l, usize_l = 0, (0xFFFFFFFF if entry.zip64 else 0), (0xFFFFFFFF if entry.zip64 else 0)
        else:
            crc_l, csize_l, usize_l = crc, csize32, usize32
        out += struct.pack("<IHHHHHIIIHH", LOCAL, 45 if entry.zip64 else 20, entry.flags,
                           entry.method, 0, 0x21, crc_l, csize_l, usize_l, len(entry.name), len(extra))
        out += entry.name + extra + entry.data
        if entry.descriptor:
            if entry.descriptor == "signed":
                out += struct.pack("<I", DESCRIPTOR)
            form = "<IQQ" if entry.zip64 else "<III"
            out += struct.pack(form, crc, csize, usize)
    directory = len(out)
    for index, entry in enumerate(entries):
        offset = (offsets or {}).get(index, locals_at[index])
        csize, usize = entry.compressed, entry.size
        if entry.zip64:
            extra = struct.pack("<HHQQQ", 1, 24, usize, csize, offset)
            fields = (0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        else:
            extra = b""
            fields = (csize & 0xFFFFFFFF, usize & 0xFFFFFFFF, offset)
        out += struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL, entry.maker << 8 | 45, 45, entry.flags,
                           entry.method, 0, 0x21, entry.crc, fields[0], fields[1],
                           len(entry.name), len(extra), 0, 0, 0, entry.attributes, fields[2])
        out += entry.name + extra
    size = len(out) - directory
    count = len(entries)
    if zip64_end:
        end64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", END64, 44, 45, 45, 0, 0, count, count, size, directory)
        out += struct.pack("<IIQI", LOCATOR64, 0, end64, 1)
        count16, size32, directory32 = 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF
    else:
        count16, size32, directory32 = count, size, directory
    out += struct.pack("<IHHHHIIH", END, 0, 0, count16, count16, size32, directory32, len(comment))
    return bytes(out + comment)


def zip_seeds():
    text = b"".join(b"line %d of the text\r\n" % i for i in range(200))
    unix_dir = 3, 0o040755 << 16
    seeds = {
        "empty": build([]),
        "stored": build([Entry("a.txt", b"hello")]),
        "deflated": build([Entry("b.txt", text, method=8)]),
        "directories": build([Entry("d/"), Entry("d/f.txt", b"in d"),
                              Entry("dos", maker=0, attributes=0x10),
                              Entry("unix", maker=unix_dir[0], attributes=unix_dir[1]),
                              Entry("unix/x", b"x", maker=3, attributes=0o100644 << 16)]),
        "descriptors": build([Entry("s", b"stored", descriptor="signed"),
                              Entry("u", text, method=8, descriptor="unsigned")]),
        "zip64": build([Entry("z", b"zip64 entry", zip64=True),
                        Entry("zd", text, method=8, zip64=True, descriptor="signed")],
                       zip64_end=True),
        "comment": build([Entry("c", b"x")], comment=b"a comment PK\x05\x06 inside"),
        "mixed": build([Entry("a/"), Entry("a/1", text[:100]), Entry("a/2", text, method=8),
                        Entry("a/link", b"1", maker=3, attributes=0o120777 << 16),
                        Entry("read-only", b"r", attributes=0x01)]),
        # Hostile: an entry declaring 10 bytes that inflates to a mebibyte.
        "bomb": build([Entry("bomb", bytes(1 << 20), method=8, size=10)]),
        "bomb-descriptor": build([Entry("bomb", bytes(1 << 20), method=8, size=10,
                                        descriptor="signed")]),
        "shorter-than-recorded": build([Entry("short", b"hello", size=100)]),
        "largest-size": build([Entry("huge", b"hello", zip64=True, size=2**64 - 1)], zip64_end=True),
        "bad-crc": build([Entry("crc", b"hello", crc=1), Entry("crc8", text, method=8, crc=1)]),
        "names": build([Entry(b"q.txt\0.exe", b"nul"), Entry("aux.txt", b"device"),
                        Entry("sub/COM1", b"device"), Entry("../x", b"climb"),
                        Entry("a/../../x", b"climb"), Entry("..\\x", b"climb"),
                        Entry("/abs", b"kept below")]),
    }
    zeros = [Entry("zeros%d" % i, bytes(100_000), method=8) for i in range(20)]
    seeds["overlap-shared"] = build(zeros, offsets={i: 0 for i in range(20)})
    seeds["overlap-header"] = build([Entry("a", b"first"), Entry("b", b"second")], offsets={1: 3})
    seeds["overlap-next"] = build([Entry("a", b"first", compressed=6), Entry("b", b"second")])
    seeds["overlap-directory"] = build([Entry("a", b"first"), Entry("b", b"second", compressed=40)])
    damaged = bytearray(build([Entry("a", text, method=8)]))
    damaged[40] ^= 0xFF  # inside the deflated data
    seeds["damaged-deflate"] = bytes(damaged)
    # Sixteen letters at random deflate to about half: Huffman-coded data that the reader
    # takes in two input chunks, the second starting inside a block.
    letters = random.Random(15).choices(b"abcdefghijklmnop", k=500_000)
    seeds["two-input-chunks"] = build([Entry("big", bytes(letters), method=8)])
    # False end records whose comment would reach past the end, skipped by the search.
    comment = (struct.pack("<I16xH", END, 0xFFFF) + b" false end records ") * 1600
    seeds["longest-comment"] = build([Entry("c", b"x")], comment=comment[:0xFFFF])
    # About 280 KiB stored, read in many pieces, its sizes in a data descriptor.
    seeds["stored-in-pieces"] = build([Entry("s", text * 67, descriptor="signed")])
    return seeds


def manifest_seeds():
    full = {"Name": "Quorvel", "Version": "4.0.1", "ManifestUrl": "http://h/m.json",
            "Packages": {"Mac": {"Url": "http://h/mac.zip"}, "Win": {"Url": "http://h/win.zip"}}}
    seeds = {
        "full": json.dumps(full),
        "lower-case": json.dumps({"version": "1", "packages": {"win": {"url": "u"}}}),
        "folded": '{"\u212aey": 1, "VERSION": "2", "pac\u017fkages": {"WIN": {"URL": "u"}}}',
        "escapes": r'{"\u0056ersion": "4\u00e9\ud83d\ude00\n\t\"\\\/"}',
        "extra-keys": json.dumps({**full, "Extra": [1, 2.5e3, -0, True, None, {"x": [{}]}],
                                  "Packages": {"Linux": {"Url": "x"}, "Win": {"Url": "w", "Sha": 1}}}),
        "nulls": '{"Version": null, "Packages": {"Win": null, "Mac": {"Url": null}}}',
        "top-null": " null ",
        "empty-object": "{}",
        "twice": '{"Version": "1", "Version": "2", "Packages": {"Win": {"Url": "a"}}, '
                 '"Packages": {"Mac": {"Url": "b"}}}',
        "wrong-kind": '{"Version": 4.1}',
        "wrong-record": '{"Packages": [], "Name": true}',
        "top-array": '[{"Version": "4"}]',
        "empty": "",
        "bom": "\ufeff{}",
        "html": "<html><body>Not Found</body></html>",
        "trailing-text": '{"Version": "2"} x',
        "trailing-comma": '{"Version": "2",}',
        "comment": '{"Version": "2" /* c */}',
        "truncated": '{"Packages": {"Win": {"Url": "u"}}',
        "control-in-string": '{"Version": "4\n"}',
        "lone-surrogate": r'{"Version": "\ud800"}',
        "numbers": '{"x": [0, -1, 1.5, 1e9, 1E-9, 2e+3, 01]}',
        "at-the-depth-limit": '{"x": ' + "[" * 4998 + "]" * 4998 + ', "Version": "2"}',
        "past-the-depth-limit": "[" * 5001 + "]" * 5001,
        "open-arrays": '{"Version": 1, "x": ' + "[" * 6000,
        "deep-objects": '{"x": ' + '{"a":' * 5000 + "1" + "}" * 5000 + "}",
    }
    result = {name: text.encode("utf-8", "surrogatepass") for name, text in seeds.items()}
    result["invalid-utf8"] = b'{"Version": "\xc0\xaf", "Name": "\xed\xa0\x80"}'
    result["nul-in-string"] = b'{"Version": "4\x00"}'
    result["nul-after-value"] = b'{"Version": "2"} \x00 {"Version": "3"}'
    result["wrong-kind-then-nul"] = b"123\x00"
    return result


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    for kind, seeds in (("zip", zip_seeds()), ("manifest", manifest_seeds())):
        folder = out / kind
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
        for name, data in seeds.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
