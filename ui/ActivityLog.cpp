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

TActivityLog::~TActivityLog()
{
    settleDisplay();
}

void TActivityLog::Clear()
{
    settleDisplay();
    m_lines.clear();
}

int TActivityLog::Threshold() const
{
    if (m_view->verboseChecked())
        return 0;
    return m_view->alsoBadChecked() ? 2 : 3;
}

void TActivityLog::AddLog(const QString& text, int level)
{
    const int threshold = Threshold();
    if (level < threshold)
        return;
    QString line = text;
    if (threshold == 0)
        line = m_clock().toString(QStringLiteral("ss zzz ")) + line;
    if (isBlank(line))
        return;
    m_lines.append(line);
    refreshDisplay();
}

void TActivityLog::refreshDisplay()
{
    // The line stays stored whatever the label makes of it. The label may
    // build the text only when it is seen: in a busy run most of the texts
    // would be replaced before the next frame.
    try {
        m_view->setLabelTextSource([this] { return displayText(); });
    } catch (...) {
    }
}

QString TActivityLog::displayText() const
{
    try {
        const qsizetype first = std::max<qsizetype>(0, m_lines.size() - ShownLines);
        qsizetype length = 0;
        for (qsizetype i = first; i < m_lines.size(); ++i)
            length += LineBreak.size() + m_lines[i].size();
        QString display;
        display.reserve(length);
        for (qsizetype i = first; i < m_lines.size(); ++i) {
            display += LineBreak;
            display += m_lines[i];
        }
        return display;
    } catch (...) {
        // As if the label had been emptied and never set.
        return QString();
    }
}

void TActivityLog::settleDisplay()
{
    try {
        m_view->labelText();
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
