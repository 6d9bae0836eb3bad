"""Shared tools of the hardening tests: a ZIP writer that builds records byte by byte, a
writer of the self-extractor layout (stub, settings block, archive, patched header record),
and a runner that starts the real sfxstub headless on a scratch drive of its own and reports
what it did: exit code, message boxes, sanitizer reports, and every file it left outside the
target folder.

The binaries come from SFX_BINARY_DIR (the build folder): sfxstub and sfxbuild.
"""
import errno
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import time
import zlib
from dataclasses import dataclass, field

os.environ.pop("DISPLAY", None)  # these runs mean no window system: a desktop's DISPLAY changes nothing

BIN = os.environ.get("SFX_BINARY_DIR",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build"))
SFXSTUB = os.path.join(BIN, "sfxstub")
SFXBUILD = os.path.join(BIN, "sfxbuild")

MAGIC = bytes([0x51, 0x56, 0x44, 0x01, 0x73, 0x66, 0x78, 0x02])
# Field offsets inside the header record.
H_STUB_CRC, H_ARCHIVE_START, H_SETTINGS, H_END_RECORD, H_TOTAL_SIZE, H_FLAGS = 8, 12, 16, 20, 24, 28
HEADER_FIELDS_END = 30

SFX_OVERWRITE_DEFAULT = 0x0002
SFX_WARN_NO_LONG_NAMES = 0x0008
SFX_CUSTOM_TITLE = 0x0010
SFX_PASSWORD = 0x0100
SFX_AUTO_DEFAULT = 0x0200

CAPTION = "Parvel Self-Extractor"
HEADER_CORRUPT = ("Parvel Self-Extractor header corrupt.  Possible cause:  "
                  "bad disk or file transfer error")
NOT_ENOUGH_MEMORY = "not enough memory"
NO_MEMORY_RESOURCES = "no memory for resources"
NO_PASSWORD = "No password specified"
BAD_PASSWORD = "Incorrect password specified"
CANT_CREATE = "Can't create output file: %s"
UNSUPPORTED_METHOD = "Unsupported compression method"
BAD_CRC = "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."
INVALID_HEADER = "Invalid ZIP header.  Possible cause: file transfer error."
CANT_MAKE_DIR = 'Could not create "%s" - aborting unzip operation'
WRITE_ERROR = "Error writing to %s.  Possible cause: disk full."
READ_ERROR = "Error reading %s.  Possible cause: bad disk or file transfer error."
IO_ERROR = "I/O error on file.  Possible cause: file transfer error."
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
OVERWRITE_QUESTION = "File %s already exists.  Overwrite file?"
IN_USE = "File %s is in use by the system.  Skipping ..."


def text_pattern(text):
    """A regular expression for a message text, its wsprintf fields filled by anything."""
    out = []
    for piece in re.split(r"(%s|%08lx|%d)", text):
        if piece == "%s":
            out.append(".*")
        elif piece == "%08lx":
            out.append("[0-9a-f]{8}")
        elif piece == "%d":
            out.append("-?[0-9]+")
        else:
            out.append(re.escape(piece))
    return re.compile("^" + "".join(out) + "$", re.S)


# Every error box a run may end with.
ERROR_TEXTS = [HEADER_CORRUPT, NOT_ENOUGH_MEMORY, NO_MEMORY_RESOURCES, NO_PASSWORD, BAD_PASSWORD,
               CANT_CREATE, UNSUPPORTED_METHOD, BAD_CRC, INVALID_HEADER, CANT_MAKE_DIR,
               WRITE_ERROR, READ_ERROR, IO_ERROR, DAMAGED]
ERROR_PATTERNS = [(t, text_pattern(t)) for t in ERROR_TEXTS]


def error_kind(text):
    """The message (as it stands in the table, fields unfilled) that text is, or None."""
    for t, p in ERROR_PATTERNS:
        if p.match(text):
            return t
    return None


SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "UndefinedBehaviorSanitizer", "AddressSanitizer:DEADLYSIGNAL")

# ---------------------------------------------------------------- ZIP records, byte by byte


def raw_deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Keys:
    """The three keys of the traditional ZIP encryption."""

    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for c in password:
            self.update(c)

    @staticmethod
    def crc_byte(crc, b):
        return zlib.crc32(bytes([b]), crc ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    def update(self, c):
        k = self.k
        k[0] = self.crc_byte(k[0], c)
        k[1] = (k[1] + (k[0] & 0xFF)) & 0xFFFFFFFF
        k[1] = (k[1] * 134775813 + 1) & 0xFFFFFFFF
        k[2] = self.crc_byte(k[2], k[1] >> 24)

    def stream_byte(self):
        t = (self.k[2] | 2) & 0xFFFF
        return ((t * (t ^ 1)) >> 8) & 0xFF


def encrypt(password, plain, check_byte):
    """The 12-byte encryption header (its last byte the check byte) and the data, encrypted."""
    keys = Keys(password)
    header = bytes((i * 37 + 11) & 0xFF for i in range(11)) + bytes([check_byte & 0xFF])
    out = bytearray()
    for b in header + plain:
        out.append(b ^ keys.stream_byte())
        keys.update(b)
    return bytes(out)


DOS_TIME = (9 << 11) | (26 << 5) | (40 // 2)      # 09:26:40
DOS_DATE = ((2023 - 1980) << 9) | (11 << 5) | 14  # 2023-11-14


@dataclass
class Entry:
    """One entry as it will be written; every header field can be forced."""
    name: bytes
    data: bytes = b""            # the entry's content (uncompressed)
    method: int = 0
    flags: int = 0
    stored: bytes = None         # the bytes behind the header; default: data, compressed
    crc: int = None
    csize: int = None
    usize: int = None
    name_len: int = None
    extra: bytes = b""
    descriptor: bytes = None     # written behind the data when given
    time: int = DOS_TIME
    date: int = DOS_DATE
    central_name: bytes = None   # the name in the central record, when it differs
    password: bytes = None       # encrypt the payload (traditional ZIP encryption)

    def payload(self):
        if self.stored is not None:
            return self.stored
        plain = raw_deflate(self.data) if self.method == 8 else self.data
        if self.password is not None:
            check = (zlib.crc32(self.data) if self.crc is None else self.crc) >> 24
            return encrypt(self.password, plain, check)
        return plain

    def fields(self):
        payload = self.payload()
        crc = zlib.crc32(self.data) if self.crc is None else self.crc
        csize = len(payload) if self.csize is None else self.csize
        usize = len(self.data) if self.usize is None else self.usize
        nlen = len(self.name) if self.name_len is None else self.name_len
        return payload, crc, csize, usize, nlen


def build_zip(entries, base=0, comment=b"", central=True, end=True, trailer=b""):
    """A ZIP archive as bytes; the offsets in it count from `base` (the archive's place in the
    file that will hold it)."""
    out = bytearray()
    offsets = []
    for e in entries:
        payload, crc, csize, usize, nlen = e.fields()
        offsets.append(base + len(out))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.flags, e.method, e.time, e.date,
                           crc, csize, usize, nlen, len(e.extra))
        out += e.name + e.extra + payload
        if e.descriptor is not None:
            out += e.descriptor
    cd_start = base + len(out)
    if central:
        for e, off in zip(entries, offsets):
            payload, crc, csize, usize, nlen = e.fields()
            if e.central_name is not None:
                nlen = len(e.central_name)
            out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e.flags, e.method, e.time,
                               e.date, crc, csize, usize, nlen, 0, 0, 0, 0, 0, off)
            out += e.name if e.central_name is None else e.central_name
    cd_size = base + len(out) - cd_start
    if end:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), cd_size,
                           cd_start, len(comment)) + comment
    return bytes(out) + trailer


def end_record_offset(data, start):
    """The offset of the last end record at or after start (as a builder finds it)."""
    at = data.rfind(b"PK\x05\x06", start)
    return at if at >= 0 else 0


# ---------------------------------------------------------------- the self-extractor layout


def stub_bytes():
    with open(SFXSTUB, "rb") as f:
        return f.read()


def settings_strings(folder=b"", run=b"", message=b"", title=None):
    s = folder + b"\0" + run + b"\0" + b"\0" + message + b"\0"
    if title is not None:
        s += title + b"\0"
    return s


def patch_header(data, **values):
    """Sets header fields of a whole self-extractor (bytearray) in place; StubCrc last, over
    the bytes before ArchiveStart, unless a value for it is given."""
    h = data.index(MAGIC)
    names = {"archive_start": (H_ARCHIVE_START, "<I"), "settings": (H_SETTINGS, "<I"),
             "end_record": (H_END_RECORD, "<I"), "total_size": (H_TOTAL_SIZE, "<I"),
             "flags": (H_FLAGS, "<H"), "stub_crc": (H_STUB_CRC, "<I")}
    for key, value in values.items():
        if key in ("stub_crc", "recrc"):
            continue
        off, fmt = names[key]
        struct.pack_into(fmt, data, h + off, value)
    if "stub_crc" in values:
        struct.pack_into("<I", data, h + H_STUB_CRC, values["stub_crc"])
    elif values.get("recrc", True):
        recompute_stub_crc(data)
    return data


def header_field(data, off, fmt="<I"):
    return struct.unpack_from(fmt, data, data.index(MAGIC) + off)[0]


def recompute_stub_crc(data):
    h = data.index(MAGIC)
    start = struct.unpack_from("<I", data, h + H_ARCHIVE_START)[0]
    struct.pack_into("<I", data, h + H_STUB_CRC, 0)
    crc = zlib.crc32(bytes(data[:start]))
    struct.pack_into("<I", data, h + H_STUB_CRC, crc)
    return data


def make_sfx(entries=None, zip_data=None, settings=None, flags=0, stub_crc=True, end_check=True,
             total_size=None, stub=None, **zip_options):
    """A self-extractor in memory: the stub, a settings block, then the archive (entries
    written by build_zip, or zip_data as given), with the header record filled in."""
    stub = stub_bytes() if stub is None else stub
    block = raw_deflate(settings if settings is not None else settings_strings())
    start = len(stub) + len(block)
    if zip_data is None:
        zip_data = build_zip(entries or [], base=start, **zip_options)
    data = bytearray(stub + block + zip_data)
    if total_size is None:
        total_size = sum(len(e.data) for e in entries or [])
    end = end_record_offset(data, start) if end_check else 0
    h = data.index(MAGIC)
    patch_header(data, archive_start=start, settings=len(stub), end_record=end,
                 total_size=total_size & 0xFFFFFFFF, flags=flags, recrc=False)
    if stub_crc:
        recompute_stub_crc(data)
    else:
        struct.pack_into("<I", data, h + H_STUB_CRC, 0)
    return data


def sfxbuild(archive, output, *options, check=True):
    r = subprocess.run([SFXBUILD, *options, "-o", output, archive], capture_output=True,
                       text=True, timeout=600)
    if check and r.returncode != 0:
        raise AssertionError("sfxbuild failed: %s%s" % (r.stdout, r.stderr))
    return r


def archive_start(data):
    return header_field(data, H_ARCHIVE_START)


# ---------------------------------------------------------------- running the stub

MSGBOX = re.compile(r'^\[w16\] msgbox caption="(.*)" text="(.*)" buttons=(\S+) icon=(\S+) -> (\S+)$')


ESCAPE = re.compile(r"\\(x[0-9A-Fa-f]{2}|.)", re.S)


def unquote(s):
    """The text of a quoted value of the headless log (\\\\, \\", \\n, \\r and \\xHH)."""
    def one(m):
        e = m.group(1)
        return chr(int(e[1:], 16)) if len(e) == 3 else {"n": "\n", "r": "\r"}.get(e, e)
    return ESCAPE.sub(one, s)


@dataclass
class Box:
    caption: str
    text: str
    buttons: str
    icon: str
    answer: str


@dataclass
class Run:
    rc: int
    boxes: list
    log: str
    scratch: str
    out: str                 # host folder of the target
    outside: list            # files and folders made outside the target folder
    sanitizer: bool
    hung: bool
    seconds: float
    stdout: str = ""
    extra: dict = field(default_factory=dict)

    @property
    def cancelled(self):
        """A question answered Cancel, or a dialog ended with 0 (its Cancel)."""
        return (any(b.answer == "Cancel" for b in self.boxes)
                or re.search(r'^\[w16\] dialog close caption=".*" result=0$', self.log, re.M) is not None)

    @property
    def errors(self):
        return [b for b in self.boxes if b.icon == "stop"]

    def describe(self):
        lines = ["exit %s%s in %.1f s, scratch %s" % (self.rc, " (HUNG)" if self.hung else "",
                                                     self.seconds, self.scratch)]
        lines += ["  box %s [%s] %r -> %s" % (b.icon, b.buttons, b.text, b.answer) for b in self.boxes]
        if self.outside:
            lines.append("  outside the target: %s" % self.outside)
        tail = self.log.strip().splitlines()[-25:]
        lines += ["  | " + line for line in tail]
        return "\n".join(lines)


def parse_boxes(log):
    found = []
    for line in log.splitlines():
        m = MSGBOX.match(line)
        if m:
            found.append(Box(unquote(m.group(1)), unquote(m.group(2)), m.group(3), m.group(4),
                             m.group(5)))
    return found


SANITIZER_ENV = {
    "ASAN_OPTIONS": "exitcode=86:abort_on_error=0:detect_leaks=1:handle_segv=1:handle_abort=1",
    "UBSAN_OPTIONS": "print_stacktrace=1:exitcode=87",
}

# The scratch drive's layout: the program and its script at the root, the target folder
# below it, and a folder beside the target that nothing may reach.
PROGRAM = "setup.exe"
TARGET = "OUT"
KEEP = {PROGRAM, "script.txt"}


def new_scratch(parent):
    scratch = tempfile.mkdtemp(prefix="run-", dir=parent)
    os.makedirs(os.path.join(scratch, "beside"))
    return scratch


def outside_entries(scratch):
    """Every file or folder of the scratch tree that is neither the program, its script, the
    empty folder beside the target, nor inside the target folder."""
    bad = []
    for dirpath, dirnames, filenames in os.walk(scratch):
        rel = os.path.relpath(dirpath, scratch)
        top = rel.split(os.sep)[0]
        if top == TARGET:
            continue
        for n in filenames + dirnames:
            p = os.path.normpath(os.path.join(rel, n))
            if p in KEEP or p == TARGET or p == "beside":
                continue
            bad.append(p)
    return sorted(bad)


def run_stub(exe_data, parent, *, folder="C:\\" + TARGET, env=None, script=None, password=None,
             timeout=20, keep=False, args=None):
    """Writes the self-extractor onto a fresh scratch drive under parent and runs it headless
    and unattended into folder. exe_data: bytes, or a path to copy."""
    scratch = new_scratch(parent)
    exe = os.path.join(scratch, PROGRAM)
    if isinstance(exe_data, (bytes, bytearray)):
        with open(exe, "wb") as f:
            f.write(exe_data)
    else:
        shutil.copyfile(exe_data, exe)
    os.chmod(exe, 0o755)
    run_env = {k: v for k, v in os.environ.items() if not k.startswith("W16_")}
    run_env.update(SANITIZER_ENV)
    run_env.update({"W16_DRIVER": "headless", "W16_DRIVES": "C=" + scratch,
                    "TMPDIR": os.path.join(scratch, TARGET)})
    if password is not None:
        script = (script or "") + "settext 402 %s\nclick 1\n" % password
    if script is not None:
        with open(os.path.join(scratch, "script.txt"), "w") as f:
            f.write(script)
        run_env["W16_SCRIPT"] = os.path.join(scratch, "script.txt")
    run_env.update(env or {})
    argv = [exe] + (args if args is not None else ["-auto", folder])
    stdin = (password + "\n").encode() if password is not None else b""
    t0 = time.monotonic()
    hung = False
    for attempt in range(50):
        try:
            p = subprocess.Popen(argv, cwd=scratch, env=run_env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True)
            break
        except OSError as e:
            # Another thread's child may still hold the program file open for writing
            # between its fork and its exec.
            if e.errno != errno.ETXTBSY or attempt == 49:
                raise
            time.sleep(0.02)
    try:
        out, err = p.communicate(stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        hung = True
        os.killpg(p.pid, 9)
        out, err = p.communicate()
    seconds = time.monotonic() - t0
    log = err.decode("utf-8", "replace")
    run = Run(rc=p.returncode, boxes=parse_boxes(log), log=log, scratch=scratch,
              out=os.path.join(scratch, TARGET), outside=outside_entries(scratch),
              sanitizer=any(m in log for m in SANITIZER_MARKS), hung=hung, seconds=seconds,
              stdout=out.decode("utf-8", "replace"))
    if not keep:
        os.remove(exe)
    return run


def tree(root):
    """{relative path: bytes} of every file under root ({} when root is missing)."""
    base = pathlib.Path(root)
    if not base.is_dir():
        return {}
    return {str(p.relative_to(base)): p.read_bytes() for p in base.rglob("*") if p.is_file()}


def soundness_problems(run, allowed_errors=None):
    """What is wrong with a run whatever its input: a crash, a hang, a sanitizer report, an
    exit code other than 0, 1 and 2, an error box with a message the program does not have,
    an error box with exit 0, a failure without a message, a file outside the target."""
    problems = []
    if run.hung:
        problems.append("hung")
    if run.sanitizer:
        problems.append("sanitizer report")
    if run.rc not in (0, 1, 2):
        problems.append("exit code %s" % run.rc)
    for b in run.errors:
        kind = error_kind(b.text)
        if kind is None:
            problems.append("unknown error message %r" % b.text)
        elif allowed_errors is not None and kind not in allowed_errors:
            problems.append("unexpected error message %r" % b.text)
        if b.caption != CAPTION:
            problems.append("caption %r" % b.caption)
    if run.errors and run.rc == 0:
        problems.append("an error box, yet exit 0")
    if run.rc == 2 and not run.errors:
        problems.append("exit 2 without an error message")
    if run.outside:
        problems.append("written outside the target folder: %s" % run.outside)
    return problems
