// Starting a program on POSIX. The child starts in the given folder with no standard input
// and no controlling terminal; it is detached by a double fork so that no zombie stays
// behind. When a driver lends its terminal (the console), the program instead runs in the
// foreground with the terminal as its standard input and output, and WinExec waits for it:
// Ctrl+C and Ctrl+Z then reach the program, and the caller, which ignores Ctrl+C meanwhile,
// goes on once it has ended.
// Files the DOS machine creates carry no execute bit, so a file without one whose first
// line starts with "#!" is run through the interpreter named there.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/kernel_host.h"

namespace {

using namespace w16::kernel::host;

// The interpreter line of a script ("#!/bin/sh -e": "/bin/sh" and "-e"), or false when
// the file does not start with "#!".
bool ReadInterpreter(const std::string& host, std::vector<std::string>& out, unsigned& err) {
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

unsigned FromErrno(int e) {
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

int AboveStdio(int fd) {
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// Reads the child's report: the errno of a failed start, or end of file once it runs.
unsigned StartReport(int fd) {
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
unsigned RunInForeground(const std::string& path, char* const* args, char* const* envp, const char* dir,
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
    unsigned err = StartReport(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return err;
}

// Starts the program, detached or (with the terminal lent) in the foreground; 0 when it
// runs, else the platform's error code.
unsigned Spawn(const std::string& path, const std::vector<std::string>& argv, const std::string& folder,
               const std::vector<std::string>& env) {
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
    if (LendTerminal()) {
        unsigned err = RunInForeground(path, args.data(), envp.data(), dir, fds);
        TakeTerminalBack();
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

}  // namespace

namespace w16::kernel {

unsigned host::StartProgram(const ProgramStart& start, std::vector<std::string>& argv) {
    std::string path = start.program;
    if (access(start.program.c_str(), X_OK) == 0) {
        argv.push_back(start.program);
    } else {
        unsigned err = 0;
        if (!ReadInterpreter(start.program, argv, err)) {
            argv.clear();
            return err;
        }
        path = argv[0];
        argv.push_back(start.program);
    }
    for (const ExecWord& w : start.words) argv.push_back(w.host);
    return Spawn(path, argv, start.folder, start.environment);
}

}  // namespace w16::kernel
