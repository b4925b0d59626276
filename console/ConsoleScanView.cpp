#include "console/ConsoleScanView.h"

#include "scan/LogRules.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <array>
#include <string_view>

namespace {

// The lines with which a run reports that its workers cannot ping: the echo
// engine's start-up failures (with the echo service's reason, such as the
// missing permission to send ICMP, and where to read about it) and a thread
// the system refused.
constexpr std::array<std::string_view, 5> kFailurePrefixes { "Unable to get ping handle", "Error initialising Winsock",
    "Unable to register icmp.dll", "Error loading dll functions", "Unable to start a ping thread" };

bool isFailureLine(const std::string& text)
{
    for (std::string_view prefix : kFailurePrefixes) {
        if (text.starts_with(prefix))
            return true;
    }
    return false;
}

} // namespace

TConsoleScanView::TConsoleScanView(const TSweepOptions& options, FILE* out, FILE* err)
    : m_options(options)
    , m_out(out)
    , m_err(err)
    , m_threshold(LogThreshold(options.Verbose, options.AlsoFailed))
    , m_clock(&LocalTimeNow)
{
}

double TConsoleScanView::ChostsValue() const
{
    return TScanController::IsClassCNetwork(m_options.Target) ? m_options.Count : 1;
}

void TConsoleScanView::AddLog(const std::string& text, int32_t level)
{
    if (level >= 5 && isFailureLine(text)) {
        std::fprintf(m_err, "sondrix2: %s\n", text.c_str());
        std::fflush(m_err);
    }
    const QTime now = m_threshold == 0 ? m_clock() : QTime();
    if (const std::optional<QString> line = KeptLogLine(QString::fromStdString(text), level, m_threshold, now)) {
        const QByteArray bytes = line->toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
        // Line by line, so that a pipe or a log file follows the run.
        std::fflush(m_out);
    }
    if (m_afterLog)
        m_afterLog();
}

void TConsoleScanView::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TConsoleScanView::Sleep(uint32_t ms)
{
    QThread::msleep(ms);
}
