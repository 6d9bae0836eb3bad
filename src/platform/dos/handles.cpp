// The handle functions of int 21h: create and open (3Ch, 3Dh and the long-name 716Ch),
// read, write, move the file pointer, close, the file's date and time (5700h, 5701h), and
// the end of the program (4Ch). Handles 0 to 4 are the standard devices; files get the
// lowest free handle from 5 up to the machine's handle limit.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/dos/dos_internal.h"

namespace w16::dos {
namespace {

constexpr size_t kReadAhead = 64 * 1024;  // the piece a read-only file is read in
constexpr size_t kGather = 64 * 1024;     // the most a handle gathers of its writes
// A read of this much or more goes straight into the caller's buffer: copying it through the
// read-ahead costs more than the host's calls that reading in the caller's pieces adds.
constexpr size_t kReadDirect = 16 * 1024;
// Writes are gathered only while the drive has room to spare, so that a drive that fills
// up still says so at the write that does not fit: the free space is asked again after at
// most half of it has been gathered, and below this much nothing is gathered.
constexpr uint64_t kGatherFloor = 32ull << 20;

bool g_exitHook = false;    // what is gathered is written out when the process ends
uint64_t g_opens = 0;       // hands out OpenFile::opened
uint64_t g_hostWrites = 0;  // file bytes handed to the host: how many times
// Whether any handle may hold gathered bytes: most calls write out what is gathered first,
// and have no handles to look through after the last file was written out.
bool g_gathering = false;
// The gathering buffer of the handle closed last, kept for the next handle that gathers:
// a file is written per handle, and a buffer this large costs the heap a consolidation of
// its free chunks each time it is given back.
std::vector<char> g_spareGather;
// The folder the machine writes files in, held open while the path to it is known to lead
// there (its watch says nothing on the way moved), so that each file made or overwritten is
// opened by its name in that folder instead of a walk of the whole path. Holding a folder
// costs the host an open and a close, which a walk saved on each of two files repays: a
// folder is held from its third such file in a row on.
struct WritingIn {
    std::string path;  // the host folder
    Deps deps;
    host::FileHandle folder = host::kNoFile;
    std::string last;      // the folder the last file was opened in, held or not
    int openedInLast = 0;  // files opened in it in a row
};
constexpr int kHoldFromFile = 3;
WritingIn g_writingIn;

void LetFolderGo() {
    if (g_writingIn.folder != host::kNoFile) {
        WatchNamesOnly(g_writingIn.path, false);
        host::Close(g_writingIn.folder);
    }
    g_writingIn.folder = host::kNoFile;
    g_writingIn.path.clear();
    g_writingIn.deps = Deps{};
}

// Opens the file `name` of the host folder `dir` for writing (made or existing): in the
// folder held open when it is that one and still where its path leads, else by the whole
// path.
int OpenToWrite(const std::string& dir, const std::string& name, const std::string& path,
                const host::OpenHow& how, host::FileHandle* fd, host::Status* opened) {
    WritingIn& k = g_writingIn;
    if (k.folder != host::kNoFile && (k.path != dir || !Holds(k.deps))) LetFolderGo();
    k.openedInLast = k.last == dir ? k.openedInLast + 1 : 1;
    if (k.openedInLast == 1) k.last = dir;
    if (k.folder == host::kNoFile && k.openedInLast >= kHoldFromFile) {
        if (std::optional<Deps> deps = PathHolds(dir); deps && host::OpenFolder(dir, &k.folder) == 0) {
            k.path = dir;
            k.deps = std::move(*deps);
            WatchNamesOnly(dir, true);
        }
    }
    if (k.folder != host::kNoFile) return host::OpenIn(k.folder, name, how, fd, opened);
    return host::Open(path, how, fd, opened);
}

// Host files get handles from 5 up; none above this one has been handed out since the handle
// table was last reset, so the handles looked through for other handles of a file end here.
size_t g_filesEnd = 5;

// Calls f for every handle of a host file.
template <class F>
void ForEachHostFile(F f) {
    Machine& m = M();
    for (size_t h = 5; h < g_filesEnd && h < m.files.size(); ++h)
        if (m.files[h].used && m.files[h].device < 0) f(m.files[h]);
}

OpenFile* Get(WORD h) {
    Machine& m = M();
    if (h >= m.files.size() || !m.files[h].used) return nullptr;
    return &m.files[h];
}

int FreeHandle() {
    Machine& m = M();
    for (int h = 5; h < m.handleLimit; ++h) {
        if ((size_t)h >= m.files.size()) m.files.resize(h + 1);
        if (m.files[h].used) continue;
        g_filesEnd = std::max(g_filesEnd, (size_t)h + 1);
        return h;
    }
    return -1;
}

host::Access HostAccess(int access) {
    return access == 0 ? host::Access::Read : access == 1 ? host::Access::Write : host::Access::ReadWrite;
}

// Whether the status of an entry itself (links not followed) is one that a write must not go
// through or into: a link (its target is not the machine's to write), a pipe or a socket (no
// file at all).
bool NotAFileToWrite(const HostStatus& ls) {
    return ls.err == 0 && (ls.st.kind == host::Kind::Link || ls.st.kind == host::Kind::Pipe);
}

void DropReadAhead(OpenFile& writer);

// Opens or creates the file a DOS path names. `action` is that of 716Ch: low nibble 0 fail,
// 1 open, 2 truncate an existing file; 0x10 create an absent one. Sets CX to the action
// taken (1 opened, 2 created, 3 truncated) and AX to the handle.
// A write never goes through a link in the last place of the path: an open that truncates
// replaces the link (or a pipe or socket of that name) with a plain file of its own, and an
// open for writing without truncation is refused. Reads follow links as before, and so do
// links to folders on the way to the file.
void OpenPath(DOSREGS& r, const char* path, Names names, int access, WORD action, WORD attrs) {
    int existing = action & 0x0F;
    bool create = (action & 0xF0) == 0x10;
    if (existing > 2 || (action & 0xF0) > 0x10 || (existing == 0 && !create))
        return Fail(r, ERR_INVALID_FUNCTION);
    Resolved res = Resolve(path, names);
    if (res.error) return Fail(r, res.error);
    if (res.last.empty() || res.isDir) return Fail(r, ERR_ACCESS_DENIED);
    if (res.badName) return Fail(r, create ? ERR_PATH_NOT_FOUND : ERR_FILE_NOT_FOUND);
    if (res.trailingSeparator) return Fail(r, ERR_PATH_NOT_FOUND);
    if (res.exists && existing == 0) return Fail(r, ERR_FILE_EXISTS);
    if (!res.exists && !create) return Fail(r, ERR_FILE_NOT_FOUND);
    const bool writes = access != 0 || existing == 2;
    bool replace = false;
    if (res.exists) {
        if (writes && NotAFileToWrite(StatHost(res.host, false))) {
            // Only a truncating open may do away with what is there.
            if (existing != 2) return Fail(r, ERR_ACCESS_DENIED);
            replace = true;
        } else {
            HostStatus hs = StatHost(res.host, true);
            // FIFOs and sockets would block or misbehave as files; DOS has nothing like them.
            if (hs.err == 0 && hs.st.kind != host::Kind::File && hs.st.kind != host::Kind::Device)
                return Fail(r, ERR_ACCESS_DENIED);
        }
    }
    // The handle is taken before the host file is touched, so that a machine out of
    // handles creates nothing.
    int h = FreeHandle();
    if (h < 0) return Fail(r, ERR_TOO_MANY_OPEN_FILES);
    host::OpenHow how;
    how.access = HostAccess(access);
    how.truncate = existing == 2;
    // DOS has no execute bit, nor a file mode: the read-only attribute makes a read-only file.
    how.readOnly = (attrs & ATTR_READONLY) != 0;
    WORD taken;
    if (replace) {
        how.make = host::Make::Replace;
        taken = 3;
    } else if (res.exists) {
        how.make = host::Make::Existing;
        taken = existing == 2 ? 3 : 1;
    } else {
        how.make = host::Make::New;
        taken = 2;
    }
    const bool makes = taken == 2 || replace;
    if (makes) ExpectCreated(res.parentHost, res.hostName);
    // The folder's names change: what the machine keeps of them is read again.
    if (replace) NoteRemoved(res.parentHost, res.hostName);
    host::FileHandle fd = host::kNoFile;
    host::Status opened;
    // A file replaced is made relative to its folder by the host; reads keep to their paths.
    int err = how.make != host::Make::Replace && writes
                  ? OpenToWrite(res.parentHost, res.hostName, res.host, how, &fd, &opened)
                  : host::Open(res.host, how, &fd, &opened);
    if (err) {
        if (makes) Unexpect(res.parentHost, res.hostName);
        return Fail(r, ErrnoToDos(err));
    }
    ForgetHostStats();
    if (makes) NoteCreated(res.parentHost, res.hostName, host::Kind::File);
    OpenFile& f = M().files[h];
    f = OpenFile{};
    f.used = true;
    f.fd = fd;
    f.drive = res.drive;
    f.access = access;
    f.opened = ++g_opens;
    f.made = makes;
    if (opened.kind != host::Kind::Unknown) {
        // The open asked who the file is: that is the handle's file.
        f.identified = true;
        f.volume = opened.volume;
        f.file = opened.file;
    }
    // An open that empties a file changes what other handles of it read.
    if (how.truncate && !makes) DropReadAhead(f);
    r.ax = (WORD)h;
    r.cx = taken;
    Succeed(r);
}

// Writes out what a handle has gathered; false (and gatherError set) when not all of it
// could be written.
bool WriteOut(OpenFile& f) {
    if (f.gathered.empty()) return f.gatherError == 0;
    ++g_hostWrites;
    int64_t n = host::WriteAt(f.fd, f.gathered.data(), f.gathered.size(), f.gatheredAt);
    bool whole = n == (int64_t)f.gathered.size();
    if (!whole) f.gatherError = n < 0 ? errno : ENOSPC;
    f.gathered.clear();
    return whole;
}

// The DOS code for gathered bytes that could not be written.
WORD GatherCode(const OpenFile& f) {
    return f.gatherError == EIO || f.gatherError == ENOSPC ? ERR_WRITE_FAULT : ErrnoToDos(f.gatherError);
}

// A write that finds gathered bytes not written: a full drive reads as nothing written, as
// a short write does; anything else fails with its code.
void FailGathered(DOSREGS& r, const OpenFile& f) {
    if (f.gatherError == ENOSPC) {
        r.ax = 0;
        return Succeed(r);
    }
    Fail(r, GatherCode(f));
}

// Whether a write of `count` bytes may be gathered: the drive's free space, asked again
// whenever what was allowed is spent.
bool MayGather(const OpenFile& f, size_t count) {
    Machine& m = M();
    if (f.drive < 0) return false;
    uint64_t& budget = m.gatherBudget[f.drive];
    if (budget < count) {
        uint64_t free = 0;
        if (!host::FreeBytes(f.fd, &free)) free = 0;
        budget = free > kGatherFloor ? (free - kGatherFloor) / 2 : 0;
        if (budget < count) return false;
    }
    budget -= count;
    return true;
}

void WriteGatheredAtExit() { WriteGathered(); }

void Close(DOSREGS& r) {
    OpenFile* f = Get(r.bx);
    if (!f) return Fail(r, ERR_INVALID_HANDLE);
    WORD failed = 0;
    if (f->device < 0 && !WriteOut(*f)) failed = GatherCode(*f);
    if (f->device < 0) {
        if (f->stamped && f->writtenSinceStamp) {
            // Later writes moved the time again; the time set last is the file's.
            host::SetModified(f->fd, f->mtime);
        }
        host::Close(f->fd);
    }
    if (f->gathered.capacity() >= kGather && g_spareGather.capacity() < kGather) {
        f->gathered.clear();
        g_spareGather.swap(f->gathered);
    }
    *f = OpenFile{};
    // The handle is gone either way; what could not be written is reported here.
    if (failed) return Fail(r, failed);
    Succeed(r);
}

// A read-only file: what the read-ahead holds, else a new piece of the file (or, for a
// large read, the caller's buffer filled directly).
int64_t ReadAhead(OpenFile& f, char* buf, size_t count) {
    size_t done = 0;
    while (done < count) {
        uint64_t at = f.pos + done;
        if (at >= f.aheadAt && at < f.aheadAt + f.aheadSize) {
            size_t from = (size_t)(at - f.aheadAt);
            size_t n = std::min(count - done, f.aheadSize - from);
            std::memcpy(buf + done, f.ahead.get() + from, n);
            done += n;
            continue;
        }
        if (count - done >= kReadDirect) {
            int64_t n = host::ReadAt(f.fd, buf + done, count - done, at);
            if (n < 0) return done ? (int64_t)done : -1;
            done += (size_t)n;
            break;
        }
        if (!f.ahead) f.ahead.reset(new (std::nothrow) char[kReadAhead]);
        if (!f.ahead) return done ? (int64_t)done : -1;
        int64_t n = host::ReadAt(f.fd, f.ahead.get(), kReadAhead, at);
        f.aheadSize = n < 0 ? 0 : (size_t)n;
        f.aheadAt = at;
        if (n < 0) return done ? (int64_t)done : -1;
        if (n == 0) break;  // the end of the file
    }
    return (int64_t)done;
}

void Identify(OpenFile& f) {
    if (f.identified) return;
    f.identified = true;
    host::Status st;
    if (host::StatusOf(f.fd, &st) == 0) {
        f.volume = st.volume;
        f.file = st.file;
    }
}

// Whether two handles of host files share one file.
bool SameFile(OpenFile& a, OpenFile& b) {
    if (&a == &b) return true;
    // A file that an open made is not one that a handle opened before it (and open since)
    // holds: the host made it anew.
    if ((a.made && b.opened < a.opened) || (b.made && a.opened < b.opened)) return false;
    Identify(a);
    Identify(b);
    return a.volume == b.volume && a.file == b.file;
}

// A write through one handle makes what other handles of the same file read ahead stale.
void DropReadAhead(OpenFile& writer) {
    ForEachHostFile([&](OpenFile& o) {
        if (&o != &writer && o.aheadSize && SameFile(o, writer)) {
            o.ahead.reset();
            o.aheadSize = 0;
        }
    });
}

void Read(DOSREGS& r) {
    OpenFile* f = Get(r.bx);
    if (!f) return Fail(r, ERR_INVALID_HANDLE);
    if (f->access == 1) return Fail(r, ERR_ACCESS_DENIED);
    Machine& m = M();
    if (m.failReadIn > 0 && --m.failReadIn == 0) return Fail(r, ERR_READ_FAULT);
    WORD count = r.cx, done = 0;
    if (f->device == 3 || f->device == 4 || count == 0) {
        r.ax = 0;
        return Succeed(r);
    }
    char* buf = Ptr(r.ds, r.dx);
    if (f->device < 0) {
        // Gathered writes of the same file are read back from the host.
        if (g_gathering) {
            ForEachHostFile([&](OpenFile& o) {
                if (!o.gathered.empty() && SameFile(o, *f)) WriteOut(o);
            });
        }
        int64_t n = f->access == 0 ? ReadAhead(*f, buf, count) : host::ReadAt(f->fd, buf, count, f->pos);
        if (n < 0) return Fail(r, errno == EIO ? ERR_READ_FAULT : ErrnoToDos(errno));
        f->pos += (uint64_t)n;
        r.ax = (WORD)n;
        return Succeed(r);
    }
    // A device gives what it has.
    int64_t n = host::ReadStandard(buf, count);
    if (n < 0) return Fail(r, errno == EIO ? ERR_READ_FAULT : ErrnoToDos(errno));
    done = (WORD)n;
    r.ax = done;
    Succeed(r);
}

void Write(DOSREGS& r) {
    OpenFile* f = Get(r.bx);
    if (!f) return Fail(r, ERR_INVALID_HANDLE);
    if (f->access == 0) return Fail(r, ERR_ACCESS_DENIED);
    WORD count = r.cx;
    if (f->device >= 0) {
        if (f->device <= 2 && count) {
            host::WriteStandard(f->device == 0 ? 1 : (int)f->fd, Ptr(r.ds, r.dx), count);
        }
        r.ax = count;
        return Succeed(r);
    }
    // Bytes gathered earlier could not be written: nothing more is.
    if (f->gatherError) return FailGathered(r, *f);
    if (count == 0) {
        // A write of nothing sets the file's length to the current position.
        if (!WriteOut(*f)) return Fail(r, GatherCode(*f));
        if (int err = host::Truncate(f->fd, f->pos)) return Fail(r, ErrnoToDos(err));
        f->writtenSinceStamp = true;
        DropReadAhead(*f);
        r.ax = 0;
        return Succeed(r);
    }
    Machine& m = M();
    WORD allowed = count;
    if (f->drive >= 0 && m.fullSet[f->drive]) {
        uint64_t left =
            m.fullAfter[f->drive] > m.written[f->drive] ? m.fullAfter[f->drive] - m.written[f->drive] : 0;
        allowed = (WORD)std::min<uint64_t>(count, left);
    }
    const char* buf = Ptr(r.ds, r.dx);
    WORD done = 0;
    bool follows = f->gathered.empty() || f->gatheredAt + f->gathered.size() == f->pos;
    if (follows && !f->gathered.empty() && f->gathered.size() + allowed > kGather) {
        // A full gathering goes out, and this write starts the next one: a file written in
        // pieces goes to the host one whole gathering at a time.
        if (!WriteOut(*f)) return FailGathered(r, *f);
    }
    if (follows && f->gathered.size() + allowed <= kGather && MayGather(*f, allowed)) {
        if (f->gathered.empty()) {
            if (f->gathered.capacity() < kGather) {
                f->gathered.swap(g_spareGather);
                f->gathered.reserve(kGather);
            }
            f->gatheredAt = f->pos;
        }
        f->gathered.insert(f->gathered.end(), buf, buf + allowed);
        g_gathering = true;
        done = allowed;
        if (!g_exitHook) {
            g_exitHook = true;
            std::atexit(WriteGatheredAtExit);
        }
    } else {
        if (!WriteOut(*f)) return FailGathered(r, *f);
        ++g_hostWrites;
        int64_t n = host::WriteAt(f->fd, buf, allowed, f->pos);
        if (n < 0) return Fail(r, errno == EIO ? ERR_WRITE_FAULT : ErrnoToDos(errno));
        done = (WORD)n;
    }
    if (f->drive >= 0) m.written[f->drive] += done;
    f->pos += done;
    if (done) {
        f->writtenSinceStamp = true;
        DropReadAhead(*f);
    }
    r.ax = done;
    Succeed(r);
}

void Seek(DOSREGS& r) {
    BYTE origin = LOBYTE(r.ax);
    if (origin > 2) return Fail(r, ERR_INVALID_FUNCTION);
    OpenFile* f = Get(r.bx);
    if (!f) return Fail(r, ERR_INVALID_HANDLE);
    if (f->device >= 0) {
        r.ax = r.dx = 0;
        return Succeed(r);
    }
    DWORD raw = ((DWORD)r.cx << 16) | r.dx;
    int64_t base = 0, target;
    if (origin == 0) {
        target = raw;  // from the start the offset is unsigned
    } else {
        if (origin == 1) {
            base = (int64_t)f->pos;
        } else {
            if (!WriteOut(*f)) return Fail(r, GatherCode(*f));
            host::Status st;
            if (int err = host::StatusOf(f->fd, &st)) return Fail(r, ErrnoToDos(err));
            base = (int64_t)st.size;
        }
        target = base + (int32_t)raw;
    }
    // Positions are 32-bit: none before the start nor beyond 4 GiB.
    if (target < 0 || target > 0xFFFFFFFFLL) return Fail(r, ERR_NEGATIVE_SEEK);
    f->pos = (uint64_t)target;
    r.ax = LOWORD((DWORD)target);
    r.dx = HIWORD((DWORD)target);
    Succeed(r);
}

void DateTime(DOSREGS& r) {
    BYTE sub = LOBYTE(r.ax);
    if (sub > 1) return Fail(r, ERR_INVALID_FUNCTION);
    OpenFile* f = Get(r.bx);
    if (!f) return Fail(r, ERR_INVALID_HANDLE);
    if (sub == 0) {
        host::Status st;
        if (f->device >= 0 || host::StatusOf(f->fd, &st) != 0) {
            ToDosDateTime(time(nullptr), &r.dx, &r.cx);
        } else {
            ToDosDateTime((time_t)st.modified.sec, &r.dx, &r.cx);
        }
        return Succeed(r);
    }
    if (f->device >= 0) return Succeed(r);
    if (f->gatherError) return Fail(r, GatherCode(*f));  // the file is not what was written
    time_t t = FromDosDateTime(r.dx, r.cx);
    if (t == (time_t)-1) return Fail(r, ERR_INVALID_FUNCTION);
    const host::Time stamp{(int64_t)t, 0};
    if (int err = host::SetModified(f->fd, stamp)) return Fail(r, ErrnoToDos(err));
    f->stamped = true;
    f->writtenSinceStamp = false;
    f->mtime = stamp;
    Succeed(r);
}

}  // namespace

bool HeldFolderStatus(const std::string& hostDir, HostStatus* out) {
    const WritingIn& k = g_writingIn;
    if (k.folder == host::kNoFile || k.path != hostDir || !Holds(k.deps)) return false;
    out->err = host::StatusOf(k.folder, &out->st);
    return out->err == 0;
}

void ToDosDateTime(time_t t, WORD* date, WORD* time) {
    struct tm tm;
    long offset;
    if (!host::LocalTime(t, &tm, &offset)) tm = {};
    if (tm.tm_year < 80) {  // before 1980 DOS has no date: its first day
        *date = (1 << 5) | 1;
        *time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        tm.tm_year = 207, tm.tm_mon = 11, tm.tm_mday = 31;
        tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 58;
    }
    *date = (WORD)(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = (WORD)((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (month 1-12).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

time_t Convert(WORD date, WORD time, long* offset);

long OffsetAt(time_t t) {
    struct tm tm;
    long offset;
    return host::LocalTime(t, &tm, &offset) ? offset : LONG_MIN;
}

// The offset from UTC of the local time `tm` that is the moment t.
long OffsetOf(const struct tm& tm, time_t t) {
    return (long)(DaysFromCivil(tm.tm_year + 1900, (unsigned)tm.tm_mon + 1, (unsigned)tm.tm_mday) * 86400 +
                  tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - (int64_t)t);
}

}  // namespace

struct tm DosFields(WORD date, WORD time) {
    struct tm tm {};
    tm.tm_year = ((date >> 9) & 0x7F) + 80;
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;  // the zone's rules decide
    return tm;
}

// mktime reads the time zone again on every call (a stat of its file), and an extractor
// stamps every file it writes. The offset from UTC that the last conversion found is tried
// first: its answer stands when it gives back exactly the local time asked for and the
// offset is the same two hours before and after, so that this local time is neither skipped
// nor repeated there and mktime has no other answer. Anything else goes to mktime.
//
// An extractor stamps many files with the same DOS time (they were packed within seconds),
// so the last answer is kept with the zone it was found in (what tzset left: the zone's names
// and offsets) and given again for the same date and time in that zone; it is the answer
// the conversion gave, ambiguous or not, so nothing is decided anew.
time_t FromDosDateTime(WORD date, WORD time) {
    static long lastOffset = LONG_MIN;
    static struct {
        bool valid = false;
        WORD date = 0, time = 0;
        const char* names[2] = {};
        long zone = 0;
        int daylight = 0;
        time_t t = 0;
    } last;
    const host::Zone zone = host::CurrentZone();
    if (last.valid && last.date == date && last.time == time && last.names[0] == zone.names[0] &&
        last.names[1] == zone.names[1] && last.zone == zone.offset && last.daylight == zone.daylight)
        return last.t;
    const time_t t = Convert(date, time, &lastOffset);
    if (t != (time_t)-1) {
        last.valid = true;
        last.date = date;
        last.time = time;
        const host::Zone now = host::CurrentZone();  // as the conversion left it
        last.names[0] = now.names[0];
        last.names[1] = now.names[1];
        last.zone = now.offset;
        last.daylight = now.daylight;
        last.t = t;
    }
    return t;
}

namespace {

time_t Convert(WORD date, WORD time, long* offset) {
    long& lastOffset = *offset;
    struct tm tm = DosFields(date, time);
    if (lastOffset != LONG_MIN && tm.tm_mon >= 0 && tm.tm_mon < 12) {
        const time_t t =
            (time_t)(DaysFromCivil(tm.tm_year + 1900, (unsigned)tm.tm_mon + 1, (unsigned)tm.tm_mday) * 86400 +
                     tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - lastOffset);
        struct tm back;
        long backOffset;
        if (host::LocalTime(t, &back, &backOffset) && backOffset == lastOffset &&
            back.tm_year == tm.tm_year && back.tm_mon == tm.tm_mon && back.tm_mday == tm.tm_mday &&
            back.tm_hour == tm.tm_hour && back.tm_min == tm.tm_min && back.tm_sec == tm.tm_sec &&
            OffsetAt(t - 7200) == lastOffset && OffsetAt(t + 7200) == lastOffset)
            return t;
    }
    const time_t t = mktime(&tm);
    if (t != (time_t)-1) lastOffset = OffsetOf(tm, t);
    return t;
}

}  // namespace

uint64_t HostWrites() { return g_hostWrites; }

void WriteGathered() {
    if (!g_gathering) return;
    ForEachHostFile([](OpenFile& f) { WriteOut(f); });
    g_gathering = false;  // written out or failed: nothing is gathered any more
}

void CloseAllFiles() {
    LetFolderGo();
    g_writingIn.last.clear();
    g_writingIn.openedInLast = 0;
    Machine& m = M();
    for (OpenFile& f : m.files)
        if (f.used && f.device < 0) {
            WriteOut(f);
            host::Close(f.fd);
        }
    m.files.clear();
    m.files.resize((size_t)std::max(m.handleLimit, 5));
    g_filesEnd = 5;
    for (int h = 0; h < 5; ++h) {
        m.files[h].used = true;
        m.files[h].device = h;
        m.files[h].fd = h <= 2 ? h : -1;
        m.files[h].access = h == 0 ? 0 : h <= 2 ? 1 : 2;
    }
    m.files[0].access = 2;  // the console reads and writes
}

namespace {

// The end of the program (4Ch): what is gathered goes to its files and the C library's
// streams are flushed, then the process ends without the destructors of the machine's
// caches and the heap's tables, which would only give back memory, one block at a time (in a
// short run as much work as a tenth of the whole start-up). What has to be done at the end
// however the program ends (the terminal put back) is registered with at_quick_exit as well.
// Under the address sanitizer the destructors run, so that its leak check at exit still
// sees everything; on Windows the process ends as before.
[[noreturn]] void EndProgram(int code) {
    WriteGathered();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
    std::exit(code);
#else
    std::quick_exit(code);
#endif
}

}  // namespace

bool HandleFunction(DOSREGS& r) {
    switch (HIBYTE(r.ax)) {
        case 0x3C: OpenPath(r, Ptr(r.ds, r.dx), Names::Classic, 2, 0x12, r.cx); return true;
        case 0x3D: {
            int access = LOBYTE(r.ax) & 0x07;
            if (access > 2) {
                Fail(r, ERR_INVALID_ACCESS);
            } else {
                OpenPath(r, Ptr(r.ds, r.dx), Names::Classic, access, 0x01, 0);
            }
            return true;
        }
        case 0x3E: Close(r); return true;
        case 0x3F: Read(r); return true;
        case 0x40: Write(r); return true;
        case 0x42: Seek(r); return true;
        case 0x57: DateTime(r); return true;
        case 0x4C: EndProgram(LOBYTE(r.ax));
        case 0x71:
            if (r.ax == 0x716C) {
                int access = r.bx & 0x07;
                if (access > 2) {
                    Fail(r, ERR_INVALID_ACCESS);
                } else {
                    OpenPath(r, Ptr(r.ds, r.si), Names::Long, access, r.dx, r.cx);
                }
                return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace w16::dos
