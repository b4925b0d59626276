#include "ui/ActivityLog.h"

#include "platform/Shell.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <utility>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Blank in the old sense: nothing but characters of code 32 or below.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 32; });
}

bool isBareAddress(const QString& line)
{
    return line.size() > 7
        && std::all_of(line.begin(), line.end(), [](QChar c) { return c == u'.' || (c >= u'0' && c <= u'9'); });
}

} // namespace

TActivityLog::TActivityLog(ILogView* view)
    : m_view(view)
    , m_clock([] { return QTime::currentTime(); })
{
    Q_ASSERT(view);
}

int LogThreshold(bool verbose, bool alsoBad)
{
    if (verbose)
        return 0;
    return alsoBad ? 2 : 3;
}

std::optional<QString> KeptLogLine(const QString& text, int level, int threshold, const QTime& now)
{
    if (level < threshold)
        return std::nullopt;
    QString line = text;
    if (threshold == 0)
        line = now.toString(QStringLiteral("ss zzz ")) + line;
    if (isBlank(line))
        return std::nullopt;
    return line;
}

int TActivityLog::Threshold() const
{
    return LogThreshold(m_view->verboseChecked(), m_view->alsoBadChecked());
}

void TActivityLog::AddLog(const QString& text, int level)
{
    const int threshold = Threshold();
    // The clock is read only for a line that gets a timestamp.
    const QTime now = threshold == 0 && level >= threshold ? m_clock() : QTime();
    std::optional<QString> line = KeptLogLine(text, level, threshold, now);
    if (!line)
        return;
    m_lines.append(*line);
    refreshDisplay();
}

void TActivityLog::refreshDisplay()
{
    // The line stays stored whatever the label makes of it.
    try {
        m_view->setLabelText(QString());
        QString display;
        for (qsizetype i = std::max<qsizetype>(0, m_lines.size() - ShownLines); i < m_lines.size(); ++i)
            display += LineBreak + m_lines[i];
        m_view->setLabelText(display);
    } catch (...) {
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
    // Integer division truncates toward zero, so a press just above the label
    // still lands on the empty first row.
    const qsizetype row = y / RowHeight;
    const QStringList rows = m_view->labelText().split(LineBreak);
    if (row < 0 || row >= rows.size())
        return;
    OpenHostPage(rows[row]);
}

void TActivityLog::FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    labelInfoMouseDown(button, shift, x, y);
}

void TActivityLog::OpenHostPage(const QString& line)
{
    if (!isBareAddress(line))
        return;
    // The shell's answer is of no use to the user.
    platform::ShellExecute("open", ("http://" + line).toStdString(), std::string(), std::string(), platform::SW_SHOW);
}

void TActivityLog::setClock(std::function<QTime()> clock)
{
    m_clock = std::move(clock);
}
