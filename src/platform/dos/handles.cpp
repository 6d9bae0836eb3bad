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
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/dos/dos_internal.h"

namespace w16::dos {
namespace {

constexpr size_t kReadAhead = 64 * 1024;  // the piece a read-only file is read in
constexpr size_t kGather = 64 * 1024;     // the most a handle gathers of its writes
// Writes are gathered only while the drive has room to spare, so that a drive that fills
// up still says so at the write that does not fit: the free space is asked again after at
// most half of it has been gathered, and below this much nothing is gathered.
constexpr uint64_t kGatherFloor = 32ull << 20;

bool g_exitHook = false;  // what is gathered is written out when the process ends
uint64_t g_opens = 0;     // hands out OpenFile::opened
// Whether any handle may hold gathered bytes: most calls write out what is gathered first,
// and have no handles to look through after the last file was written out.
bool g_gathering = false;
// The gathering buffer of the handle closed last, kept for the next handle that gathers:
// a file is written per handle, and a buffer this large costs the heap a consolidation of
// its free chunks each time it is given back.
std::vector<char> g_spareGather;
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

int HostAccess(int access) { return access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR; }

// Replaces the entry `name` of folder `dirFd` (a link, a pipe or a socket) with a new plain
// file opened with `flags`: the old entry is removed and the file made anew, relative to the
// folder's descriptor and never following a link, so that whatever the entry led to is not
// opened for writing. An entry planted again between the two steps is removed again, a few
// times; then the open fails with EEXIST. The descriptor, or -1 with errno set.
int ReplaceEntry(int dirFd, const char* name, int flags, mode_t mode) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) return -1;
        int fd = openat(dirFd, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether an lstat result is an entry that a write must not go through or into: a link
// (its target is not the machine's to write), a pipe or a socket (no file at all).
bool NotAFileToWrite(const HostStatus& ls) {
    return ls.err == 0 && (S_ISLNK(ls.st.st_mode) || S_ISFIFO(ls.st.st_mode) || S_ISSOCK(ls.st.st_mode));
}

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
            if (hs.err == 0 && !S_ISREG(hs.st.st_mode) && !S_ISCHR(hs.st.st_mode))
                return Fail(r, ERR_ACCESS_DENIED);
        }
    }
    // The handle is taken before the host file is touched, so that a machine out of
    // handles creates nothing.
    int h = FreeHandle();
    if (h < 0) return Fail(r, ERR_TOO_MANY_OPEN_FILES);
    int flags = HostAccess(access) | O_CLOEXEC | O_NOCTTY;
    WORD taken;
    if (replace) {
        taken = 3;
    } else if (res.exists) {
        // Not through a link that took the file's place since it was looked at, and not
        // stuck on a pipe that did: both are checked once the file is open.
        if (writes) flags |= O_NOFOLLOW | O_NONBLOCK;
        if (existing == 2) flags |= O_TRUNC;
        taken = existing == 2 ? 3 : 1;
    } else {
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
        taken = 2;
    }
    // DOS has no execute bit: a new file gets none; the read-only attribute makes it 0444.
    const mode_t mode = (attrs & ATTR_READONLY) ? 0444 : 0666;
    const bool makes = taken == 2 || replace;
    if (makes) ExpectCreated(res.parentHost, res.hostName);
    int fd = -1;
    if (replace) {
        int dirFd = open(res.parentHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            // The folder's names change: what the machine keeps of them is read again.
            NoteRemoved(res.parentHost, res.hostName);
            fd = ReplaceEntry(dirFd, res.hostName.c_str(), flags, mode);
            int err = errno;
            close(dirFd);
            errno = err;
        }
    } else {
        fd = open(res.host.c_str(), flags, mode);
        if (fd >= 0 && res.exists && writes) {
            struct stat st;
            if (fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
                close(fd);
                fd = -1;
                errno = EACCES;
            } else {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            }
        } else if (fd < 0 && errno == ELOOP && res.exists && writes) {
            errno = EACCES;  // a link put there meanwhile: refused like one found there
        }
    }
    if (fd < 0) {
        int err = errno;
        if (makes) Unexpect(res.parentHost, res.hostName);
        return Fail(r, ErrnoToDos(err));
    }
    ForgetHostStats();
    if (makes) NoteCreated(res.parentHost, res.hostName, DT_REG);
    OpenFile& f = M().files[h];
    f = OpenFile{};
    f.used = true;
    f.fd = fd;
    f.drive = res.drive;
    f.access = access;
    f.opened = ++g_opens;
    f.made = makes;
    r.ax = (WORD)h;
    r.cx = taken;
    Succeed(r);
}

// Moves count bytes between a buffer and a host file at an offset with pread or pwrite,
// going on after a partial transfer; the bytes moved (fewer at the end of the file or, for
// a write, when the disk is full), or -1 with errno set when nothing could be moved.
template <typename Buf, typename Call>
ssize_t TransferAt(Call call, int fd, Buf* buf, size_t count, uint64_t at) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = call(fd, buf + done, count - done, (off_t)(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) break;  // a full disk: the short count says so
        if (n < 0) {
            if (done) break;
            return -1;
        }
        if (n == 0) break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

ssize_t WriteAt(int fd, const char* buf, size_t count, uint64_t at) {
    return TransferAt(pwrite, fd, buf, count, at);
}

ssize_t ReadAt(int fd, char* buf, size_t count, uint64_t at) { return TransferAt(pread, fd, buf, count, at); }

// Writes out what a handle has gathered; false (and gatherError set) when not all of it
// could be written.
bool WriteOut(OpenFile& f) {
    if (f.gathered.empty()) return f.gatherError == 0;
    ssize_t n = WriteAt(f.fd, f.gathered.data(), f.gathered.size(), f.gatheredAt);
    bool whole = n == (ssize_t)f.gathered.size();
    if (!whole) f.gatherError = n < 0 ? errno : ENOSPC;
    f.gathered.clear();
    return whole;
}

// The DOS code for gathered bytes that could not be written.
WORD GatherCode(const OpenFile& f) {
    return f.gatherError == EIO || f.gatherError == ENOSPC ? ERR_WRITE_FAULT : ErrnoToDos(f.gatherError);
}

// Whether a write of `count` bytes may be gathered: the drive's free space, asked again
// whenever what was allowed is spent.
bool MayGather(const OpenFile& f, size_t count) {
    Machine& m = M();
    if (f.drive < 0) return false;
    uint64_t& budget = m.gatherBudget[f.drive];
    if (budget < count) {
        struct statvfs vfs;
        uint64_t free = fstatvfs(f.fd, &vfs) == 0 ? (uint64_t)vfs.f_bavail * vfs.f_frsize : 0;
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
            timespec times[2] = {{0, UTIME_OMIT}, f->mtime};
            futimens(f->fd, times);
        }
        close(f->fd);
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
ssize_t ReadAhead(OpenFile& f, char* buf, size_t count) {
    size_t done = 0;
    while (done < count) {
        uint64_t at = f.pos + done;
        if (at >= f.aheadAt && at < f.aheadAt + f.ahead.size()) {
            size_t from = (size_t)(at - f.aheadAt);
            size_t n = std::min(count - done, f.ahead.size() - from);
            std::memcpy(buf + done, f.ahead.data() + from, n);
            done += n;
            continue;
        }
        if (count - done >= kReadAhead) {
            ssize_t n = ReadAt(f.fd, buf + done, count - done, at);
            if (n < 0) return done ? (ssize_t)done : -1;
            done += (size_t)n;
            break;
        }
        f.ahead.resize(kReadAhead);
        ssize_t n = ReadAt(f.fd, f.ahead.data(), kReadAhead, at);
        f.ahead.resize(n < 0 ? 0 : (size_t)n);
        f.aheadAt = at;
        if (n < 0) return done ? (ssize_t)done : -1;
        if (n == 0) break;  // the end of the file
    }
    return (ssize_t)done;
}

void Identify(OpenFile& f) {
    if (f.identified) return;
    f.identified = true;
    struct stat st;
    if (fstat(f.fd, &st) == 0) {
        f.dev = st.st_dev;
        f.ino = st.st_ino;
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
    return a.dev == b.dev && a.ino == b.ino;
}

// A write through one handle makes what other handles of the same file read ahead stale.
void DropReadAhead(OpenFile& writer) {
    ForEachHostFile([&](OpenFile& o) {
        if (&o != &writer && !o.ahead.empty() && SameFile(o, writer)) {
            o.ahead.clear();
            o.ahead.shrink_to_fit();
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
        ForEachHostFile([&](OpenFile& o) {
            if (!o.gathered.empty() && SameFile(o, *f)) WriteOut(o);
        });
        ssize_t n = f->access == 0 ? ReadAhead(*f, buf, count) : ReadAt(f->fd, buf, count, f->pos);
        if (n < 0) return Fail(r, errno == EIO ? ERR_READ_FAULT : ErrnoToDos(errno));
        f->pos += (uint64_t)n;
        r.ax = (WORD)n;
        return Succeed(r);
    }
    while (done < count) {
        ssize_t n = read(f->fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done) break;
            return Fail(r, errno == EIO ? ERR_READ_FAULT : ErrnoToDos(errno));
        }
        if (n == 0) break;
        done = (WORD)(done + n);
        break;  // a device gives what it has
    }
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
            int fd = f->device == 0 ? 1 : f->fd;
            const char* buf = Ptr(r.ds, r.dx);
            for (WORD done = 0; done < count;) {
                ssize_t n = write(fd, buf + done, count - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done = (WORD)(done + n);
            }
        }
        r.ax = count;
        return Succeed(r);
    }
    if (f->gatherError) {
        // Bytes gathered earlier could not be written: nothing more is.
        if (f->gatherError == ENOSPC) {
            r.ax = 0;
            return Succeed(r);
        }
        return Fail(r, GatherCode(*f));
    }
    if (count == 0) {
        // A write of nothing sets the file's length to the current position.
        if (!WriteOut(*f)) return Fail(r, GatherCode(*f));
        if (ftruncate(f->fd, (off_t)f->pos) != 0) return Fail(r, ErrnoToDos(errno));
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
        if (!WriteOut(*f)) {
            if (f->gatherError == ENOSPC) {
                r.ax = 0;
                return Succeed(r);
            }
            return Fail(r, GatherCode(*f));
        }
        ssize_t n = WriteAt(f->fd, buf, allowed, f->pos);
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
            struct stat st;
            if (!WriteOut(*f)) return Fail(r, GatherCode(*f));
            base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
        }
        if (base < 0) return Fail(r, ErrnoToDos(errno));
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
        struct stat st;
        if (f->device >= 0 || fstat(f->fd, &st) != 0) {
            ToDosDateTime(time(nullptr), &r.dx, &r.cx);
        } else {
            ToDosDateTime(st.st_mtime, &r.dx, &r.cx);
        }
        return Succeed(r);
    }
    if (f->device >= 0) return Succeed(r);
    if (f->gatherError) return Fail(r, GatherCode(*f));  // the file is not what was written
    time_t t = FromDosDateTime(r.dx, r.cx);
    if (t == (time_t)-1) return Fail(r, ERR_INVALID_FUNCTION);
    timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    if (futimens(f->fd, times) != 0) return Fail(r, ErrnoToDos(errno));
    f->stamped = true;
    f->writtenSinceStamp = false;
    f->mtime = times[1];
    Succeed(r);
}

}  // namespace

void ToDosDateTime(time_t t, WORD* date, WORD* time) {
    struct tm tm;
    localtime_r(&t, &tm);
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
    return localtime_r(&t, &tm) ? tm.tm_gmtoff : LONG_MIN;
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
    if (last.valid && last.date == date && last.time == time && last.names[0] == tzname[0] &&
        last.names[1] == tzname[1] && last.zone == ::timezone && last.daylight == ::daylight)
        return last.t;
    const time_t t = Convert(date, time, &lastOffset);
    if (t != (time_t)-1) {
        last.valid = true;
        last.date = date;
        last.time = time;
        last.names[0] = tzname[0];
        last.names[1] = tzname[1];
        last.zone = ::timezone;
        last.daylight = ::daylight;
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
        if (localtime_r(&t, &back) && back.tm_gmtoff == lastOffset && back.tm_year == tm.tm_year &&
            back.tm_mon == tm.tm_mon && back.tm_mday == tm.tm_mday && back.tm_hour == tm.tm_hour &&
            back.tm_min == tm.tm_min && back.tm_sec == tm.tm_sec && OffsetAt(t - 7200) == lastOffset &&
            OffsetAt(t + 7200) == lastOffset)
            return t;
    }
    const time_t t = mktime(&tm);
    if (t != (time_t)-1) lastOffset = tm.tm_gmtoff;
    return t;
}

}  // namespace

void WriteGathered() {
    if (!g_gathering) return;
    ForEachHostFile([](OpenFile& f) { WriteOut(f); });
    g_gathering = false;  // written out or failed: nothing is gathered any more
}

void CloseAllFiles() {
    Machine& m = M();
    for (OpenFile& f : m.files)
        if (f.used && f.device < 0) {
            WriteOut(f);
            close(f.fd);
        }
    m.files.assign(std::max(m.handleLimit, 5), OpenFile{});
    g_filesEnd = 5;
    for (int h = 0; h < 5; ++h) {
        m.files[h].used = true;
        m.files[h].device = h;
        m.files[h].fd = h <= 2 ? h : -1;
        m.files[h].access = h == 0 ? 0 : h <= 2 ? 1 : 2;
    }
    m.files[0].access = 2;  // the console reads and writes
}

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
        case 0x4C: std::fflush(nullptr); std::exit(LOBYTE(r.ax));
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
