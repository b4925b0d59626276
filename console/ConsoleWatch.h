// The terminal watch: the same sweep again and again, each run a full run of
// the same scan controller, every interval on the monotonic clock (a run
// that takes longer is followed at once by the next, never by a burst).
//
//   TConsoleWatch watch(options, stdout, stderr);   // options.WatchSeconds > 0
//   const int status = watch.Run();                 // only the status given to Stop
//
// The first run prints the sweep's usual output; later runs print nothing
// but the changes they brought, at their end, through the change writer.
// A run that cannot ping (the target does not resolve, no route to it, the
// echo service refused) is reported on the error stream and changes nothing.
// Stop ends the watch at once, also in the middle of a run. UI thread only.
#ifndef SONDRIX2_CONSOLE_CONSOLEWATCH_H
#define SONDRIX2_CONSOLE_CONSOLEWATCH_H

#include "console/ChangeWriter.h"
#include "console/ConsoleSweep.h"
#include "console/HostChangeTracker.h"
#include "console/SweepCommand.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

class QEventLoop;
class QTimer;
class TDesktopNotifier;

class TConsoleWatch
{
public:
    TConsoleWatch(const TSweepOptions& options, FILE* out, FILE* err);
    ~TConsoleWatch();
    TConsoleWatch(const TConsoleWatch&) = delete;
    TConsoleWatch& operator=(const TConsoleWatch&) = delete;

    // Watches until Stop; returns the status given to it.
    int Run();
    // Ends the watch: the run in progress is given up, no other starts.
    void Stop(int status);

    // The output of the changes (default: the options' format on the output stream).
    void setChangeWriter(std::unique_ptr<IChangeWriter> writer) { m_writer = std::move(writer); }
    // For tests and benchmarks: the time between two starts instead of the
    // options' seconds, and a call after each run (1 = the first) once its
    // changes are out; Stop may be called from it.
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    void setAfterRun(std::function<void(int run)> afterRun) { m_afterRun = std::move(afterRun); }

    TConsoleSweep& sweep() { return m_sweep; }

private:
    using Clock = std::chrono::steady_clock;

    // False, with the reason on the error stream, when a later run could not ping.
    bool canStart();
    // Waits on the event loop until deadline; false when stopped first.
    bool waitUntil(Clock::time_point deadline);
    void report(const std::vector<THostChange>& changes);
    void sound(const std::vector<THostChange>& changes);

    TSweepOptions m_options;
    FILE* m_err;
    TConsoleSweep m_sweep;
    THostChangeTracker m_tracker;
    std::unique_ptr<IChangeWriter> m_writer;
    std::unique_ptr<TDesktopNotifier> m_notifier;
    std::chrono::milliseconds m_interval;
    std::function<void(int)> m_afterRun;
    std::unique_ptr<QEventLoop> m_waitLoop;
    std::unique_ptr<QTimer> m_timer;
    bool m_stopped = false;
    int m_status = 0;
};

#endif // SONDRIX2_CONSOLE_CONSOLEWATCH_H
