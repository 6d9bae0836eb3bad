// sfx_measure: runs one command and reports its wall time, peak resident memory and CPU times.
//
// usage: sfx_measure COMMAND [ARGUMENT...]
//
// The command inherits this program's input, output, error and environment. When it has
// ended, one line is added on stderr:
//   sfx_measure wall SECONDS rss KIB user SECONDS sys SECONDS exit CODE
// (CODE 128 + the signal's number when a signal ended it, 127 when it could not be started).
// The wall time runs from just before the fork to the reaping. The child is forked rather
// than spawned from a shared address space, and this program is small: a child's peak memory
// counts the pages it had before exec, and a large parent (a Python interpreter) would put
// its own size into every figure.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sfx_measure COMMAND [ARGUMENT...]\n");
        return 2;
    }
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("sfx_measure: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) {
        std::perror("sfx_measure: wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    std::fprintf(stderr, "sfx_measure wall %.6f rss %ld user %.6f sys %.6f exit %d\n", wall, ru.ru_maxrss,
                 (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec * 1e-6,
                 (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec * 1e-6, code);
    return 0;
}
