#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Each seed is a small, valid (or nearly valid) input of its target, so that fuzzing starts
from the paths real inputs take. Run it again after changing it; the output is
deterministic, and the files are kept in the repository.
"""
import io
import os
import shutil
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")


def raw_deflate(data, level=9, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


TEXT = (b"The quick brown fox jumps over the lazy dog. " * 6 +
        b"0123456789" * 4 + b"\n")
BINARY = bytes((i * 37 + 11) & 0xFF for i in range(700))


def write(target, name, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- Deflate streams ----

def stored_block_by_hand():
    # Two stored blocks, the first empty (LEN 0), then a fixed block that copies from them.
    first = b"\x00" + struct.pack("<HH", 0, 0xFFFF)
    second = b"\x00" + struct.pack("<HH", 5, 0xFFFA) + b"hello"
    fixed = raw_deflate(b"hellohellohello", 9, zlib.Z_FIXED)
    return first + second + fixed


def streams():
    yield "empty", raw_deflate(b"")
    yield "stored", raw_deflate(TEXT[:120], 0)
    yield "fixed", raw_deflate(TEXT, 9, zlib.Z_FIXED)
    yield "dynamic", raw_deflate(TEXT, 9)
    yield "binary", raw_deflate(BINARY, 6)
    yield "rle", raw_deflate(b"a" * 600, 9, zlib.Z_RLE)
    yield "huffman_only", raw_deflate(TEXT, 9, zlib.Z_HUFFMAN_ONLY)
    yield "blocks", stored_block_by_hand()
    # More than one window of output, so that the window is handed on while decoding.
    yield "window", raw_deflate(bytes(range(256)) * 140, 9)
    yield "exact_window", raw_deflate(b"xy" * 16384, 9)


def inflate_seeds():
    for name, s in streams():
        decoded = zlib.decompress(s, -15)
        n = len(decoded)
        write("inflate_entry", name, s)
        write("inflate_memory", name, struct.pack("<H", min(n, 0xFFFF)) + s)
        if n > 2:
            write("inflate_memory", name + "_short", struct.pack("<H", n // 2) + s)


# ---- ZIP archives for the record walk ----

def keys_init(password):
    keys = [0x12345678, 0x23456789, 0x34567890]
    for c in password:
        keys_update(keys, c)
    return keys


def crc_byte(crc, b):
    return zlib.crc32(bytes([b]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def keys_update(keys, c):
    keys[0] = crc_byte(keys[0], c)
    keys[1] = (keys[1] + (keys[0] & 0xFF)) & 0xFFFFFFFF
    keys[1] = (keys[1] * 134775813 + 1) & 0xFFFFFFFF
    keys[2] = crc_byte(keys[2], (keys[1] >> 24) & 0xFF)


def encrypt(password, plain):
    keys = keys_init(password)
    out = bytearray()
    for p in plain:
        t = (keys[2] & 0xFFFF) | 2
        k = ((t * (t ^ 1)) >> 8) & 0xFF
        out.append(p ^ k)
        keys_update(keys, p)
    return bytes(out)


def local_entry(name, data, method=8, flags=0, password=None, crc=None, descriptor=False):
    """One local header with its data, and the matching central record."""
    crc = zlib.crc32(data) if crc is None else crc
    body = raw_deflate(data) if method == 8 else data
    if password is not None:
        flags |= 1
        check = (crc >> 24) & 0xFF
        header = bytes((i * 7) & 0xFF for i in range(11)) + bytes([check])
        body = encrypt(password, header + body)
    if descriptor:
        flags |= 8
    time, date = 0x6000, 0x5A21
    header = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, flags, method, time, date,
                         crc, len(body), len(data), len(name), 0)
    local = header + name + body
    if descriptor:
        local += struct.pack("<4sIII", b"PK\x07\x08", crc, len(body), len(data))
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, flags, method, time,
                          date, crc, len(body), len(data), len(name), 0, 0, 0, 0, 0, 0) + name
    return local, central


def archive(entries, prefix=b""):
    out = bytearray(prefix)
    centrals = []
    for e in entries:
        local, central = local_entry(*e[:2], **(e[2] if len(e) > 2 else {}))
        out += local
        centrals.append(central)
    start = len(out)
    for c in centrals:
        out += c
    out += struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(centrals), len(centrals),
                       len(out) - start, start, 0)
    return bytes(out)


def python_zip():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(zipfile.ZipInfo("readme.txt", (2020, 1, 2, 3, 4, 6)), TEXT,
                   compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("docs/", (2020, 1, 2, 3, 4, 6)), b"")
        z.writestr(zipfile.ZipInfo("docs/data.bin", (2020, 1, 2, 3, 4, 6)), BINARY,
                   compress_type=zipfile.ZIP_STORED)
    return buf.getvalue()


def walk_seeds():
    # The first byte holds the harness's options (0: long names, overwrite, no password).
    seeds = {
        "python_zip": (0x00, python_zip()),
        "python_zip_8_3": (0x01, python_zip()),
        "stored_and_deflated": (0x00, archive([(b"a.txt", TEXT, {"method": 0}),
                                               (b"sub/b.txt", TEXT)])),
        "empty_file": (0x00, archive([(b"empty.txt", b"", {"method": 0})])),
        "descriptor": (0x10, archive([(b"d.txt", TEXT, {"descriptor": True})])),
        "encrypted": (0x04, archive([(b"secret.txt", TEXT, {"password": b"secret"})])),
        "encrypted_stored": (0x04, archive([(b"s.txt", TEXT[:50],
                                             {"password": b"secret", "method": 0})])),
        "bad_crc": (0x00, archive([(b"bad.txt", TEXT, {"crc": 0x12345678})])),
        "method_12": (0x00, archive([(b"bz.txt", TEXT, {"method": 12})])),
        "traversal": (0x00, archive([(b"../../evil.txt", b"x", {"method": 0}),
                                     (b"/abs/evil.txt", b"x", {"method": 0}),
                                     (b"C:\\evil.txt", b"x", {"method": 0}),
                                     (b"D:evil.txt", b"x", {"method": 0}),
                                     (b"a/./b/../c.txt", b"x", {"method": 0})])),
        "odd_names": (0x01, archive([(b"my file+1.txt", b"x", {"method": 0}),
                                     (b"a:b.txt", b"x", {"method": 0}),
                                     (b"x" * 300, b"x", {"method": 0}),
                                     (b"", b"", {"method": 0})])),
        "span_marker": (0x08, b"PK00" + archive([(b"m.txt", b"marked", {"method": 0})])),
        "ask_overwrite": (0x22, archive([(b"twice.txt", b"1", {"method": 0}),
                                         (b"twice.txt", b"2", {"method": 0})])),
        "answer_no": (0x82, archive([(b"twice.txt", b"1", {"method": 0}),
                                     (b"twice.txt", TEXT),
                                     (b"after.txt", b"3", {"method": 0})])),
        "in_use": (0x40, archive([(b"INUSE.DLL", b"MZ", {"method": 0}),
                                  (b"other.txt", b"4", {"method": 0})])),
        "short_encrypted": (0x04, archive([(b"short.txt", b"12345", {"method": 0, "flags": 1})])),
        "dir_with_data": (0x00, archive([(b"dir/", b"PK\x05\x06data", {"method": 0}),
                                         (b"dir/f.txt", b"6", {"method": 0})])),
        "nothing_left": (0x00, archive([(b"..", b"skipped", {"method": 0}),
                                        (b"./", b"", {"method": 0}),
                                        (b"/", b"", {"method": 0}),
                                        (b"C:", b"skipped too", {"method": 0}),
                                        (b"kept.txt", b"5", {"method": 0})])),
    }
    # A skipped entry (nothing is left of its name) whose compressed size has its top bit
    # set: the skip must go forwards, not back onto the entry's own header.
    seeds["huge_skipped"] = (0x00, struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, 0, 0, 0, 0,
                                              (1 << 32) - 32, 0, 2, 0) + b".." +
                             struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 0, 0, 0, 0, 0))
    for name, (options, data) in seeds.items():
        write("walk", name, bytes([options]) + data)


# ---- Settings blocks ----

def settings_seeds():
    full = b"C:\\UNZIPPED\0SETUP.EXE\0\0Welcome to the setup.\0My Title\0"
    short = b"C:\\OUT\0\0\0\0"
    long_strings = b"F" * 300 + b"\0" + b"R" * 120 + b"\0x\0" + b"M" * 600 + b"\0"
    # Options: 0x01 title flag, 0x02 the input is the decoded strings, 0x0C the layout.
    write("settings", "full", b"\x01" + raw_deflate(full))
    write("settings", "full_no_title", b"\x00" + raw_deflate(full))
    write("settings", "short", b"\x00" + raw_deflate(short))
    write("settings", "plain_full", b"\x03" + full)
    write("settings", "plain_long", b"\x03" + long_strings)
    write("settings", "plain_missing", b"\x03" + b"C:\\ONLY")
    write("settings", "above_64k", b"\x0D" + raw_deflate(full))
    write("settings", "past_end", b"\x05" + raw_deflate(full))
    write("settings", "reversed", b"\x09" + raw_deflate(full))


# ---- WIN.INI and the command line ----

def winini_seeds():
    write("winini", "extensions", b"[windows]\r\nload=\r\nrun=\r\n\r\n[Extensions]\r\n"
          b"zip=C:\\UTIL\\PARVEL.EXE ^.ZIP\r\ntxt=notepad.exe ^.txt\r\n")
    write("winini", "quotes_comments", b"; comment\n[extensions]\n  ZIP = \"quoted value\" \n"
          b"[extensions]\nzip=second\n[empty]\n")
    write("winini", "ctrl_z", b"[extensions]\nzip=a\x1a[extensions]\nzip=b\n")


def cmdline_seeds():
    lines = [b"", b"-auto", b"/NOAUTO", b"-AUTO C:\\OUT", b"-AUTO \"C:\\My Files\" x",
             b"-AUTO \"C:\\My Files", b"-AUTOMATIC", b"-autoc:\\x", b"-NOAUTOX", b"-AU",
             b"-SILENT -AUTO", b"setup-AUTO", b"-AUTO " + b"F" * 121]
    for i, line in enumerate(lines):
        write("cmdline", "line%02d" % i, line)


# ---- Dialog templates ----

BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82


def template(style, x, y, cx, cy, caption, items, menu=b"", cls=b"", font=(8, b"MS Sans Serif")):
    out = struct.pack("<IBhhhh", style, len(items), x, y, cx, cy)
    out += menu + b"\0" + cls + b"\0" + caption + b"\0"
    if style & 0x40:  # DS_SETFONT
        out += struct.pack("<H", font[0]) + font[1] + b"\0"
    for (ix, iy, icx, icy, ident, istyle, icls, text) in items:
        out += struct.pack("<hhhhHI", ix, iy, icx, icy, ident, istyle)
        out += bytes([icls]) if isinstance(icls, int) else icls + b"\0"
        out += text + b"\0" + b"\0"  # no extra data
    return out


MAIN_ITEMS = [
    (6, 6, 162, 19, 101, 0x50020080, STATIC, b""),
    (6, 27, 74, 8, 105, 0x50020000, STATIC, b"Unzip To &Folder: "),
    (6, 39, 162, 12, 106, 0x50810080, EDIT, b""),
    (6, 56, 161, 10, 102, 0x50010003, BUTTON, b"&Overwrite Files Without Prompting"),
    (6, 70, 166, 10, 111, 0x50010003, BUTTON, b""),
    (174, 6, 50, 14, 1, 0x50010001, BUTTON, b"&Unzip"),
    (174, 24, 50, 14, 113, 0x50010000, BUTTON, b"Run &Parvel"),
    (174, 42, 50, 14, 2, 0x50010000, BUTTON, b"&Close"),
    (174, 78, 50, 14, 104, 0x50010000, BUTTON, b"&Help"),
    (174, 60, 50, 14, 112, 0x50010000, BUTTON, b"&About"),
    (17, 82, 153, 8, 103, 0x50020080, STATIC, b""),
    (0, 101, 230, 8, 109, 0x50020081, STATIC, b""),
    (6, 98, 218, 12, 201, 0x50800000, b"meter", b""),
]

PASSWORD_ITEMS = [
    (6, 6, 174, 24, 401, 0x50020000, STATIC,
     b"This self-extracting Zip file is password protected.\n\nPlease type the &password:"),
    (6, 38, 174, 12, 402, 0x508100A0, EDIT, b""),
    (35, 56, 50, 14, 1, 0x50010001, BUTTON, b"OK"),
    (101, 56, 50, 14, 2, 0x50010000, BUTTON, b"Cancel"),
]


def dialog_seeds():
    write("dialog_template", "main", template(0x90C800C4, 94, 23, 230, 114, b"", MAIN_ITEMS))
    write("dialog_template", "password",
          template(0x90C800C4, 71, 71, 186, 76, b"Parvel Self-Extractor - Password", PASSWORD_ITEMS))
    write("dialog_template", "no_font",
          template(0x90C80084, 0, 0, 100, 40, b"Plain", PASSWORD_ITEMS[2:]))
    write("dialog_template", "empty", template(0x90C800C4, 0, 0, 0, 0, b"", []))
    write("dialog_template", "named_classes",
          template(0x90C800C4, 10, 10, 120, 60, b"Named", [
              (4, 4, 60, 10, 10, 0x50000000, b"Static", b"named static"),
              (4, 20, 60, 12, 11, 0x50810080, b"edit", b"text"),
              (4, 36, 40, 14, 2, 0x50010000, b"BUTTON", b"&Cancel"),
          ]))
    write("dialog_template", "huge_units",
          template(0x90C800C4, -32768, 32767, 32767, -1, b"X" * 200,
                   [(32767, -32768, -1, 32767, 0xFFFF, 0xFFFFFFFF, STATIC, b"&&&")],
                   font=(0xFFFF, b"Helv")))


def main():
    only = set(sys.argv[1:])
    makers = {"inflate": inflate_seeds, "walk": walk_seeds, "settings": settings_seeds,
              "winini": winini_seeds, "cmdline": cmdline_seeds, "dialog": dialog_seeds}
    for key, make in makers.items():
        if only and key not in only:
            continue
        targets = {"inflate": ["inflate_memory", "inflate_entry"], "dialog": ["dialog_template"]}
        for target in targets.get(key, [key]):
            shutil.rmtree(os.path.join(OUT, target), ignore_errors=True)
        make()


if __name__ == "__main__":
    main()
