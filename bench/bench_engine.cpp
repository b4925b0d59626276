// 254 engines on 254 threads, two echoes each, against the test lab's /24,
// once over ICMP ping sockets and once over raw sockets. Prints wall time, CPU
// time, peak memory, replies and misattributed replies per mode. Each mode runs
// in a child process of its own so that the figures do not mix.
// Run it through bench/bench_engine.sh, which builds the lab around it.
#include "engine/icmp.h"
#include "platform/IcmpService.h"
#include "platform/Sockets.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHosts = 254;
constexpr int kEchoes = 2;
constexpr int kTimeoutMs = 1000;

std::set<std::string> liveHosts()
{
    std::set<std::string> live;
    for (const char* name : { "LAB_LIVE", "LAB_SLOW", "LAB_SCANNER" }) {
        std::istringstream words(std::getenv(name) ? std::getenv(name) : "");
        for (std::string w; words >> w;)
            live.insert(w);
    }
    return live;
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// One sweep in this process; prints one line of figures and returns the CPU seconds.
int runMode(platform::IcmpSocketMode mode, const char* label)
{
    platform::SetIcmpSocketMode(mode);
    const std::string net = std::getenv("LAB_NET");
    const std::set<std::string> live = liveHosts();
    std::atomic<int> replies { 0 };
    std::atomic<int> misattributed { 0 };
    std::atomic<int> failedEngines { 0 };
    std::barrier sync(kHosts + 1);

    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    std::vector<std::thread> threads;
    for (int host = 1; host <= kHosts; ++host) {
        threads.emplace_back([&, host] {
            const std::string address = net + "." + std::to_string(host);
            std::unique_ptr<TICMP> icmp;
            try {
                icmp = std::make_unique<TICMP>();
            } catch (const TICMPException&) {
                ++failedEngines;
            }
            sync.arrive_and_wait();
            if (!icmp)
                return;
            icmp->SetAddress(address);
            icmp->Timeout = kTimeoutMs;
            for (int i = 0; i < kEchoes; ++i) {
                if (icmp->SendEcho() != 1)
                    continue;
                platform::ICMP_ECHO_REPLY header;
                std::memcpy(&header, icmp->LastReply.data(), sizeof header);
                // A reply counts as misattributed when it names another host or a silent host answered.
                if (header.Address != icmp->TargetAddress || !live.count(address))
                    ++misattributed;
                else
                    ++replies;
            }
        });
    }
    sync.arrive_and_wait();
    const auto start = std::chrono::steady_clock::now();
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
    const double sys = seconds(after.ru_stime) - seconds(before.ru_stime);

    std::printf("%-12s wall %7.1f ms  cpu %7.1f ms (user %6.1f, sys %6.1f)  peak rss %6ld KiB  "
                "replies %d/%zu  misattributed %d  engines failed %d\n",
        label, wall * 1e3, (user + sys) * 1e3, user * 1e3, sys * 1e3, after.ru_maxrss, replies.load(),
        live.size() * kEchoes, misattributed.load(), failedEngines.load());
    std::fflush(stdout);
    return static_cast<int>((user + sys) * 1e6); // microseconds, for the parent
}

// Runs a mode in a child process; returns its CPU microseconds, or -1.
long runChild(platform::IcmpSocketMode mode, const char* label)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int cpu = runMode(mode, label);
        (void)!write(fds[1], &cpu, sizeof cpu);
        _exit(0);
    }
    close(fds[1]);
    int cpu = -1;
    if (read(fds[0], &cpu, sizeof cpu) != sizeof cpu)
        cpu = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return cpu;
}

} // namespace

int main()
{
    if (!std::getenv("LAB_NET")) {
        std::fprintf(stderr, "bench_engine runs inside the test lab: use bench/bench_engine.sh\n");
        return 77;
    }
    std::printf("%d engines on %d threads, %d echoes each, timeout %d ms, against %s.0/24\n", kHosts, kHosts,
        kEchoes, kTimeoutMs, std::getenv("LAB_NET"));
    std::fflush(stdout); // before the children inherit the buffer
    const long ping = runChild(platform::IcmpSocketMode::PingSocketOnly, "ping sockets");
    const long raw = runChild(platform::IcmpSocketMode::RawSocketOnly, "raw sockets");
    if (ping > 0 && raw > 0)
        std::printf("raw / ping cpu: %.2f (goal <= 1.50)\n", static_cast<double>(raw) / static_cast<double>(ping));
    return 0;
}
