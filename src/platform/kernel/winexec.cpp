// WinExec: start a host program from a Windows command line.
// The command line is split at its first blank into the program and its arguments. The
// program is a DOS path; a bare name is looked for in the running program's folder, then
// in the DOS machine's current folder, then along PATH, and ".EXE" is tried when the name
// has no extension. Arguments are split at blanks (double quotes group), and those that
// are DOS paths on a mapped drive are handed over as host paths. The child starts in the
// DOS machine's current folder with no standard input and no controlling terminal; it is
// detached by a double fork so that no zombie stays behind. When a driver lends its
// terminal (the console), the program instead runs in the foreground with the terminal as
// its standard input and output, and WinExec waits for it: Ctrl+C and Ctrl+Z then reach
// the program, and the caller, which ignores Ctrl+C meanwhile, goes on once it has ended.
// No shell ever sees the line.
// Files the DOS machine creates carry no execute bit, so a file without one whose first
// line starts with "#!" is run through the interpreter named there.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel_config.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/machine.h"
#include "platform/win16.h"

namespace {

// The platform's error codes for a program that cannot be started.
constexpr UINT kOutOfMemory = 8;
constexpr UINT kFileNotFound = 2;
constexpr UINT kPathNotFound = 3;
constexpr UINT kAccessDenied = 5;
constexpr UINT kBadFormat = 11;

bool IsRegularFile(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HostFolderOf(const std::string& hostPath) {
    size_t cut = hostPath.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : hostPath.substr(0, cut);
}

// Words of a command tail: blanks separate, double quotes group (and are dropped).
std::vector<std::string> SplitWords(const std::string& s) {
    std::vector<std::string> words;
    std::string w;
    bool inWord = false, quoted = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(w);
            w.clear();
            inWord = false;
        } else {
            w += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(w);
    return words;
}

bool IsDrivePath(const std::string& w) {
    return w.size() >= 2 && w[1] == ':' && ((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'));
}

// A file NAME (OEM) in a host folder: through the drive map when the folder is on a
// drive, else exact and then without case. The folder goes by its long DOS form: a short
// alias is numbered among the names beside it, and another name coming or going there
// between the two conversions would make it lead to a different folder.
std::string FindIn(const std::string& hostDir, const std::string& name) {
    std::string dos = w16::HostToDosPath(hostDir, true);
    if (!dos.empty()) {
        if (dos.back() != '\\') dos += '\\';
        std::string h = w16::DosToHostPath((dos + name).c_str());
        return IsRegularFile(h) ? h : "";
    }
    std::string exact = hostDir + "/" + name;
    if (IsRegularFile(exact)) return exact;
    DIR* d = opendir(hostDir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d)) {
        if (lstrcmpi(e->d_name, name.c_str()) == 0 && IsRegularFile(hostDir + "/" + e->d_name)) {
            found = hostDir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// PATH as the environment holds it: host folders separated by ':', or DOS folders
// separated by ';'.
std::vector<std::string> PathFolders() {
    std::string value;
    for (const std::string& v : w16::kernel::BaseEnvironment())
        if (v.compare(0, 5, "PATH=") == 0) {
            value = v.substr(5);
            break;
        }
    std::vector<std::string> dirs;
    bool dosList = value.find(';') != std::string::npos || value.find('\\') != std::string::npos;
    char sep = dosList ? ';' : ':';
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t end = value.find(sep, pos);
        if (end == std::string::npos) end = value.size();
        std::string item = value.substr(pos, end - pos);
        if (!item.empty()) dirs.push_back(dosList ? w16::DosToHostPath(item.c_str()) : item);
        pos = end + 1;
    }
    return dirs;
}

// The host file of the program word (OEM), or "" with the error code in err.
std::string ResolveProgram(const std::string& prog, UINT& err) {
    std::vector<std::string> names{prog};
    if (w16::kernel::FileNamePart(prog).find('.') == std::string::npos) names.push_back(prog + ".EXE");
    err = kFileNotFound;
    if (prog.find_first_of("\\/:") != std::string::npos) {
        for (const std::string& n : names) {
            std::string h = w16::DosToHostPath(n.c_str());
            if (IsRegularFile(h)) return h;
            if (IsFolder(h)) err = kAccessDenied;
        }
        if (err == kAccessDenied) return "";
        size_t cut = prog.find_last_of("\\/:");
        std::string folder = prog.substr(0, cut + 1);
        if (folder.size() > 1 && folder.back() != ':') folder.pop_back();  // "C:\X\" -> "C:\X"
        if (folder.size() == 2 && folder[1] == ':') folder += '.';         // "C:" -> "C:."
        if (!IsFolder(w16::DosToHostPath(folder.c_str()))) err = kPathNotFound;
        return "";
    }
    std::vector<std::string> dirs{HostFolderOf(w16::kernel::ProgramHostPath()), w16::CurrentHostFolder()};
    for (const std::string& d : PathFolders()) dirs.push_back(d);
    for (const std::string& d : dirs) {
        if (d.empty()) continue;
        for (const std::string& n : names) {
            std::string h = FindIn(d, n);
            if (!h.empty()) return h;
        }
    }
    return "";
}

// The interpreter line of a script ("#!/bin/sh -e": "/bin/sh" and "-e"), or false when
// the file does not start with "#!".
bool ReadInterpreter(const std::string& host, std::vector<std::string>& out, UINT& err) {
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) {
        err = errno == EACCES ? kAccessDenied : kFileNotFound;
        return false;
    }
    char line[256] = {};
    bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    err = kBadFormat;
    if (!ok || line[0] != '#' || line[1] != '!') return false;
    std::string rest = line + 2;
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    size_t a = rest.find_first_not_of(" \t");
    if (a == std::string::npos) return false;
    size_t b = rest.find_first_of(" \t", a);
    out.push_back(rest.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b != std::string::npos) {
        size_t c = rest.find_first_not_of(" \t", b);
        size_t d = rest.find_last_not_of(" \t");
        if (c != std::string::npos)
            out.push_back(rest.substr(c, d - c + 1));  // one argument, as the kernel does
    }
    return true;
}

UINT FromErrno(int e) {
    switch (e) {
        case ENOENT: return kFileNotFound;
        case ENOTDIR: return kPathNotFound;
        case EACCES:
        case EPERM: return kAccessDenied;
        case ENOMEM:
        case EAGAIN:
        case E2BIG: return kOutOfMemory;
        default: return kBadFormat;
    }
}

bool (*g_lend)() = nullptr;
void (*g_takeBack)() = nullptr;

int AboveStdio(int fd) {
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Reads the child's report: the errno of a failed start, or end of file once it runs.
UINT StartReport(int fd) {
    int e = 0;
    ssize_t n;
    while ((n = read(fd, &e, sizeof e)) < 0 && errno == EINTR) {}
    close(fd);
    return n == (ssize_t)sizeof e ? FromErrno(e) : 0;
}

// Ctrl+C and Ctrl+\ ignored while a program has the terminal, as a shell does.
struct IgnoreInterrupts {
    struct sigaction oldInt {
    }, oldQuit{};
    IgnoreInterrupts() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &oldInt);
        sigaction(SIGQUIT, &ign, &oldQuit);
    }
    ~IgnoreInterrupts() {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
    }
};

// Runs the program in the foreground on the terminal and waits for it to end; 0 when it
// ran, else the platform's error code. Its exit status is not looked at.
UINT RunInForeground(const std::string& path, char* const* args, char* const* envp, const char* dir,
                     int fds[2]) {
    IgnoreInterrupts quiet;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return kOutOfMemory;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGINT, &dfl, nullptr);
        sigaction(SIGQUIT, &dfl, nullptr);
        int w = fds[1];
        int e = 0;
        if (dir && chdir(dir) != 0) {
            e = ENOTDIR;
            (void)!write(w, &e, sizeof e);
            _exit(127);
        }
        if (w != 3) {
            dup2(w, 3);
            w = 3;
        }
        fcntl(w, F_SETFD, FD_CLOEXEC);
        close_range(4, ~0U, 0);
        execve(path.c_str(), args, envp);
        e = errno;
        (void)!write(w, &e, sizeof e);
        _exit(127);
    }
    close(fds[1]);
    UINT err = StartReport(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return err;
}

// Starts the program, detached or (with the terminal lent) in the foreground; 0 when it
// runs, else the platform's error code.
UINT Spawn(const std::string& path, const std::vector<std::string>& argv, const std::string& folder) {
    std::vector<std::string> env = w16::kernel::BaseEnvironment();
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return kOutOfMemory;
    fds[0] = AboveStdio(fds[0]);
    fds[1] = AboveStdio(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return kOutOfMemory;
    }
    const char* dir = folder.empty() ? nullptr : folder.c_str();
    if (g_lend && g_lend()) {
        UINT err = RunInForeground(path, args.data(), envp.data(), dir, fds);
        if (g_takeBack) g_takeBack();
        return err;
    }
    pid_t first = fork();
    if (first < 0) {
        close(fds[0]);
        close(fds[1]);
        return kOutOfMemory;
    }
    if (first == 0) {
        // Only async-signal-safe calls from here on.
        int w = fds[1];
        pid_t second = fork();
        if (second != 0) {
            if (second < 0) {
                int e = errno;
                (void)!write(w, &e, sizeof e);
            }
            _exit(0);
        }
        setsid();
        int e = 0;
        if (dir && chdir(dir) != 0) {
            e = ENOTDIR;
            (void)!write(w, &e, sizeof e);
            _exit(127);
        }
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0 && in != 0) {
            dup2(in, 0);
            close(in);
        }
        // Keep standard output and error and the report pipe; close every other handle
        // (the DOS machine's files among them).
        if (w != 3) {
            dup2(w, 3);
            w = 3;
        }
        fcntl(w, F_SETFD, FD_CLOEXEC);
        close_range(4, ~0U, 0);
        execve(path.c_str(), args.data(), envp.data());
        e = errno;
        (void)!write(w, &e, sizeof e);
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {}
    return StartReport(fds[0]);
}

UINT Exec(const std::string& cmdLine, w16::ExecRecord& rec) {
    size_t start = cmdLine.find_first_not_of(" \t");
    if (start == std::string::npos) return kFileNotFound;
    size_t blank = cmdLine.find_first_of(" \t", start);
    std::string progAnsi =
        cmdLine.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    std::string tail = blank == std::string::npos ? "" : cmdLine.substr(blank + 1);

    // The line is in the Windows character set; DOS paths are OEM.
    std::string prog(progAnsi.size(), '\0');
    AnsiToOemBuff(progAnsi.data(), prog.data(), (UINT)progAnsi.size());
    UINT err = 0;
    std::string host = ResolveProgram(prog, err);
    if (host.empty()) return err;
    rec.program = host;

    std::vector<std::string> args;
    for (const std::string& w : SplitWords(tail)) {
        if (IsDrivePath(w)) {
            std::string oem(w.size(), '\0');
            AnsiToOemBuff(w.data(), oem.data(), (UINT)w.size());
            std::string h = w16::DosToHostPath(oem.c_str());
            if (!h.empty()) {
                args.push_back(h);
                continue;
            }
        }
        args.push_back(w16::kernel::AnsiToUtf8(w));
    }

    std::vector<std::string> argv;
    std::string path = host;
    if (access(host.c_str(), X_OK) == 0) {
        argv.push_back(host);
    } else {
        if (!ReadInterpreter(host, argv, err)) return err;
        path = argv[0];
        argv.push_back(host);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    rec.argv = argv;
    rec.folder = w16::CurrentHostFolder();
    return Spawn(path, argv, rec.folder);
}

}  // namespace

namespace w16::kernel {
void SetTerminalLender(bool (*lend)(), void (*takeBack)()) {
    g_lend = lend;
    g_takeBack = takeBack;
}
}  // namespace w16::kernel

// At least 32 (the new task) when the program was started, else the error code.
UINT WinExec(LPCSTR cmdLine, UINT show) {
    w16::ExecRecord rec;
    rec.commandLine = cmdLine ? cmdLine : "";
    rec.show = show;
    UINT err = Exec(rec.commandLine, rec);
    rec.result = err == 0 ? w16::kernel::NewTaskHandle() : err;
    w16::kernel::ExecHistory().push_back(rec);
    return rec.result;
}
