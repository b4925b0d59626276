#include "console/ConsoleSweep.h"

#include "console/ConsoleScanView.h"
#include "console/ConsoleWatch.h"
#include "platform/EventLoop.h"
#include "platform/Sockets.h"
#include "platform/Thread.h"
#include "scan/ScanController.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

TConsoleSweep::TConsoleSweep(const TSweepOptions& options, FILE* out, FILE* err)
    : m_options(options)
    , m_err(err)
    , m_view(std::make_unique<TConsoleScanView>(options, out, err))
    , m_controller(std::make_unique<TScanController>(*m_view))
    , m_context(std::make_unique<QObject>())
    , m_loop(std::make_unique<QEventLoop>())
{
    // The run is over once its summary is out and every worker's end-of-run
    // lines with it; each reported line may be the last, so each one asks for
    // a look once the handler that reported it has returned.
    m_view->setAfterLog([this] {
        if (m_checkPending || m_finished)
            return;
        m_checkPending = true;
        QMetaObject::invokeMethod(
            m_context.get(),
            [this] {
                m_checkPending = false;
                checkEnd();
            },
            Qt::QueuedConnection);
    });
}

TConsoleSweep::~TConsoleSweep()
{
    m_view->setAfterLog(nullptr);
    m_controller.reset();
}

int TConsoleSweep::Run()
{
    if (m_stopped)
        return m_status;
    m_finished = false;
    m_started = std::chrono::steady_clock::now();
    m_controller->Button1Click();
    if (!m_finished)
        m_loop->exec();
    return m_status;
}

void TConsoleSweep::Stop(int status)
{
    if (m_finished)
        return;
    m_stopped = true;
    m_controller->Button2Click();
    // Ends the spawning loop of a network at its next pause.
    m_view->setClosed();
    finish(status);
}

void TConsoleSweep::checkEnd()
{
    if (m_finished || !m_controller->RunDone || m_controller->LiveWorkerCount() > 0 || !m_view->RecordsWritten())
        return;
    const auto elapsed = std::chrono::steady_clock::now() - m_started;
    m_view->WriteSummary({ m_options.Target, m_controller->StartedCount, m_controller->FoundCount(),
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() });
    finish(m_controller->FoundCount() > 0 ? 0 : 1);
}

void TConsoleSweep::finish(int status)
{
    m_finished = true;
    m_status = status;
    // Before the loop has started (the run ended inside the spawning loop),
    // Run simply does not start it.
    if (m_loop->isRunning())
        m_loop->exit(status);
}

void TConsoleSweep::ReportUnresolvedTarget()
{
    if (!m_finished || m_stopped || m_status != 1)
        return;
    // The workers keep the resolver's answer to themselves: a host name that
    // found no reply is asked once more, to tell a silent host from a name
    // that does not resolve.
    const std::string& target = m_options.Target;
    platform::IPV6_ADDRESS_EX address6 {};
    if (TScanController::IsClassCNetwork(target) || platform::inet_addr(target.c_str()) != platform::INADDR_NONE_VALUE
        || platform::ParseIpv6(target, address6) != platform::Ipv6Text::NotIpv6)
        return;
    if (platform::gethostbyname(target.c_str()))
        return;
    std::string officialName;
    if (platform::ResolveIpv6(target, address6, officialName) == 0)
        return;
    std::fprintf(m_err, "sondrix2: Unable to resolve %s\n", target.c_str());
    std::fflush(m_err);
}

namespace {

extern "C" void endOnSignal(int signal)
{
    // Every line written so far has been flushed.
    _exit(128 + signal);
}

int reportUsageError(const std::string& error)
{
    std::fprintf(stderr, "sondrix2: %s\n%s\n", error.c_str(), SweepUsageLine().c_str());
    return 2;
}

// Reads the stop signals from their descriptor on the event loop and hands
// each one to stop as its exit status (128 + the signal's number).
std::unique_ptr<QSocketNotifier> stopSignalNotifier(int signalFd, std::function<void(int)> stop)
{
    if (signalFd < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [signalFd, stop = std::move(stop)] {
        signalfd_siginfo info {};
        while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            stop(128 + static_cast<int>(info.ssi_signo));
    });
    return notifier;
}

} // namespace

int RunSweepCommand(int& argc, char* argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const TSweepCommand command = ParseSweepCommand(args);
    switch (command.kind) {
    case TSweepCommand::Kind::Help:
        std::fputs(SweepHelpText().c_str(), stdout);
        return 0;
    case TSweepCommand::Kind::Version:
        std::printf("%s\n", SweepVersionLine().c_str());
        return 0;
    case TSweepCommand::Kind::UsageError:
        return reportUsageError(command.error);
    case TSweepCommand::Kind::Sweep:
        break;
    }
    // An interface that is not there is a mistake on the command line.
    if (const std::string problem = TScanController::TargetProblem(command.options.Target); !problem.empty())
        return reportUsageError(problem);

    // SIGINT and SIGTERM are the stop command, taken by the event loop: they
    // are blocked before any other thread exists, so that every thread
    // inherits the mask and none is interrupted inside an echo, and read
    // through a signal descriptor. Whenever they are not blocked they end the
    // program at once.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    struct sigaction endAtOnce
    {
    };
    endAtOnce.sa_handler = endOnSignal;
    sigaction(SIGINT, &endAtOnce, nullptr);
    sigaction(SIGTERM, &endAtOnce, nullptr);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0) {
        // Without the descriptor a signal ends the program at once.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    }

    const bool chosen = platform::ChooseQtEventLoop();
    QCoreApplication application(argc, argv);
    platform::EndEventLoopChoice(chosen);
    QCoreApplication::setApplicationName(QStringLiteral("Sondrix2"));
    int status = 1;
    if (command.options.WatchSeconds > 0) {
        TConsoleWatch watch(command.options, stdout, stderr);
        const auto notifier = stopSignalNotifier(signalFd, [&watch](int signalStatus) { watch.Stop(signalStatus); });
        status = watch.Run();
    } else {
        TConsoleSweep sweep(command.options, stdout, stderr);
        const auto notifier = stopSignalNotifier(signalFd, [&sweep](int signalStatus) { sweep.Stop(signalStatus); });
        status = sweep.Run();
        // Past the run, a stop signal simply ends the program, also while the
        // resolver is asked about the target.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        sweep.ReportUnresolvedTarget();
    }
    std::fflush(stdout);
    // Workers still inside an echo after a stop are not awaited.
    return platform::FinishProcess(status);
}

bool RejectWindowArguments(int argc, char* argv[])
{
    const std::string error = WindowCommandLineError(std::vector<std::string>(argv + 1, argv + argc));
    if (error.empty())
        return false;
    reportUsageError(error);
    return true;
}
