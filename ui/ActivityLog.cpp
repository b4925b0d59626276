#include "ui/ActivityLog.h"

#include "platform/Shell.h"
#include "platform/Sockets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

bool isBareAddress(const QString& line)
{
    return line.size() > 7
        && std::all_of(line.begin(), line.end(), [](QChar c) { return c == u'.' || (c >= u'0' && c <= u'9'); });
}

} // namespace

TActivityLog::TActivityLog(ILogView* view)
    : m_view(view)
    , m_clock(&LocalTimeNow)
{
    Q_ASSERT(view);
}

int TActivityLog::Threshold() const
{
    return LogThreshold(m_view->verboseChecked(), m_view->alsoBadChecked());
}

void TActivityLog::AddLog(const QString& text, int level)
{
    AddLog(text, level, QString());
}

void TActivityLog::AddLog(
    const QString& text, int level, const QString& hostAddress, std::shared_ptr<const THostRecord> host)
{
    const int threshold = Threshold();
    // The clock is read only for a line that gets a timestamp.
    const QTime now = threshold == 0 && level >= threshold ? m_clock() : QTime();
    std::optional<QString> line = KeptLogLine(text, level, threshold, now);
    if (!line)
        return;
    m_lines.append(*line);
    m_hostAddresses.append(hostAddress);
    m_hosts.push_back(std::move(host));
    refreshDisplay();
}

void TActivityLog::Clear()
{
    LocalTimeChanged();
    m_lines.clear();
    m_hostAddresses.clear();
    m_hosts.clear();
}

void TActivityLog::refreshDisplay()
{
    // The line stays stored whatever the label makes of it.
    try {
        m_view->setLabelText(displayText(std::max<qsizetype>(0, m_lines.size() - ShownLines), m_lines.size()));
    } catch (...) {
    }
}

QString TActivityLog::displayText(qsizetype first, qsizetype end) const
{
    try {
        qsizetype length = 0;
        for (qsizetype i = first; i < end; ++i)
            length += LineBreak.size() + m_lines[i].size();
        QString display;
        display.reserve(length);
        for (qsizetype i = first; i < end; ++i) {
            display += LineBreak;
            display += m_lines[i];
        }
        return display;
    } catch (...) {
        // As if the label had been emptied and never set.
        return QString();
    }
}

void TActivityLog::copy1Click()
{
    QString text;
    for (const QString& line : m_lines)
        text += line + LineBreak;
    if (QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr)
        clipboard->setText(text);
}

void TActivityLog::labelInfoMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int y)
{
    // The row the user sees under the mouse: the screen may still show an
    // older text than the label's newest. Integer division truncates toward
    // zero, so a press just above the label still lands on the empty first row.
    const qsizetype row = y / RowHeight;
    const QString shown = m_view->screenLabelText();
    const QStringList rows = shown.split(LineBreak);
    if (row < 0 || row >= rows.size())
        return;
    openHostPage(rows[row], m_hostAddresses.value(lineAtRow(shown, row)));
}

QString TActivityLog::ToolTipAt(int y) const
{
    // The row the user sees under the pointer, as for a press.
    const qsizetype line = y < 0 ? -1 : lineAtRow(m_view->screenLabelText(), y / RowHeight);
    if (line < 0 || !m_hosts[static_cast<size_t>(line)])
        return QString();
    return QString::fromStdString(HostDetailsText(*m_hosts[static_cast<size_t>(line)]));
}

qsizetype TActivityLog::lineAtRow(const QString& shown, qsizetype row) const
{
    // The shown text is the display of the lines before some end, the newest
    // such end first; it ends with that end's last line.
    for (qsizetype end = m_lines.size(); end > 0; --end) {
        const qsizetype first = std::max<qsizetype>(0, end - ShownLines);
        if (!shown.endsWith(m_lines[end - 1]) || displayText(first, end) != shown)
            continue;
        // Row 0 is the empty row; each line takes one row and one more per line break in it.
        qsizetype at = 1;
        for (qsizetype i = first; i < end; ++i) {
            const qsizetype rows = 1 + m_lines[i].count(LineBreak);
            if (row < at + rows)
                return row == at && rows == 1 ? i : -1;
            at += rows;
        }
        return -1;
    }
    return -1;
}

void TActivityLog::FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    labelInfoMouseDown(button, shift, x, y);
}

void TActivityLog::OpenHostPage(const QString& line)
{
    openHostPage(line, QString());
}

void TActivityLog::openHostPage(const QString& line, const QString& hostAddress)
{
    if (openIpv6HostPage(line))
        return;
    if (!isBareAddress(line))
        return;
    // The host is the address that was pinged, never the text read anew by
    // URL rules, which take octets with leading zeros as octal. A line without
    // its address is read as the engine reads a dotted address first.
    QString host = hostAddress;
    if (host.isEmpty()) {
        const uint32_t address = platform::inet_addr(line.toLatin1().constData());
        if (address == platform::INADDR_NONE_VALUE)
            return;
        host = QString::fromLatin1(platform::inet_ntoa(address));
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid())
        return;
    // The shell's answer is of no use to the user.
    platform::ShellExecute("open", url.toString().toStdString(), std::string(), std::string(), platform::SW_SHOW);
}

bool TActivityLog::openIpv6HostPage(const QString& line)
{
    platform::IPV6_ADDRESS_EX address {};
    if (platform::ParseIpv6(line.toStdString(), address) != platform::Ipv6Text::Address)
        return false;
    // Browsers take no interface in an address (Firefox hands such a text to
    // its web search instead), so a host known by a zone, or a group, opens
    // nothing.
    if (address.ScopeId != 0 || platform::IsIpv6Group(address))
        return true;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QString::fromStdString(platform::FormatIpv6(address)), QUrl::StrictMode);
    url.setPath(QStringLiteral("/"));
    if (url.isValid())
        platform::ShellExecute("open", url.toString().toStdString(), std::string(), std::string(), platform::SW_SHOW);
    return true;
}

void TActivityLog::setClock(std::function<QTime()> clock)
{
    m_clock = std::move(clock);
}
