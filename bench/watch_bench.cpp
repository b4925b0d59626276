// Watch benchmark: a long watch, run after run of the same scan controller,
// and what the process holds at its start and its end: resident memory,
// threads and open descriptors. Prints figures; not a test.
//
//   watch_bench [--runs N] [--count N]
//
// Outside the test lab it watches 127.0.0.1 to .N against the fake echo
// service, which answers at once (a few hosts come and go every few runs, so
// that changes are printed too) and runs start back to back. Inside the lab
// (LAB_NET set, bench/watch_bench.sh --lab) it watches the lab's network with
// the real echo engine, one run a second.
#include "console/ChangeWriter.h"
#include "console/ConsoleWatch.h"
#include "tests/support/FakeIcmpService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Usage
{
    long rssKib = 0;
    long threads = 0;
    long descriptors = 0;
};

long statusField(const char* name)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return value;
}

Usage usageNow()
{
    Usage usage;
    usage.rssKib = statusField("VmRSS");
    usage.threads = statusField("Threads");
    // Less the one this listing holds open.
    usage.descriptors = static_cast<long>(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()) - 1;
    return usage;
}

void print(const char* when, const Usage& usage)
{
    std::printf("%-22s rss %7ld KiB   threads %3ld   descriptors %3ld\n", when, usage.rssKib, usage.threads,
        usage.descriptors);
    std::fflush(stdout);
}

// Counts the changes and sends their text lines nowhere.
class CountingWriter : public IChangeWriter
{
public:
    explicit CountingWriter(FILE* sink)
        : m_text(MakeChangeWriter(TOutputFormat::Text, sink))
    {
    }
    void WriteChanges(const std::vector<THostRecord>& changes) override
    {
        count += changes.size();
        m_text->WriteChanges(changes);
    }
    size_t count = 0;

private:
    std::unique_ptr<IChangeWriter> m_text;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const char* net = std::getenv("LAB_NET");
    const bool lab = net && *net;
    int runs = lab ? 100 : 500;
    int count = lab ? 254 : 16;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
    }

    std::unique_ptr<FakeIcmpService> fake;
    TSweepOptions options;
    options.Count = count;
    options.WatchSeconds = 1;
    if (lab) {
        options.Target = std::string(net) + ".0";
        options.TimeoutMs = 300;
    } else {
        options.Target = "127.0.0.0";
        options.TimeoutMs = 50;
        fake = std::make_unique<FakeIcmpService>();
    }
    // Every third host answers; hosts 2 and 5 too, but for three runs in
    // every eight. The fake's records of earlier runs are dropped: they are
    // the test stand-in's memory, not the watch's.
    auto script = [&fake, count](int run) {
        fake->reset();
        for (int host = 1; host <= count; host += 3)
            fake->setAnswer("127.0.0." + std::to_string(host), FakeIcmpService::reply());
        if (run % 8 < 5) {
            for (const char* host : { "127.0.0.2", "127.0.0.5" })
                fake->setAnswer(host, FakeIcmpService::reply());
        }
    };
    if (fake)
        script(0);
    FILE* sink = std::fopen("/dev/null", "w");
    if (!sink)
        return 2;
    std::printf("watch of %s, %d hosts, %d runs, %s\n", options.Target.c_str(), count, runs,
        lab ? "real echo engine in the lab, a run a second" : "fake echo service, runs back to back");

    const Usage before = usageNow();
    Usage start, half, end;
    QElapsedTimer clock;
    CountingWriter* writer = nullptr;
    {
        TConsoleWatch watch(options, sink, stderr);
        auto counting = std::make_unique<CountingWriter>(sink);
        writer = counting.get();
        watch.setChangeWriter(std::move(counting));
        if (!lab)
            watch.setInterval(std::chrono::milliseconds(1));
        watch.setAfterRun([&](int run) {
            if (run == 1) {
                start = usageNow();
                clock.start();
            }
            if (fake)
                script(run);
            if (run == (runs + 1) / 2)
                half = usageNow();
            if (run == runs) {
                end = usageNow();
                watch.Stop(143);
            }
        });
        watch.Run();
        std::printf("changes printed         %zu\n", writer->count);
    }
    std::fclose(sink);

    print("before the first run", before);
    print("after run 1", start);
    print(("after run " + std::to_string((runs + 1) / 2)).c_str(), half);
    print(("after run " + std::to_string(runs)).c_str(), end);
    std::printf("runs 2 to %d took %.1f s\n", runs, static_cast<double>(clock.elapsed()) / 1000.0);
    std::printf("growth from run 1 to run %d: rss %+ld KiB, threads %+ld, descriptors %+ld\n", runs,
        end.rssKib - start.rssKib, end.threads - start.threads, end.descriptors - start.descriptors);
    std::printf("RESULT rss_growth_kib=%ld threads_growth=%ld descriptors_growth=%ld\n", end.rssKib - start.rssKib,
        end.threads - start.threads, end.descriptors - start.descriptors);
    return 0;
}
