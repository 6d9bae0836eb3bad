// Helpers of the user-interface tests: temporary folders, files, and running the real
// builder and self-extractor as processes with a headless script.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "ui/ui.h"

// A fresh folder under the temporary directory whose name is already a DOS 8.3 name: the
// program's own path then has no short alias that could change while other tests create and
// remove their folders beside it.
inline std::string MakeTempDir(const std::string& tag) {
    static std::random_device seed;
    std::mt19937_64 rng(seed() ^ ((uint64_t)getpid() << 32) ^ std::hash<std::string>()(tag));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[16];
        snprintf(name, sizeof name, "%08X", (unsigned)(rng() & 0xFFFFFFFFu));
        std::string path = (std::filesystem::temp_directory_path() / name).string();
        if (mkdir(path.c_str(), 0700) == 0) return path;
    }
    return std::string();
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ProcessResult {
    int exitCode = -1;   // -1: killed by a signal or the time limit
    std::string output;  // standard output and standard error together
};

// Runs a program with the host environment minus every W16_ variable, plus `env`, standard
// input from /dev/null, in `cwd` when given; gives up after `limitSeconds`.
inline ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {},
                                const std::string& cwd = "", int limitSeconds = 120) {
    std::vector<std::string> envStrings;
    extern char** environ;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "W16_", 4) != 0) envStrings.push_back(*e);
    for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{exe};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    ProcessResult result;
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    char buf[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                       deadline - std::chrono::steady_clock::now())
                       .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&p, 1, left) <= 0) continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        result.output.append(buf, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string BinaryPath(const char* name) { return std::string(SFX_BINARY_DIR) + "/" + name; }

// The lines of the headless log ("[w16] ..."), in order.
inline std::vector<std::string> LogLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("[w16] ", 0) == 0) lines.push_back(line);
    return lines;
}

// The texts as start-up leaves them: the decoder gets its buffers first, then the table.
inline void DecodeTexts() {
    AllocIoBuffers();
    DecodeTextTable();
}
