// The terminal sweep: one run of the scan controller, driven through the
// terminal's view, in the running Qt core application (no display).
//
//   TConsoleSweep sweep(options, stdout, stderr);
//   const int status = sweep.Run();   // 0 a host answered, 1 none did
//
// Run returns once the run's summary is out, its workers have ended and its
// records are written (the record formats then end with their own summary), or
// at once after Stop. Stop is the stop command: it may come from inside Run
// (a signal, delivered by the event loop); workers still inside an echo are
// not awaited, so after a stop the caller ends the program through
// platform::FinishProcess once the sweep is destroyed. UI thread only.
#ifndef SONDRIX2_CONSOLE_CONSOLESWEEP_H
#define SONDRIX2_CONSOLE_CONSOLESWEEP_H

#include "console/SweepCommand.h"

#include <chrono>
#include <cstdio>
#include <memory>

class QEventLoop;
class QObject;
class TConsoleScanView;
class TScanController;

class TConsoleSweep
{
public:
    TConsoleSweep(const TSweepOptions& options, FILE* out, FILE* err);
    // Gives up workers still running (they are not awaited).
    ~TConsoleSweep();
    TConsoleSweep(const TConsoleSweep&) = delete;
    TConsoleSweep& operator=(const TConsoleSweep&) = delete;

    // Runs the sweep once: 0 when at least one host answered, 1 when none did,
    // or the status given to Stop. Each call is a new run of the same
    // controller; after a stop it returns the stop's status at once.
    int Run();
    // After a run in which no host answered: says so on the error stream when
    // the target is a host name that does not resolve. It asks the resolver
    // again, so it may block for as long as a lookup takes.
    void ReportUnresolvedTarget();
    // The stop command: no further worker starts, and Run returns status.
    void Stop(int status);

    TConsoleScanView& view() { return *m_view; }
    TScanController& controller() { return *m_controller; }

private:
    void checkEnd();
    void finish(int status);

    TSweepOptions m_options;
    FILE* m_err;
    std::unique_ptr<TConsoleScanView> m_view;
    std::unique_ptr<TScanController> m_controller;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QEventLoop> m_loop;
    std::chrono::steady_clock::time_point m_started;
    bool m_checkPending = false;
    bool m_finished = false;
    bool m_stopped = false;
    int m_status = 1;
};

// The program in terminal mode: parses args (the arguments after the program
// name), prints help, version or a usage error, or runs a sweep in a
// QCoreApplication of its own, with SIGINT and SIGTERM as the stop command
// (status 130 and 143). Returns the exit status, or ends the process with it
// when workers are still running.
int RunSweepCommand(int& argc, char* argv[]);

// For the window's command line, before the application object is made:
// anything but Qt's own options is a usage error, reported on standard error
// (exit status 2). False when there is none.
bool RejectWindowArguments(int argc, char* argv[]);

#endif // SONDRIX2_CONSOLE_CONSOLESWEEP_H
