// Sweep benchmark: one headless whole-network run of the scan controller, as
// the window would start it, against the test lab's network. Prints wall time,
// hosts found, CPU time and peak memory. Run it through bench/bench_sweep.sh.
//
//   bench_sweep [--runs N] [--timeout MS]     (inside the lab: needs LAB_NET)
#include "scan/ScanController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The window reduced to what a sweep needs; the log keeps found hosts.
class ConsoleView : public IScanView
{
public:
    std::string target;
    int32_t timeoutMs = 500;
    int32_t gauge2Max = 100;
    std::string caption = "ping";
    std::vector<std::string> found;
    bool summary = false;
    std::function<void()> onLog;

    std::string Edit1Text() const override { return target; }
    double ChostsValue() const override { return 255; }
    void SetGauge1MaxValue(int32_t) override { }
    void SetGauge2MaxValue(int32_t value) override { gauge2Max = value; }
    int32_t Gauge2MaxValue() const override { return gauge2Max; }
    void SetGauge1Progress(int32_t) override { }
    void SetGauge2Progress(int32_t) override { }
    std::string BPingCaption() const override { return caption; }
    void SetBPingCaption(const std::string& value) override { caption = value; }
    void SetBPingEnabled(bool) override { }
    void SetBStopEnabled(bool) override { }
    int32_t PingTimeoutTag() const override { return timeoutMs; }
    bool NoSoundChecked() const override { return true; }
    void ClearLabelInfo() override { }
    void AddLog(const std::string& text, int32_t level) override
    {
        if (level == 3)
            found.push_back(text);
        if (level == 5 && text.find(" hosts found") != std::string::npos)
            summary = true;
        if (onLog)
            onLog();
    }
    void ClearLog() override
    {
        found.clear();
        summary = false;
    }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    void Sleep(uint32_t ms) override { QThread::msleep(ms); }
    void Shutdown() override { }
};

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs the event loop until done() holds; checked at every log line, which
// is also where a worker's end shows.
void waitUntil(ConsoleView& view, const std::function<bool()>& done)
{
    QEventLoop loop;
    view.onLog = [&] {
        if (done())
            loop.quit();
    };
    // A worker leaves the controller's books just after its last log line.
    QTimer backstop;
    QObject::connect(&backstop, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    backstop.start(20);
    if (!done())
        loop.exec();
    view.onLog = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 1;
    int timeoutMs = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            timeoutMs = std::atoi(argv[i + 1]);
    }
    const char* net = std::getenv("LAB_NET");
    if (!net || !*net) {
        std::fprintf(stderr, "bench_sweep: runs only inside the test lab (bench/bench_sweep.sh)\n");
        return 2;
    }

    ConsoleView view;
    view.target = std::string(net) + ".0";
    view.timeoutMs = timeoutMs;
    TScanController controller(view);

    const double floorMs = 254 * 10.0 + 2.0 * timeoutMs;
    std::printf("sweep of %s.0/255, timeout %d ms, floor %.0f ms\n", net, timeoutMs, floorMs);
    for (int run = 1; run <= runs; ++run) {
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        controller.Button1Click();
        const double loopMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        waitUntil(view, [&] { return view.summary; });
        const double wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        waitUntil(view, [&] { return controller.LiveWorkerCount() == 0; });
        const double cpu = cpuSeconds() - cpuBefore;
        std::printf("run %d: wall %.0f ms (%.3f x floor; spawning loop %.0f ms), hosts found %zu, cpu %.3f s\n", run,
            wallMs, wallMs / floorMs, loopMs, view.found.size(), cpu);
        std::printf("RESULT wall_ms=%.0f found=%zu cpu_s=%.3f\n", wallMs, view.found.size(), cpu);
        std::string hosts;
        for (const std::string& host : view.found)
            hosts += " " + host;
        std::printf("FOUND%s\n", hosts.c_str());
    }
    std::printf("RESULT peak_rss_kb=%ld\n", peakRssKb());
    return 0;
}
