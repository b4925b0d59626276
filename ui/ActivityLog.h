// The activity log: the program's one place to tell the user anything.
//
// Every part of the program reports lines with a level (below); the log keeps
// the lines that reach the display threshold in LogLines, shows the newest
// ShownLines of them in the log label, copies LogLines to the clipboard, and
// opens a clicked line that is a bare IPv4 address as a web page.
//
// Levels: 0 trace ("Thread create ", "Thread execute: ", "TERMINATE ",
// "TERMINATED : "), 2 per-host result lines and hints, 3 the address of a
// host that answered, 5 headings, the summary, the info text, command echoes
// and empty separator lines.
//
// Threshold, read from the view at every AddLog: 0 when "verbose" is checked
// (lines then carry an "ss zzz " timestamp), else 2 when "also show failed" is
// checked, else 3. A line is kept when its level is at least the threshold.
//
// UI thread only. Workers reach AddLog through reports carried to the UI
// thread. The log owns nothing of the window: the window plugs its label and
// its two menu items in through ILogView, which must outlive the log.
//
//   struct FormLogView : ILogView { ... labelInfo, cbverbose, cbalsobad ... };
//   TActivityLog log(&view);
//   log.AddLog("192.168.0.7", 3);
//   log.Clear();                       // the ping and info commands
#ifndef SONDRIX2_UI_ACTIVITYLOG_H
#define SONDRIX2_UI_ACTIVITYLOG_H

#include "hosts/HostRecord.h"
#include "scan/LogRules.h"

#include <QString>
#include <QStringList>
#include <QTime>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the log needs of the main window.
struct ILogView
{
    virtual ~ILogView() = default;
    // The log label (labelInfo): its whole text is replaced on every kept line.
    virtual QString labelText() const = 0;
    virtual void setLabelText(const QString& text) = 0;
    // The label's text whose pixels the screen shows, which may still be an
    // older text than labelText(). By default the same.
    virtual QString screenLabelText() const { return labelText(); }
    // Check marks of the menu items cbverbose ("verbose") and cbalsobad ("also show failed").
    virtual bool verboseChecked() const = 0;
    virtual bool alsoBadChecked() const = 0;
};

class TActivityLog
{
public:
    static constexpr int ShownLines = 20;
    // Height of one text line of the log label, in pixels.
    static constexpr int RowHeight = 17;

    explicit TActivityLog(ILogView* view);
    TActivityLog(const TActivityLog&) = delete;
    TActivityLog& operator=(const TActivityLog&) = delete;

    // Adds one line (a null text counts as empty). Lines below the threshold
    // and lines that are blank after the timestamp step are dropped; a kept line
    // is stored untrimmed and the label shows CR LF + line for each of the
    // newest ShownLines lines. A failure while updating the label is swallowed.
    void AddLog(const QString& text, int level);
    // The same for a found host's line: hostAddress is the address that was
    // pinged for it (dotted decimal), which a click on the line opens; host,
    // where given, is what is known of the host, then or later (its tooltip).
    void AddLog(const QString& text, int level, const QString& hostAddress,
        std::shared_ptr<const THostRecord> host = nullptr);
    // 0, 2 or 3, from the view's menu items at this moment.
    int Threshold() const;

    // Every kept line since the last Clear, oldest first; unbounded.
    const QStringList& LogLines() const { return m_lines; }
    // Empties LogLines (the label is left as it is).
    void Clear();

    // "copy log to clipboard": every line of LogLines followed by CR LF.
    void copy1Click();

    // A press of any button on the log label, at label coordinates: opens the
    // label row y div RowHeight (row 0 is the empty first row) of the text on
    // the screen with OpenHostPage. A press on no row does nothing.
    void labelInfoMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // The window's own press: the same path with window coordinates, unchanged.
    void FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // The tooltip of the label row at y (label coordinates): the details of
    // the found host shown there, as plain text lines; empty for any other row.
    QString ToolTipAt(int y) const;

    // Opens a line longer than 7 characters and made of digits and "." alone
    // as the web page of its host: "http://" and the host in plain dotted
    // decimal (octets written with leading zeros are read as decimal, as the
    // engine reads them). A line that is no such address opens nothing.
    // A line that is an IPv6 address opens http://[ADDRESS]/; one with a
    // zone (fe80::1%eth0) opens nothing, since browsers refuse zones.
    void OpenHostPage(const QString& line);

    // Test seam: the clock of the verbose timestamps (default: the local time).
    void setClock(std::function<QTime()> clock);

private:
    void refreshDisplay();
    // CR LF + line for each of lines [first, end); empty when it cannot be built.
    QString displayText(qsizetype first, qsizetype end) const;
    void openHostPage(const QString& line, const QString& hostAddress);
    // The line of LogLines in display row row of shown, a text the log gave
    // the label, on a row of its own; -1 when shown is no longer made of LogLines.
    qsizetype lineAtRow(const QString& shown, qsizetype row) const;
    // True when the line is an IPv6 address: its page is opened when a browser can.
    bool openIpv6HostPage(const QString& line);

    ILogView* m_view;
    QStringList m_lines;
    QStringList m_hostAddresses; // per line of m_lines; empty for most
    std::vector<std::shared_ptr<const THostRecord>> m_hosts; // likewise; null for most
    std::function<QTime()> m_clock;
};

#endif // SONDRIX2_UI_ACTIVITYLOG_H
