/*
 * Adapts the scan controller's view to a terminal. Log lines that pass the threshold are written
 * only when the writer does not write records. In record formats each found host, and with
 * AlsoFailed each silent one, becomes a pending record that THostDetails::Inspect completes. A
 * record is written only once it and every record queued before it are complete. Failure lines are
 * copied to the error stream even when quiet, and they mark the run as failed.
 */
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
    , m_err(err)
    , m_threshold(LogThreshold(options.Verbose, options.AlsoFailed))
    , m_writer(MakeRecordWriter(options.Format, out))
    , m_clock(&LocalTimeNow)
{
    // Details are looked up only when the writer emits records; otherwise m_details stays null,
    // and the callers of addRecord check for that.
    if (m_writer->WritesRecords())
        m_details = std::make_unique<THostDetails>(options.Names, options.VendorDirectory);
}

TConsoleScanView::~TConsoleScanView() = default;

double TConsoleScanView::ChostsValue() const
{
    return TScanController::IsClassCNetwork(m_options.Target) ? m_options.Count : 1;
}

void TConsoleScanView::AddLog(const std::string& text, int32_t level)
{
    if (level >= 5 && isFailureLine(text)) {
        m_runFailed = true;
        std::fprintf(m_err, "sondrix2: %s\n", text.c_str());
        std::fflush(m_err);
    }
    if (!m_quiet && !m_writer->WritesRecords()) {
        // The clock is read only at threshold 0; at any other threshold a null QTime goes to
        // KeptLogLine.
        const QTime now = m_threshold == 0 ? m_clock() : QTime();
        if (const std::optional<QString> line = KeptLogLine(QString::fromStdString(text), level, m_threshold, now))
            m_writer->LogLine(line->toStdString());
    }
    if (m_afterLog)
        m_afterLog();
}

void TConsoleScanView::AddFoundHostLog(const std::string& text, int32_t level, const THostRecord& host)
{
    // The address is listed and remembered before AddLog runs, so the m_afterLog that AddLog calls
    // already sees this host.
    m_answered.push_back(host.Ip);
    remember(host);
    AddLog(text, level);
    if (m_details && !m_quiet)
        addRecord(host);
}

void TConsoleScanView::SilentHost(const THostRecord& host)
{
    if (m_details && m_options.AlsoFailed && !m_quiet)
        addRecord(host);
}

void TConsoleScanView::RunFinished()
{
    if (m_details)
        m_details->GiveUpAfter(m_options.TimeoutMs);
}

void TConsoleScanView::WriteSummary(const TRunSummary& summary)
{
    if (!m_quiet)
        m_writer->Summary(summary);
}

void TConsoleScanView::ClearLog()
{
    m_answered.clear();
    m_runFailed = false;
}

const THostRecord* TConsoleScanView::lastRecord(const std::string& ip) const
{
    const auto it = m_lastRecords.find(ip);
    return it == m_lastRecords.end() ? nullptr : &it->second;
}

void TConsoleScanView::remember(const THostRecord& host)
{
    if (host.Ip.empty() || host.HostState != THostRecord::State::Up)
        return;
    // operator[] creates an empty record for a new address, so the first answer keeps its own
    // empty fields.
    THostRecord& kept = m_lastRecords[host.Ip];
    THostRecord latest = host;
    if (latest.Name.empty())
        latest.Name = kept.Name;
    if (latest.Mac.empty())
        latest.Mac = kept.Mac;
    if (latest.Vendor.empty())
        latest.Vendor = kept.Vendor;
    kept = std::move(latest);
}

void TConsoleScanView::addRecord(const THostRecord& host)
{
    auto record = std::make_shared<THostRecord>(host);
    m_records.push_back({ record, false });
    // A host that is not up needs no details, so it completes at once; if it is at the front, it
    // may let the queue be written.
    if (host.HostState != THostRecord::State::Up) {
        recordComplete(record.get());
        return;
    }
    // The callback keeps the raw pointer only to find its pending entry; the shared_ptr held in
    // m_records keeps the record alive until it is written.
    m_details->Inspect(record, [this, done = record.get()] { recordComplete(done); });
}

void TConsoleScanView::recordComplete(const THostRecord* record)
{
    for (PendingRecord& pending : m_records) {
        if (pending.record.get() == record)
            pending.complete = true;
    }
    // In the order the hosts answered: a record waits for those before it.
    while (!m_records.empty() && m_records.front().complete) {
        // Written records are remembered again, now with whatever details Inspect filled in.
        remember(*m_records.front().record);
        m_writer->Host(*m_records.front().record);
        m_records.pop_front();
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
