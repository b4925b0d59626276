/*
 * Tests TActivityLog against a FakeView that plays its label and check boxes, a clock fixed by
 * setClock, and a shell hook that records each open request. init() builds a fresh log for every
 * test function, so no lines carry over, and cleanup() removes the hook before the log goes. The
 * checks cover which levels are kept, the time stamp, blank lines, the twenty-line label window,
 * clearing, and how a click's y position or an address text becomes a URL to open. Each line shows
 * in the label as CR LF followed by the line, so the label's first row is empty.
 */
#include "ui/ActivityLog.h"

#include "platform/Shell.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <optional>
#include <stdexcept>

namespace {

// The time every test sees unless it sets its own clock; Stamp is its verbose prefix of two-digit
// seconds, padded milliseconds and a blank.
const QTime Now(10, 20, 7, 42);
const QString Stamp = QStringLiteral("07 042 ");

// Plain data members let each test set the check boxes and read the label's text directly.
struct FakeView : ILogView
{
    QString text;
    bool verbose = false;
    bool alsoBad = false;
    bool failing = false;

    QString labelText() const override { return text; }
    // What the screen shows, when it lags behind the label's text.
    std::optional<QString> screen;
    QString screenLabelText() const override { return screen.value_or(text); }
    void setLabelText(const QString& t) override
    {
        // Throws only for non-empty text, so clearing the label still works while writing any line
        // fails.
        if (failing && !t.isEmpty())
            throw std::runtime_error("label gone");
        text = t;
    }
    bool verboseChecked() const override { return verbose; }
    bool alsoBadChecked() const override { return alsoBad; }
};

// The label text the log is expected to produce: each line preceded by CR LF, so ["a", "b"] gives
// "\r\na\r\nb" and an empty list gives an empty string.
QString displayOf(const QStringList& lines)
{
    QString display;
    for (const QString& line : lines)
        display += "\r\n" + line;
    return display;
}

} // namespace

class TestActivityLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void threshold_data();
    void threshold();
    void timestamp_data();
    void timestamp();
    void clockFollowsTheTimeZoneOfEachRun();
    void verboseSwitchedOnBetweenLines();
    void blankLines_data();
    void blankLines();
    void twentyFirstLine();
    void clearStartsAfresh();
    void labelFailureKeepsLine();
    void click_data();
    void click();
    void clickReadsTheScreen_data();
    void clickReadsTheScreen();
    void openHostPage_data();
    void openHostPage();
    void copyToClipboard();

private:
    FakeView m_view;
    std::unique_ptr<TActivityLog> m_log;
    QStringList m_opened;
};

void TestActivityLog::init()
{
    // Fresh view state for each test; the log keeps the view's address, which stays valid because
    // m_view is a member.
    m_view = FakeView();
    m_log = std::make_unique<TActivityLog>(&m_view);
    m_log->setClock([] { return Now; });
    m_opened.clear();
    platform::SetShellExecuteHook([this](const std::string& verb, const std::string& file,
                                         const std::string& parameters, const std::string& directory, int showCmd) {
        m_opened << QString::fromStdString(verb + " " + file + " [" + parameters + "] [" + directory + "] ")
                + QString::number(showCmd);
        return true;
    });
}

void TestActivityLog::cleanup()
{
    // The hook captures this, so it is removed before the next test installs its own.
    platform::SetShellExecuteHook({});
    m_log.reset();
}

void TestActivityLog::threshold_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<bool>("alsoBad");
    QTest::addColumn<bool>("kept");

    // A line is kept when its level reaches the mode's threshold. In "also bad" mode level 2 is
    // kept and level 1 dropped; in both verbose modes only level -1 is dropped.
    struct Mode
    {
        const char* name;
        bool verbose;
        bool alsoBad;
        int threshold;
    };
    // Verbose wins over "also show failed".
    const Mode modes[] = {
        { "default", false, false, 3 },
        { "also bad", false, true, 2 },
        { "verbose", true, false, 0 },
        { "verbose and also bad", true, true, 0 },
    };
    for (const Mode& mode : modes) {
        for (int level : { -1, 0, 1, 2, 3, 4, 5 })
            QTest::addRow("%s, level %d", mode.name, level)
                << level << mode.verbose << mode.alsoBad << (level >= mode.threshold);
    }
}

void TestActivityLog::threshold()
{
    QFETCH(int, level);
    QFETCH(bool, verbose);
    QFETCH(bool, alsoBad);
    QFETCH(bool, kept);
    m_view.verbose = verbose;
    m_view.alsoBad = alsoBad;

    m_log->AddLog("192.168.0.8;  ( 0/2 )", level);

    // Verbose mode prefixes the stored line with Stamp, and the label shows the stored text.
    const QString stored = (verbose ? Stamp : QString()) + "192.168.0.8;  ( 0/2 )";
    QCOMPARE(m_log->LogLines(), kept ? QStringList { stored } : QStringList {});
    QCOMPARE(m_view.text, kept ? "\r\n" + stored : QString());
}

void TestActivityLog::timestamp_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");

    // 10:20:07.042 gives "07 042 ": the hour and minute are not shown. An invalid QTime adds no
    // stamp at all.
    QTest::newRow("two-digit seconds, milliseconds padded") << QTime(10, 20, 7, 42) << "07 042 host";
    QTest::newRow("last second and millisecond") << QTime(23, 59, 59, 999) << "59 999 host";
    QTest::newRow("on the minute") << QTime(8, 0, 0, 5) << "00 005 host";
    QTest::newRow("clock without a time") << QTime() << "host";
}

void TestActivityLog::timestamp()
{
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    m_log->setClock([time] { return time; });
    m_view.verbose = true;

    m_log->AddLog("host", 0);

    QCOMPARE(m_log->LogLines(), QStringList { expected });
}

void TestActivityLog::clockFollowsTheTimeZoneOfEachRun()
{
    // The log's own clock against Qt's, in two zones whose offsets differ by
    // 5 h 30 min and 45 s: every field of the stamp must follow the zone.
    const QByteArray saved = qgetenv("TZ");
    const auto restore = qScopeGuard([&] {
        saved.isNull() ? qunsetenv("TZ") : qputenv("TZ", saved);
        // Restores TZ, or unsets it when it was unset, then calls LocalTimeChanged. The loop calls
        // neither for its two zones, so LocalTimeNow is expected to follow each TZ change by
        // itself.
        LocalTimeChanged();
    });
    for (const char* zone : { "UTC0", "<+0530>-5:30:45" }) {
        qputenv("TZ", zone);
        m_log->Clear();
        const QTime before = QTime::currentTime();
        const QTime ours = LocalTimeNow();
        const QTime after = QTime::currentTime();
        // ours is checked against two Qt readings; a midnight wrap between them would make that
        // bracket meaningless, so that case fails with its own message.
        QVERIFY2(before <= after, "the day turned during the test");
        QVERIFY2(before <= ours && ours <= after,
            qPrintable(zone + QStringLiteral(": ") + ours.toString("hh:mm:ss.zzz") + " outside "
                + before.toString("hh:mm:ss.zzz") + " .. " + after.toString("hh:mm:ss.zzz")));
    }
}

void TestActivityLog::verboseSwitchedOnBetweenLines()
{
    // The verbose box is read for each line, so the line added before switching it on stays
    // unstamped.
    m_log->AddLog("Pinging 192.168.0.1 - 192.168.0.254", 5);
    m_view.verbose = true;
    m_log->AddLog("Thread execute: 192.168.0.1", 0);

    const QStringList expected { "Pinging 192.168.0.1 - 192.168.0.254", Stamp + "Thread execute: 192.168.0.1" };
    QCOMPARE(m_log->LogLines(), expected);
    QCOMPARE(m_view.text, displayOf(expected));
}

void TestActivityLog::blankLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<QStringList>("stored");

    // Without verbose, text made only of blanks and control characters is dropped. With verbose,
    // even empty or null text is stored as the bare Stamp. Kept text is stored as given, not
    // trimmed.
    QTest::newRow("empty") << "" << false << QStringList {};
    QTest::newRow("null") << QString() << false << QStringList {};
    QTest::newRow("blanks and control characters") << " \t\r\n\x01 " << false << QStringList {};
    QTest::newRow("empty, verbose") << "" << true << QStringList { Stamp };
    QTest::newRow("null, verbose") << QString() << true << QStringList { Stamp };
    QTest::newRow("padded text is stored untrimmed") << "  10 hosts found \t" << false
                                                     << QStringList { "  10 hosts found \t" };
    QTest::newRow("a character above 32 is not blank") << " ! " << false << QStringList { " ! " };
}

void TestActivityLog::blankLines()
{
    QFETCH(QString, text);
    QFETCH(bool, verbose);
    QFETCH(QStringList, stored);
    m_view.verbose = verbose;

    m_log->AddLog(text, 5);

    QCOMPARE(m_log->LogLines(), stored);
}

void TestActivityLog::twentyFirstLine()
{
    QStringList all;
    for (int i = 1; i <= 21; ++i) {
        all << QString("line %1").arg(i);
        m_log->AddLog(all.last(), 5);
        if (i == 20)
            QCOMPARE(m_view.text, displayOf(all));
    }

    QCOMPARE(m_log->LogLines(), all);
    QCOMPARE(m_view.text, displayOf(all.mid(1)));
}

void TestActivityLog::clearStartsAfresh()
{
    // Twenty-five lines overflow the label before Clear, so the checks show that both the stored
    // lines and the label start over.
    for (int i = 0; i < 25; ++i)
        m_log->AddLog(QString("old %1").arg(i), 5);

    m_log->Clear();
    m_log->AddLog("new", 5);

    QCOMPARE(m_log->LogLines(), QStringList { "new" });
    QCOMPARE(m_view.text, QString("\r\nnew"));
}

void TestActivityLog::labelFailureKeepsLine()
{
    // setLabelText throws for every line, yet both lines must still be stored.
    m_view.failing = true;

    m_log->AddLog("192.168.0.5", 3);
    m_log->AddLog("1 hosts found", 5);

    QCOMPARE(m_log->LogLines(), (QStringList { "192.168.0.5", "1 hosts found" }));
}

void TestActivityLog::click_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("y");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("throughForm");
    QTest::addColumn<QString>("opened");

    // Rows are 17 pixels high, and row 0 is the empty row before the first CR LF. y 17..33 is row
    // 1 and 34..50 is row 2, so y 51 falls below two lines, and 352 is row 20.
    const QStringList hosts { "192.168.0.5", "10.0.0.15" };
    QTest::newRow("row 1, top pixel") << hosts << 17 << Qt::LeftButton << false << "192.168.0.5";
    QTest::newRow("row 1, bottom pixel") << hosts << 33 << Qt::LeftButton << false << "192.168.0.5";
    QTest::newRow("row 2") << hosts << 34 << Qt::LeftButton << false << "10.0.0.15";
    QTest::newRow("right button") << hosts << 20 << Qt::RightButton << false << "192.168.0.5";
    QTest::newRow("middle button") << hosts << 40 << Qt::MiddleButton << false << "10.0.0.15";
    QTest::newRow("empty first row") << hosts << 0 << Qt::LeftButton << false << "";
    QTest::newRow("empty first row, last pixel") << hosts << 16 << Qt::LeftButton << false << "";
    QTest::newRow("below the last line") << hosts << 51 << Qt::LeftButton << false << "";
    QTest::newRow("far below") << hosts << 352 << Qt::LeftButton << false << "";
    QTest::newRow("above the label") << hosts << -40 << Qt::LeftButton << false << "";
    // FormMouseDown with the same y must open the same row as a click on the label.
    QTest::newRow("window press, same rows") << hosts << 34 << Qt::LeftButton << true << "10.0.0.15";

    // A stored line holding CR LF takes two rows and pushes the rest down.
    const QStringList info { "Sondrix2\r\nping sweeper", "10.0.0.15" };
    // Row 2 shows "ping sweeper", which is no address, and the second stored line moves down to
    // row 3.
    QTest::newRow("shifted: second row of the info line") << info << 34 << Qt::LeftButton << false << "";
    QTest::newRow("shifted: address on row 3") << info << 51 << Qt::LeftButton << false << "10.0.0.15";

    const QStringList results { "192.168.0.7;  ( 2/2 )", "192.168.0.7" };
    // A result line opens nothing; the bare address on the next row does.
    QTest::newRow("result line") << results << 17 << Qt::LeftButton << false << "";
    QTest::newRow("found line after it") << results << 34 << Qt::LeftButton << false << "192.168.0.7";

    // Found lines show the host as typed and open the address that was pinged.
    QTest::newRow("typed with leading zeros") << QStringList { "010.000.000.001|10.0.0.1" } << 17 << Qt::LeftButton
                                              << false << "10.0.0.1";
    QTest::newRow("typed as one number") << QStringList { "12345678|0.188.97.78" } << 17 << Qt::LeftButton << false
                                         << "0.188.97.78";
    QTest::newRow("pinged address below a two-row line")
        << QStringList { "Sondrix2\r\nping sweeper", "010.000.000.001|10.0.0.1", "010.000.000.002|10.0.0.2" }
        << 68 << Qt::LeftButton << false << "10.0.0.2";
}

void TestActivityLog::click()
{
    QFETCH(QStringList, lines);
    QFETCH(int, y);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, throughForm);
    QFETCH(QString, opened);
    // "line|address": a found host's line with the address pinged for it.
    for (const QString& line : lines) {
        const qsizetype bar = line.indexOf(u'|');
        // Without a bar, indexOf gives -1 and left(-1) keeps the whole line, with no pinged
        // address.
        m_log->AddLog(line.left(bar), 5, bar < 0 ? QString() : line.mid(bar + 1));
    }

    if (throughForm)
        m_log->FormMouseDown(button, Qt::NoModifier, 100, y);
    else
        m_log->labelInfoMouseDown(button, Qt::NoModifier, 100, y);

    // Only the http URL of the address is opened, with show command 5; an empty opened means no
    // open request at all.
    QCOMPARE(m_opened, opened.isEmpty() ? QStringList {} : QStringList { "open http://" + opened + " [] [] 5" });
}

// The screen may still show an older text of the label: a click opens the
// row as the screen shows it, with the address pinged for that row's line.
void TestActivityLog::clickReadsTheScreen_data()
{
    QTest::addColumn<int>("hosts"); // lines "010.000.000.N", pinged as 10.0.0.N
    QTest::addColumn<int>("behind"); // lines the screen lacks of the label's text; -1: nothing shown yet
    QTest::addColumn<bool>("cleared"); // the log was emptied after the screen's text
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("opened");
    // Up to date with 21 hosts, the label shows hosts 2..21, so row 11 is host 12. One line
    // behind, it shows hosts 1..20, so row 11 is host 11.
    QTest::newRow("up to date") << 21 << 0 << false << 11 << "10.0.0.12";
    QTest::newRow("one line behind, full log moved up") << 21 << 1 << false << 11 << "10.0.0.11";
    QTest::newRow("three lines behind") << 25 << 3 << false << 20 << "10.0.0.22";
    QTest::newRow("behind, log not full yet") << 5 << 2 << false << 3 << "10.0.0.3";
    QTest::newRow("behind, row not shown yet") << 5 << 2 << false << 4 << "";
    QTest::newRow("log emptied since: the text read as an address") << 3 << 0 << true << 2 << "10.0.0.2";
    QTest::newRow("nothing shown yet") << 3 << -1 << false << 1 << "";
}

void TestActivityLog::clickReadsTheScreen()
{
    QFETCH(int, hosts);
    QFETCH(int, behind);
    QFETCH(bool, cleared);
    QFETCH(int, row);
    QFETCH(QString, opened);
    QStringList lines;
    for (int i = 1; i <= hosts; ++i) {
        lines << QStringLiteral("010.000.000.%1").arg(i, 3, 10, QLatin1Char('0'));
        m_log->AddLog(lines.last(), 3, QStringLiteral("10.0.0.%1").arg(i));
    }
    const qsizetype end = lines.size() - std::max(behind, 0);
    // behind -1 sets an empty string as the screen's text, so nothing shows even though the label
    // holds lines.
    m_view.screen = behind < 0 ? QString() : displayOf(lines.mid(std::max<qsizetype>(0, end - 20), std::min<qsizetype>(end, 20)));
    if (cleared)
        m_log->Clear();

    // Aims at the middle of the row: row 11 gives y 195.
    m_log->labelInfoMouseDown(Qt::LeftButton, Qt::NoModifier, 100, row * 17 + 8);

    QCOMPARE(m_opened, opened.isEmpty() ? QStringList {} : QStringList { "open http://" + opened + " [] [] 5" });
}

void TestActivityLog::openHostPage_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("host"); // empty: nothing opened

    QTest::newRow("seven characters") << "1.1.1.1" << "";
    QTest::newRow("eight characters") << "10.0.0.1" << "10.0.0.1";
    QTest::newRow("found host") << "10.0.0.15" << "10.0.0.15";
    QTest::newRow("found host, class C") << "192.168.0.5" << "192.168.0.5";
    // Decimal, as pinged; URL rules would read 8.0.0.1.
    QTest::newRow("leading zeros") << "010.000.000.001" << "10.0.0.1";
    QTest::newRow("digits alone, no address") << "12345678" << "";
    QTest::newRow("octet above 255") << "10.0.0.256" << "";
    QTest::newRow("five octets") << "10.0.0.1.5" << "";
    QTest::newRow("result line") << "192.168.0.5;  ( 2/2 )" << "";
    QTest::newRow("range line") << "192.168.0.1 - 192.168.0.254" << "";
    QTest::newRow("time-stamped") << "07 042 192.168.0.5" << "";
    QTest::newRow("trailing blank") << "192.168.0.5 " << "";
    QTest::newRow("host name") << "router.lan" << "";
    QTest::newRow("empty") << "" << "";
    // IPv6: the address in brackets; a zone, which browsers refuse, opens nothing.
    QTest::newRow("IPv6 global") << "2001:db8::7" << "[2001:db8::7]/";
    // The long form opens in its compressed canonical form.
    QTest::newRow("IPv6 long form") << "2001:0db8:0:0::0007" << "[2001:db8::7]/";
    QTest::newRow("IPv6 link-local with zone") << "fe80::1%lo" << "";
    QTest::newRow("IPv6 group") << "ff02::1%lo" << "";
    QTest::newRow("IPv6 result line") << "2001:db8::7;  ( 2/2 )" << "";
}

void TestActivityLog::openHostPage()
{
    QFETCH(QString, line);
    QFETCH(QString, host);

    m_log->OpenHostPage(line);

    QCOMPARE(m_opened, host.isEmpty() ? QStringList {} : QStringList { "open http://" + host + " [] [] 5" });
}

void TestActivityLog::copyToClipboard()
{
    // Level 3 lines are kept at the default threshold, so all 23 are stored although the label
    // holds only 20, and the copy must include all of them.
    QString expected;
    for (int i = 1; i <= 23; ++i) {
        m_log->AddLog(QString("192.168.0.%1").arg(i), 3);
        expected += QString("192.168.0.%1\r\n").arg(i);
    }
    // Level 2 is below the default threshold, so this line is never stored and is missing from the
    // copy.
    m_log->AddLog("192.168.0.30;  ( 0/2 )", 2);
    m_log->AddLog("Sondrix2\r\nping sweeper", 5);
    // Each copied line ends with CR LF, including a line that itself holds one.
    expected += "Sondrix2\r\nping sweeper\r\n";

    m_log->copy1Click();

    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

QTEST_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
