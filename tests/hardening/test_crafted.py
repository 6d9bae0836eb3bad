#!/usr/bin/env python3
"""Hostile archives, built record by record: names that aim outside the target folder, names
longer than the program holds, an encrypted entry shorter than its encryption header, a
directory entry with data, a central directory cut short, a second archive behind the end
record, and header fields a builder could set to anything. Every run goes to a scratch drive
of its own; nothing may appear outside the target folder, and the program must end with one
of its own messages.

    SFX_BINARY_DIR=build python3 tests/hardening/test_crafted.py [-v] [Class[.test]]
"""
import os
import struct
import unittest
import zlib

import sfxlab
from hardcase import HardeningCase
from sfxlab import Entry

# Names that lead out of the target folder when joined to it as they stand, and where each
# lands instead (relative to the target folder).
ESCAPING_NAMES = [
    (b"../../x01", "x01"),
    (b"..\\..\\x02", "x02"),
    (b"/etc/x03", "etc/x03"),
    (b"\\etc\\x04", "etc/x04"),
    (b"C:\\x05", "x05"),
    (b"C:/x06", "x06"),
    (b"D:x07", "x07"),
    (b"C:x08", "x08"),                 # C: alone means the current folder of C:
    (b"a/../../x09", "a/x09"),
    (b"./x10", "x10"),
    (b"a/./b/x11", "a/b/x11"),
    (b"//server/share/x12", "server/share/x12"),
    (b"C:\\..\\..\\x13", "x13"),
    (b"../beside/x15", "beside/x15"),
    (b"c:..\\x16", "x16"),
]

# Names of which nothing is to be written.
EMPTY_NAMES = [b"..", b".", b"../..", b"C:", b"C:\\..", b"/", b"..\\", b"./../"]

# Names whose parts the DOS file system would take for something else (a trimmed dot name, a
# three-dot name): wherever the program takes them, they must not climb out.
TRICKY_NAMES = [b".. /x20", b"a/.. /../x21", b"... /x22", b".../x23", b"a/..../x24",
                b"a\\. .\\x25", b" ../x26", b"..\t/x27", b"a/..\\../x28",
                b"..\\C:\\x29", b"a/C:/../../x30",
                b"\\\\?\\C:\\x31"]   # a colon past the start stays in the name

LONG = b"n" * 300


class Traversal(HardeningCase):
    """Every entry lands inside the target folder, whatever its stored name."""

    def escaping_archive(self):
        entries = [Entry(name, b"content of %s" % name, method=8 if i % 2 else 0)
                   for i, (name, _) in enumerate(ESCAPING_NAMES)]
        entries += [Entry(name, b"") for name in EMPTY_NAMES]
        return sfxlab.build_zip(entries)

    def check_escaping(self, run):
        self.assertSucceeded(run)
        got = sfxlab.tree(run.out)
        want = {os.path.normpath(where): b"content of %s" % name for name, where in ESCAPING_NAMES}
        self.assertEqual(got, want, run.describe())

    def test_names_refused_by_the_builder(self):
        # The builder lets through only names that come back as given: these do not, so it
        # refuses them all in one message (the program's own defence is tested below).
        archive = self.path("escaping.zip")
        with open(archive, "wb") as f:
            f.write(self.escaping_archive())
        exe = self.path("escaping.exe")
        r = sfxlab.sfxbuild(archive, exe, check=False)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertIn("names would not come out of the self-extractor", r.stderr)
        self.assertFalse(os.path.exists(exe))

    def test_names_made_safe_in_a_hand_written_self_extractor(self):
        entries = [Entry(name, b"content of %s" % name) for name, _ in ESCAPING_NAMES]
        entries += [Entry(name, b"") for name in EMPTY_NAMES]
        self.check_escaping(self.run_sound(sfxlab.make_sfx(entries)))

    def test_without_long_names(self):
        # The classic functions take the names in their 8.3 forms; they still land inside.
        entries = [Entry(name, b"content of %s" % name) for name, _ in ESCAPING_NAMES
                   if b"?" not in name]
        run = self.run_sound(sfxlab.make_sfx(entries), env={"W16_LFN": "0"})
        self.assertEqual(len(sfxlab.tree(run.out)), len(entries), run.describe())

    def test_tricky_dot_names_stay_inside(self):
        # Each in a run of its own: the program may refuse one, and a refusal ends the run.
        for name in TRICKY_NAMES:
            for lfn in ("1", "0"):
                with self.subTest(name=name, lfn=lfn):
                    exe = sfxlab.make_sfx([Entry(name, b"tricky")])
                    run = self.run_sound(exe, env={"W16_LFN": lfn})
                    if run.rc == 0:
                        self.assertEqual(list(sfxlab.tree(run.out).values()), [b"tricky"],
                                         run.describe())

    def test_every_upper_half_byte_in_a_name(self):
        # The names pass between the DOS and the Windows character sets on their way to the
        # file; no byte may turn into a dot, a separator or a drive colon there.
        entries = [Entry(b"h/" + bytes([b, b]) + b"/" + bytes([b]) + b"x", bytes([b]))
                   for b in range(0x80, 0x100)]
        for lfn in ("1", "0"):
            with self.subTest(lfn=lfn):
                run = self.run_sound(sfxlab.make_sfx(entries), env={"W16_LFN": lfn})
                if run.rc == 0:
                    self.assertEqual(sorted(sfxlab.tree(run.out).values()),
                                     sorted(bytes([b]) for b in range(0x80, 0x100)), run.describe())

    def test_the_program_itself_is_not_overwritten(self):
        # Unzipping into the program's own folder: the program's file is a loaded module, so
        # the in-use question comes, and Cancel (the answer without a script) ends the run.
        stub = sfxlab.stub_bytes()
        exe = sfxlab.make_sfx([Entry(b"../" + sfxlab.PROGRAM.encode(), b"not the program"),
                               Entry(sfxlab.PROGRAM.encode(), b"not the program")], stub=stub)
        run = sfxlab.run_stub(exe, self.tmp, folder="C:\\", keep=True)
        self.assertFalse(run.sanitizer or run.hung, run.describe())
        self.assertEqual(run.rc, 1, run.describe())
        self.assertRegex(run.boxes[-1].text, sfxlab.text_pattern(sfxlab.IN_USE), run.describe())
        with open(os.path.join(run.scratch, sfxlab.PROGRAM), "rb") as f:
            self.assertEqual(f.read(), bytes(exe))


class LongNames(HardeningCase):
    """Names of more than 260 bytes: the entry is refused with text 22; nothing is written
    under a cut name or elsewhere."""

    def test_local_names_over_the_limit(self):
        for length in (261, 300, 1000, 65535):
            with self.subTest(length=length):
                name = (b"d/" * (length // 2))[:length - 1] + b"z"
                exe = sfxlab.make_sfx([Entry(b"first.txt", b"1"), Entry(name, b"long")])
                run = self.run_sound(exe)
                self.assertFailedWith(run, sfxlab.CANT_CREATE)
                self.assertEqual(sfxlab.tree(run.out), {"first.txt": b"1"}, run.describe())
                self.assertFalse(os.path.exists(os.path.join(run.out, "d")), run.describe())

    def test_a_long_name_that_ends_in_a_separator_is_a_directory(self):
        exe = sfxlab.make_sfx([Entry(LONG + b"/"), Entry(b"after.txt", b"after")])
        run = self.run_sound(exe)
        self.assertSucceeded(run)
        self.assertEqual(sfxlab.tree(run.out), {"after.txt": b"after"})

    def test_names_of_the_limit_and_paths_over_it(self):
        # A name that fits the name field but not the path behind C:\OUT\ (259 characters
        # at most) is refused with text 22; shorter ones are written.
        for length in (250, 252):
            with self.subTest(length=length):
                run = self.run_sound(sfxlab.make_sfx([Entry(b"p" * length, b"x")]))
                self.assertSucceeded(run)
                self.assertEqual(sfxlab.tree(run.out), {"p" * length: b"x"})
        for length in (253, 259, 260):
            with self.subTest(length=length):
                exe = sfxlab.make_sfx([Entry(b"q" * length, b"y"), Entry(b"after.txt", b"z")])
                run = self.run_sound(exe)
                self.assertFailedWith(run, sfxlab.CANT_CREATE)
                self.assertEqual(sfxlab.tree(run.out), {}, run.describe())

    def test_deep_folders_over_the_path_limit(self):
        # The whole path is measured before any folder of it is made.
        name = b"/".join([b"level%02d" % i for i in range(40)])
        run = self.run_sound(sfxlab.make_sfx([Entry(name[:258] + b"f", b"deep")]))
        self.assertFailedWith(run, sfxlab.CANT_CREATE)
        self.assertFalse(os.path.exists(run.out), run.describe())
        run = self.run_sound(sfxlab.make_sfx([Entry(name[:251] + b"f", b"deep")]))
        self.assertSucceeded(run)
        self.assertEqual(list(sfxlab.tree(run.out).values()), [b"deep"])

    def test_long_names_in_central_records(self):
        # The walk reads past central records; their names may be of any length.
        for length in (261, 4000, 65535):
            with self.subTest(length=length):
                exe = sfxlab.make_sfx([Entry(b"a.txt", b"a", central_name=b"c" * length),
                                       Entry(b"b.txt", b"b", central_name=b"")])
                run = self.run_sound(exe)
                self.assertSucceeded(run)
                self.assertEqual(sfxlab.tree(run.out), {"a.txt": b"a", "b.txt": b"b"})


class EncryptionHeader(HardeningCase):
    """An encrypted entry whose data is shorter than the 12-byte encryption header."""

    def test_short_encrypted_entries(self):
        for size in (0, 1, 5, 11):
            with self.subTest(size=size):
                short = Entry(b"short.bin", b"", flags=1, stored=b"\x5a" * size, crc=0)
                after = Entry(b"after.txt", b"after", flags=1, password=b"pw")
                exe = sfxlab.make_sfx([Entry(b"first.txt", b"first", flags=1, password=b"pw"),
                                       short, after], flags=sfxlab.SFX_PASSWORD)
                run = self.run_sound(exe, password="pw")
                self.assertEqual(run.rc, 2, run.describe())
                self.assertEqual(sfxlab.tree(run.out).get("first.txt"), b"first", run.describe())
                self.assertNotIn("after.txt", sfxlab.tree(run.out), run.describe())

    def test_twelve_bytes_hold_an_empty_entry(self):
        exe = sfxlab.make_sfx([Entry(b"empty.txt", b"", flags=1, password=b"pw"),
                               Entry(b"after.txt", b"after", flags=1, password=b"pw", method=8)],
                              flags=sfxlab.SFX_PASSWORD)
        run = self.run_sound(exe, password="pw")
        self.assertSucceeded(run)
        self.assertEqual(sfxlab.tree(run.out), {"empty.txt": b"", "after.txt": b"after"})

    def test_wrong_and_missing_password(self):
        exe = sfxlab.make_sfx([Entry(b"a.txt", b"a" * 100, flags=1, password=b"right")],
                              flags=sfxlab.SFX_PASSWORD)
        self.assertFailedWith(self.run_sound(exe, password="wrong"), sfxlab.BAD_PASSWORD)
        exe = sfxlab.make_sfx([Entry(b"a.txt", b"a" * 100, flags=1, password=b"right")])
        self.assertFailedWith(self.run_sound(exe), sfxlab.NO_PASSWORD)


class Records(HardeningCase):
    """Records that do not fit together."""

    def test_directory_entry_carrying_data(self):
        exe = sfxlab.make_sfx([Entry(b"dir/", b"data of a directory", stored=b"data of a directory"),
                               Entry(b"after.txt", b"after")])
        run = self.run_sound(exe)
        self.assertFailedWith(run, sfxlab.INVALID_HEADER)
        self.assertEqual(sfxlab.tree(run.out), {})

    def test_directory_entry_whose_data_is_a_record(self):
        # The data of the directory entry is read as the next record: a local header whose
        # name aims outside. It is one more entry and lands inside like any other.
        inner = sfxlab.build_zip([Entry(b"../../inner.txt", b"inner")], central=False, end=False)
        exe = sfxlab.make_sfx([Entry(b"dir\\", stored=inner), Entry(b"after.txt", b"after")])
        run = self.run_sound(exe)
        self.assertSucceeded(run)
        self.assertEqual(sfxlab.tree(run.out), {"inner.txt": b"inner", "after.txt": b"after"})

    def test_central_directory_cut_short(self):
        entries = [Entry(b"one.txt", b"1" * 3000, method=8), Entry(b"two.txt", b"2" * 10)]
        whole = sfxlab.make_sfx(entries, end_check=False)
        central = whole.index(b"PK\x01\x02", sfxlab.archive_start(whole))
        for cut in (central + 2, central + 30, central + 47, len(whole) - 30, len(whole) - 5):
            with self.subTest(cut=cut - central):
                data = sfxlab.recompute_stub_crc(bytearray(whole[:cut]))
                run = self.run_sound(data)
                self.assertFailedWith(run, sfxlab.READ_ERROR)
                self.assertIn(sfxlab.PROGRAM, run.errors[-1].text.lower())
                self.assertEqual(sfxlab.tree(run.out), {"one.txt": b"1" * 3000, "two.txt": b"2" * 10})
        # With the end-record check, the cut is found at start-up, before anything is written.
        checked = sfxlab.make_sfx(entries)
        cut = sfxlab.recompute_stub_crc(bytearray(checked[:central + 10]))
        run = self.run_sound(cut)
        self.assertFailedWith(run, sfxlab.DAMAGED)
        self.assertFalse(os.path.exists(run.out))

    def test_second_archive_behind_the_end_record(self):
        first = [Entry(b"first.txt", b"first")]
        second = sfxlab.build_zip([Entry(b"../second.txt", b"second"), Entry(b"x/y", b"z")])
        for comment in (b"", b"a comment"):
            with self.subTest(comment=comment):
                exe = sfxlab.make_sfx(first, comment=comment, trailer=second)
                # The builder's end record is the first one: the check must find that one.
                start = sfxlab.archive_start(exe)
                sfxlab.patch_header(exe, end_record=exe.index(b"PK\x05\x06", start))
                run = self.run_sound(exe)
                self.assertSucceeded(run)
                self.assertEqual(sfxlab.tree(run.out), {"first.txt": b"first"})

    def test_end_record_comment_past_the_end_of_file(self):
        exe = sfxlab.make_sfx([Entry(b"a.txt", b"a")], comment=b"")
        struct.pack_into("<H", exe, len(exe) - 2, 0xFFFF)
        run = self.run_sound(sfxlab.recompute_stub_crc(exe))
        self.assertSucceeded(run)

    def test_fields_pointing_past_the_end_of_file(self):
        cases = {
            "extra length": Entry(b"a.txt", b"a"),   # patched below
            "name length": Entry(b"a.txt", b"a", name_len=0xFFFF),
            "compressed size": Entry(b"a.txt", b"a", csize=0xFFFFFFF0),
            "deflated size": Entry(b"a.txt", b"a" * 5000, method=8, csize=0x7FFFFFFF),
        }
        for what, entry in cases.items():
            with self.subTest(what=what):
                data = sfxlab.make_sfx([entry], end_check=False)
                if what == "extra length":
                    at = data.index(b"PK\x03\x04", sfxlab.archive_start(data))
                    struct.pack_into("<H", data, at + 28, 0xFFFF)
                    sfxlab.recompute_stub_crc(data)
                run = self.run_sound(data)
                self.assertEqual(run.rc, 2, run.describe())

    def test_skipped_entries_with_sizes_of_the_upper_half(self):
        # A skipped entry is passed over by a seek forward by its compressed size. A size of
        # 2 GiB or more must not take the walk backwards (back onto its own header, say, for
        # ever): the walk ends with an error, in time.
        for back in (1 << 31, 1, 31, 32):
            for how in ("nothing left of the name", "answered No"):
                with self.subTest(back=back, how=how):
                    # back 31 and 32: onto the skipped entry's own signature.
                    size = (1 << 32) - back
                    if how == "answered No":
                        entries = [Entry(b"x", b"x"), Entry(b"x", b"", csize=size, crc=0)]
                        kw = dict(script="answer No\n" * 5)
                    else:
                        entries = [Entry(b"..", b"", csize=size, crc=0)]
                        kw = {}
                    run = self.run_sound(sfxlab.make_sfx(entries + [Entry(b"after", b"a")]), **kw)
                    self.assertFailedWith(run, sfxlab.READ_ERROR)

    def test_methods_other_than_stored_and_deflate(self):
        exe = sfxlab.make_sfx([Entry(b"empty12.bin", b"", method=12),
                               Entry(b"data12.bin", b"", method=12, stored=b"BZh91AY", crc=0)])
        run = self.run_sound(exe)
        self.assertFailedWith(run, sfxlab.UNSUPPORTED_METHOD)
        self.assertEqual(sfxlab.tree(run.out), {"empty12.bin": b"", "data12.bin": b""})

    def test_descriptor_without_signature(self):
        e = Entry(b"a.txt", b"abc", flags=8, descriptor=struct.pack("<III", zlib.crc32(b"abc"), 3, 3))
        run = self.run_sound(sfxlab.make_sfx([e, Entry(b"b.txt", b"b")]))
        self.assertEqual(run.rc, 2, run.describe())
        self.assertEqual(sfxlab.tree(run.out).get("a.txt"), b"abc")

    def test_time_stamps_out_of_range(self):
        # Months, days, hours and minutes beyond their ranges, and the zero date.
        stamps = [(0xFFFF, 0xFFFF), (0, 0), (0xBFFF, 0), (0, 0x01A0), (0xFFFF, 0x2261)]
        entries = [Entry(b"t%d.txt" % i, b"stamp", time=t, date=d) for i, (t, d) in enumerate(stamps)]
        run = self.run_sound(sfxlab.make_sfx(entries))
        self.assertSucceeded(run)
        self.assertEqual(len(sfxlab.tree(run.out)), len(stamps))

    def test_the_same_name_twice(self):
        exe = sfxlab.make_sfx([Entry(b"twice.txt", b"one"), Entry(b"TWICE.TXT", b"two")])
        run = self.run_sound(exe)
        self.assertEqual(run.rc, 1, run.describe())
        self.assertRegex(run.boxes[-1].text, sfxlab.text_pattern(sfxlab.OVERWRITE_QUESTION))
        self.assertEqual(sfxlab.tree(run.out), {"twice.txt": b"one"})
        exe = sfxlab.make_sfx([Entry(b"twice.txt", b"one"), Entry(b"TWICE.TXT", b"two")],
                              flags=sfxlab.SFX_OVERWRITE_DEFAULT)
        run = self.run_sound(exe)
        self.assertSucceeded(run)
        self.assertEqual(sfxlab.tree(run.out), {"twice.txt": b"two"})

    def test_a_file_where_a_folder_must_go(self):
        exe = sfxlab.make_sfx([Entry(b"x", b"file"), Entry(b"x/y", b"under a file")])
        run = self.run_sound(exe)
        self.assertEqual(run.rc, 2, run.describe())
        self.assertEqual(sfxlab.tree(run.out), {"x": b"file"})


class HeaderFields(HardeningCase):
    """Header values a builder may set to anything: the program must survive each."""

    def test_header_fields_out_of_range(self):
        entries = [Entry(b"big.bin", bytes(range(256)) * 600, method=8), Entry(b"s.txt", b"s")]
        base = sfxlab.make_sfx(entries)
        start = sfxlab.archive_start(base)
        cases = {
            "archive start past the end": dict(archive_start=len(base) + 10),
            "archive start 0": dict(archive_start=0),
            "archive start inside the stub": dict(archive_start=100),
            "settings behind the archive start": dict(settings=start + 5),
            "settings over 1000 bytes": dict(settings=start - 5000),
            "settings at 0": dict(settings=0),
            "end record at 0xFFFFFFFF": dict(end_record=0xFFFFFFFF),
            "end record inside the stub": dict(end_record=64),
            "total size 0": dict(total_size=0),
            "total size 1": dict(total_size=1),
            "total size 0xFFFFFFFF": dict(total_size=0xFFFFFFFF),
            "every flag": dict(flags=0xFFFF),
        }
        for what, values in cases.items():
            for timers in ("1", "0"):
                with self.subTest(what=what, timers=timers):
                    data = sfxlab.patch_header(bytearray(base), **values)
                    run = self.run_sound(data, env={"W16_TIMERS": "0"} if timers == "0" else None,
                                         password="pw")
                    if run.rc == 0:
                        self.assertEqual(sorted(sfxlab.tree(run.out)), ["big.bin", "s.txt"])

    def test_settings_block_that_is_not_deflate(self):
        data = sfxlab.make_sfx([Entry(b"a.txt", b"a")])
        at = sfxlab.header_field(data, sfxlab.H_SETTINGS)
        start = sfxlab.archive_start(data)
        for fill in (b"\xff", b"\x00", b"\x03", b"\x05"):
            with self.subTest(fill=fill):
                copy = bytearray(data)
                copy[at:start] = fill * (start - at)
                self.run_sound(sfxlab.recompute_stub_crc(copy))

    def test_settings_strings_over_their_fields(self):
        # 1000 bytes of strings (the block's limit) with no terminators, or every string at
        # its limit and beyond.
        for settings in (b"A" * 1000, b"B" * 400 + b"\0" + b"C" * 300 + b"\0\0" + b"D" * 290,
                         b"\0" * 1000, sfxlab.settings_strings(b"F" * 270, b"nosuchprogram " * 7,
                                                               b"M" * 600, b"T" * 90),
                         b"C:\\OUT\0"):
            with self.subTest(settings=settings[:12]):
                exe = sfxlab.make_sfx([Entry(b"a.txt", b"a")], settings=settings,
                                      flags=sfxlab.SFX_CUSTOM_TITLE)
                run = self.run_sound(exe, folder="C:\\OUT")
                self.assertFalse(run.outside)


if __name__ == "__main__":
    unittest.main()
