// Runs a command and writes its wall time and its CPU time (user + system, of
// all its threads and of the children it waited for) to FILE, in microseconds:
// "WALL_US CPU_US". The kernel keeps CPU time to the nanosecond; /proc's
// figures and the shell's `times` round it to clock ticks (10 ms), too coarse
// for a difference of a few milliseconds.
//
//   run_timed FILE COMMAND [ARG...]      (exits with the command's status)
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_timed FILE COMMAND [ARG...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (::wait4(child, &status, 0, &usage) < 0)
        return 2;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const auto micros = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 2;
    std::fprintf(
        out, "%lld %lld\n", static_cast<long long>(wall.count()), micros(usage.ru_utime) + micros(usage.ru_stime));
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
