/*
 * Tests the terminal side of the sweeper: which command lines choose terminal mode, how sweep
 * options are parsed or rejected, that the console view prints what the window's activity log
 * keeps, and whole runs against the fake echo service. Runs use hooks in place of name resolution,
 * reverse names, the neighbour table and the beeper. init installs a beep counter and cleanup
 * clears every hook, so no test leaks into the next. Each run writes to temporary streams that are
 * read back after the sweep object is gone. Output whose order depends on thread timing is put in
 * a fixed order before comparing. Each run test waits for all worker threads to end before its
 * fake service goes.
 */
#include "console/ConsoleScanView.h"
#include "console/ConsoleSweep.h"
#include "console/SweepCommand.h"
#include "platform/Beep.h"
#include "platform/HostLookup.h"
#include "platform/Sockets.h"
#include "platform/Thread.h"
#include "scan/ScanController.h"
#include "tests/console/ConsoleTestStreams.h"
#include "tests/support/FakeIcmpService.h"
#include "ui/ActivityLog.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cstdio>

// Without these declarations addColumn and QFETCH could not carry the command kind and output
// format through the data tables.
Q_DECLARE_METATYPE(TSweepCommand::Kind)
Q_DECLARE_METATYPE(TOutputFormat)

namespace {

using Args = QStringList;

// Converts to the std::string vector that IsSweepCommandLine and ParseSweepCommand take, keeping
// the argument order.
std::vector<std::string> toArgs(const QStringList& list)
{
    std::vector<std::string> args;
    for (const QString& arg : list)
        args.push_back(arg.toStdString());
    return args;
}

// Keeps the label text and answers the two checkbox queries with fixed values, so TActivityLog
// filters exactly as the data row sets them.
struct LogView : ILogView
{
    QString text;
    bool verbose = false;
    bool alsoBad = false;
    QString labelText() const override { return text; }
    void setLabelText(const QString& t) override { text = t; }
    bool verboseChecked() const override { return verbose; }
    bool alsoBadChecked() const override { return alsoBad; }
};

// A run's output with each stretch of found hosts in address order: two hosts
// that answer at the same moment may be reported either way.
QString hostsInAddressOrder(const QString& out)
{
    static const QRegularExpression address(QStringLiteral("\\A\\d+\\.\\d+\\.\\d+\\.\\d+\\z"));
    QStringList lines = out.split('\n');
    // Each pass finds the run of address lines that starts at first and sorts it; a line that is
    // not an address gives an empty run and is left alone.
    for (qsizetype first = 0; first < lines.size(); ++first) {
        qsizetype end = first;
        while (end < lines.size() && address.match(lines[end]).hasMatch())
            ++end;
        std::sort(lines.begin() + first, lines.begin() + end, [](const QString& a, const QString& b) {
            return ntohl(inet_addr(qPrintable(a))) < ntohl(inet_addr(qPrintable(b)));
        });
        // Moves first to the run's last line so that ++first resumes after it; for an empty run
        // end - 1 is first - 1 and max keeps first. Example: for lines range, attempting, .7, .3,
        // summary, the pass at 2 sorts .7 and .3 and sets first to 3.
        first = std::max(first, end - 1);
    }
    return lines.join('\n');
}

// Waits until no worker thread is left, so that the fake service can go;
// workers handing lines over wait for the event loop.
bool waitForWorkers()
{
    // Polls for up to 10 seconds, and processes events each time because a worker handing lines
    // over cannot end until the event loop delivers them; it returns true only when the count
    // reached zero.
    QDeadlineTimer deadline(10000);
    while (platform::RunningThreadCount() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return platform::RunningThreadCount() == 0;
}

} // namespace

class TestConsoleSweep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandLineMode_data();
    void commandLineMode();
    void parse_data();
    void parse();
    void sameLinesAsTheLog_data();
    void sameLinesAsTheLog();
    void sweep_data();
    void sweep();
    void records_data();
    void records();
    void slowNameIsGivenUp();
    void stopDuringSpawning();
    void stopDuringEcho();

private:
    // Atomic, so increments from whatever thread calls the beep hook are all counted.
    std::atomic<int> m_beeps { 0 };
};

void TestConsoleSweep::init()
{
    m_beeps = 0;
    // Replaces the real beep; the two arguments are ignored and only the number of calls is
    // checked.
    platform::SetBeepHook([this](uint32_t, uint32_t) { ++m_beeps; });
}

void TestConsoleSweep::cleanup()
{
    // Every hook is reset, including ones the test did not set, so the next test starts from the
    // real behaviour.
    platform::SetBeepHook(nullptr);
    platform::SetResolverHook(nullptr);
    platform::SetReverseNameHook(nullptr);
    platform::SetNeighbourHook(nullptr);
}

// Judging by the rows, any terminal option, even --verbose among Qt options, chooses the terminal;
// no arguments, Qt options alone or an unknown option go to the window.
void TestConsoleSweep::commandLineMode_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<bool>("terminal");

    QTest::newRow("nothing: the window") << Args {} << false;
    QTest::newRow("Qt options: the window") << Args { "-platform", "offscreen", "-style", "fusion" } << false;
    QTest::newRow("unknown option: the window's usage check") << Args { "--bogus" } << false;
    QTest::newRow("sweep") << Args { "--sweep", "10.0.0.0" } << true;
    QTest::newRow("sweep with =") << Args { "--sweep=10.0.0.0" } << true;
    QTest::newRow("an option without sweep") << Args { "-platform", "offscreen", "--verbose" } << true;
    QTest::newRow("help") << Args { "--help" } << true;
    QTest::newRow("short help") << Args { "-h" } << true;
    QTest::newRow("version") << Args { "--version" } << true;
}

void TestConsoleSweep::commandLineMode()
{
    QFETCH(Args, args);
    QFETCH(bool, terminal);
    QCOMPARE(IsSweepCommandLine(toArgs(args)), terminal);
}

void TestConsoleSweep::parse_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<TSweepCommand::Kind>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("timeout");
    // v verbose, a also failed, s sound, j jsonl, c csv, n no names
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("error");

    using K = TSweepCommand::Kind;
    // The defaults every row checks: count 255, timeout 500 ms, text format, names on, no flags.
    QTest::newRow("defaults") << Args { "--sweep", "10.0.0.0" } << K::Sweep << "10.0.0.0" << 255 << 500 << ""
                              << "";
    QTest::newRow("every option") << Args { "--verbose", "--sweep", "host.example", "--count", "20", "--timeout",
        "1500", "--also-failed", "--sound" }
                                  << K::Sweep << "host.example" << 20 << 1500 << "vas"
                                  << "";
    // 2147483647 is the largest int32 and is accepted; the row "timeout too big" shows one more is
    // rejected.
    QTest::newRow("values after =") << Args { "--sweep=10.0.0.0", "--count=1", "--timeout=2147483647" } << K::Sweep
                                    << "10.0.0.0" << 1 << 2147483647 << ""
                                    << "";
    QTest::newRow("records, no names") << Args { "--sweep", "10.0.0.0", "--format", "jsonl", "--no-names" }
                                       << K::Sweep << "10.0.0.0" << 255 << 500 << "jn"
                                       << "";
    QTest::newRow("csv after =") << Args { "--format=csv", "--sweep=h", "--also-failed" } << K::Sweep << "h" << 255
                                 << 500 << "ca"
                                 << "";
    QTest::newRow("text, verbose") << Args { "--sweep", "h", "--format", "text", "--verbose" } << K::Sweep << "h"
                                   << 255 << 500 << "v"
                                   << "";
    // --help is honoured even after an option the parser would otherwise reject.
    QTest::newRow("help wins") << Args { "--bogus", "--help" } << K::Help << "" << 255 << 500 << ""
                               << "";
    QTest::newRow("version") << Args { "--version" } << K::Version << "" << 255 << 500 << ""
                             << "";

    // A usage error leaves the target empty and the options at their defaults, and parse checks
    // those fields as well as the message.
    auto bad = [](const char* name, const Args& args, const char* error) {
        QTest::newRow(name) << args << K::UsageError << "" << 255 << 500 << "" << error;
    };
    bad("no target", { "--sweep" }, "--sweep needs a TARGET");
    // An empty value after = gets the longer message that describes a valid target, unlike a
    // missing value.
    bad("empty target", { "--sweep=" }, "--sweep needs a TARGET: a host or a class-C network ending in \".0\"");
    bad("option as target", { "--sweep", "--verbose" },
        "--sweep needs a TARGET: a host or a class-C network ending in \".0\"");
    bad("no sweep", { "--count", "5" }, "--sweep TARGET is missing");
    bad("target twice", { "--sweep", "a", "--sweep", "b" }, "--sweep given twice");
    bad("count missing", { "--sweep", "a", "--count" }, "--count needs a host count N");
    bad("count 0", { "--sweep", "a", "--count", "0" }, "--count needs a whole number from 1 to 255, not '0'");
    bad("count 256", { "--sweep", "a", "--count", "256" }, "--count needs a whole number from 1 to 255, not '256'");
    bad("count -1", { "--sweep", "a", "--count", "-1" }, "--count needs a whole number from 1 to 255, not '-1'");
    bad("count text", { "--sweep", "a", "--count=1x" }, "--count needs a whole number from 1 to 255, not '1x'");
    bad("count twice", { "--sweep", "a", "--count", "1", "--count", "2" }, "--count given twice");
    bad("timeout 0", { "--sweep", "a", "--timeout", "0" },
        "--timeout needs a whole number of milliseconds from 1 to 2147483647, not '0'");
    bad("timeout too big", { "--sweep", "a", "--timeout", "2147483648" },
        "--timeout needs a whole number of milliseconds from 1 to 2147483647, not '2147483648'");
    bad("timeout missing", { "--sweep", "a", "--timeout" }, "--timeout needs a timeout MS");
    bad("flag with value", { "--sweep", "a", "--sound=yes" }, "--sound takes no value");
    bad("unknown option", { "--sweep", "a", "--quiet" }, "unknown option '--quiet'");
    // Qt options that send the window's command line to the window are not accepted once the sweep
    // has chosen the terminal.
    bad("Qt option in the terminal", { "--sweep", "a", "-platform", "offscreen" }, "unknown option '-platform'");
    bad("extra argument", { "--sweep", "a", "b" }, "unexpected argument 'b'");
    bad("unknown format", { "--sweep", "a", "--format", "xml" }, "--format needs text, jsonl or csv, not 'xml'");
    bad("format in capitals", { "--sweep", "a", "--format=JSONL" }, "--format needs text, jsonl or csv, not 'JSONL'");
    bad("format missing", { "--sweep", "a", "--format" }, "--format needs a FORMAT: text, jsonl or csv");
    bad("format twice", { "--sweep", "a", "--format", "csv", "--format", "csv" }, "--format given twice");
    bad("no-names with a value", { "--sweep", "a", "--no-names=1" }, "--no-names takes no value");
    bad("verbose records", { "--sweep", "a", "--format", "jsonl", "--verbose" },
        "--verbose prints the log's lines: it needs --format text");
}

void TestConsoleSweep::parse()
{
    QFETCH(Args, args);
    QFETCH(TSweepCommand::Kind, kind);
    QFETCH(QString, target);
    QFETCH(int, count);
    QFETCH(int, timeout);
    QFETCH(QString, flags);
    QFETCH(QString, error);

    // Every field is compared for every row, so a usage error that set an option would also fail.
    const TSweepCommand command = ParseSweepCommand(toArgs(args));
    QCOMPARE(command.kind, kind);
    QCOMPARE(QString::fromStdString(command.error), error);
    QCOMPARE(QString::fromStdString(command.options.Target), target);
    QCOMPARE(command.options.Count, count);
    QCOMPARE(command.options.TimeoutMs, timeout);
    QCOMPARE(command.options.Verbose, flags.contains('v'));
    QCOMPARE(command.options.AlsoFailed, flags.contains('a'));
    QCOMPARE(command.options.Sound, flags.contains('s'));
    // j takes precedence over c; with neither the format must be text.
    QCOMPARE(command.options.Format,
        flags.contains('j')       ? TOutputFormat::Jsonl
            : flags.contains('c') ? TOutputFormat::Csv
                                  : TOutputFormat::Text);
    QCOMPARE(command.options.Names, !flags.contains('n'));
}

// The rows show the filters: by default the blank level 5 lines and all level 0 and 2 lines are
// dropped; also failed keeps the level 2 lines; verbose keeps every line with its stamp, so adding
// also failed changes nothing.
void TestConsoleSweep::sameLinesAsTheLog_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<bool>("alsoFailed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("default") << false << false
                             << "10.0.0.1-10.0.0.2\n"
                                "attempting 2 pings\n"
                                "10.0.0.1\n"
                                "1 hosts found\n";
    QTest::newRow("also failed") << false << true
                                 << "10.0.0.1-10.0.0.2\n"
                                    "attempting 2 pings\n"
                                    "10.0.0.1\n"
                                    "10.0.0.1;  ( 2/2 )\n"
                                    "10.0.0.2;  ( 0/2 )\n"
                                    "1 hosts found\n"
                                    "click title to copy\n"
                                    "results to clipboard\n";
    // Every line stamped with the seconds and milliseconds of 10:20:07.042;
    // a blank text is kept once it has its stamp.
    const QString verbose = "07 042 10.0.0.1-10.0.0.2\n"
                            "07 042 attempting 2 pings\n"
                            "07 042 \n"
                            "07 042 Thread create 1 per 10.0.0.1\n"
                            "07 042 Thread execute: 10.0.0.1\n"
                            "07 042 10.0.0.1\n"
                            "07 042 10.0.0.1;  ( 2/2 )\n"
                            "07 042 10.0.0.2;  ( 0/2 )\n"
                            "07 042  \t\n"
                            "07 042 1 hosts found\n"
                            "07 042 click title to copy\n"
                            "07 042 results to clipboard\n"
                            "07 042 TERMINATE 10.0.0.2;  ( 0/2 )\n";
    QTest::newRow("verbose") << true << false << verbose;
    QTest::newRow("verbose and also failed") << true << true << verbose;
}

// What the terminal prints is what the window's log keeps, line for line.
void TestConsoleSweep::sameLinesAsTheLog()
{
    QFETCH(bool, verbose);
    QFETCH(bool, alsoFailed);
    QFETCH(QString, expected);

    // Both clocks return this one time so that the two outputs carry identical stamps.
    const QTime now(10, 20, 7, 42);
    LogView logView;
    logView.verbose = verbose;
    logView.alsoBad = alsoFailed;
    TActivityLog log(&logView);
    log.setClock([&] { return now; });

    TSweepOptions options;
    options.Target = "10.0.0.0";
    options.Verbose = verbose;
    options.AlsoFailed = alsoFailed;
    Streams streams;
    TConsoleScanView view(options, streams.out, streams.err);
    view.setClock([&] { return now; });

    // Each pair is a text and its level; the same sequence goes to the log and to the console view
    // in the same order.
    const std::pair<const char*, int> lines[] = { { "10.0.0.1-10.0.0.2", 5 }, { "attempting 2 pings", 5 }, { "", 5 },
        { "Thread create 1 per 10.0.0.1", 0 }, { "Thread execute: 10.0.0.1", 0 }, { "10.0.0.1", 3 },
        { "10.0.0.1;  ( 2/2 )", 2 }, { "10.0.0.2;  ( 0/2 )", 2 }, { " \t", 5 }, { "1 hosts found", 5 },
        { "click title to copy", 2 }, { "results to clipboard", 2 }, { "TERMINATE 10.0.0.2;  ( 0/2 )", 0 } };
    for (const auto& [text, level] : lines) {
        log.AddLog(QString::fromUtf8(text), level);
        view.AddLog(text, level);
    }

    QCOMPARE(contents(streams.out), expected);
    // LogLines has no trailing newline, while the terminal ends each line with one.
    QCOMPARE(log.LogLines().join('\n') + '\n', expected);
    QCOMPARE(contents(streams.err), QString());
}

// From the rows: status 0 when some host answered and 1 when none did or the ping handle failed;
// with sound there is one beep per found host.
void TestConsoleSweep::sweep_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<bool>("createFails");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("beeps");

    // 192.168.0.3 and .7 answer; "livehost" resolves to .7, "nohost" to nothing.
    QTest::newRow("network, two hosts answer")
        << "192.168.0.0" << 10 << false << false
        << "192.168.0.1-192.168.0.10\nattempting 10 pings\n192.168.0.3\n192.168.0.7\n2 hosts found\n"
        << "" << 0 << 0;
    QTest::newRow("network with sound") << "192.168.0.0" << 8 << true << false
                                        << "192.168.0.1-192.168.0.8\nattempting 8 pings\n192.168.0.3\n"
                                           "192.168.0.7\n2 hosts found\n"
                                        << "" << 0 << 2;
    QTest::newRow("network, nobody answers")
        << "192.168.0.0" << 2 << false << false << "192.168.0.1-192.168.0.2\nattempting 2 pings\n0 hosts found\n"
        << "" << 1 << 0;
    // A single host ignores the count and prints its own opening line.
    QTest::newRow("single host whatever the count")
        << "192.168.0.7" << 255 << false << false << "pinging single host\n192.168.0.7\n1 hosts found\n"
        << "" << 0 << 0;
    QTest::newRow("silent single host") << "192.168.0.8" << 255 << false << false
                                        << "pinging single host\n0 hosts found\n"
                                        << "" << 1 << 0;
    QTest::newRow("host name") << "livehost" << 255 << false << false
                               << "pinging single host\nlivehost\n1 hosts found\n"
                               << "" << 0 << 0;
    // The resolver hook refuses this name; the error line comes from ReportUnresolvedTarget, not
    // from Run.
    QTest::newRow("unresolvable name") << "nohost" << 255 << false << false << "pinging single host\n0 hosts found\n"
                                       << "sondrix2: Unable to resolve nohost\n"
                                       << 1 << 0;
    const QString denied = QStringLiteral("Unable to get ping handle: ICMP not permitted: Operation not permitted "
                                          "(ping sockets need a group inside net.ipv4.ping_group_range, raw sockets "
                                          "need CAP_NET_RAW); see README");
    // The failure message shows on both streams: in the log lines as it is, and on the error
    // stream after the program name.
    QTest::newRow("ICMP not permitted") << "192.168.0.0" << 3 << false << true
                                        << "192.168.0.1-192.168.0.3\nattempting 3 pings\n" + denied
            + "\n0 hosts found\n"
                                        << "sondrix2: " + denied + "\n"
                                        << 1 << 0;
}

void TestConsoleSweep::sweep()
{
    QFETCH(QString, target);
    QFETCH(int, count);
    QFETCH(bool, sound);
    QFETCH(bool, createFails);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, status);
    QFETCH(int, beeps);

    FakeIcmpService fake;
    fake.setAnswer("192.168.0.3", FakeIcmpService::reply());
    fake.setAnswer("192.168.0.7", FakeIcmpService::reply());
    fake.setCreateFails(createFails);
    platform::SetResolverHook([](const std::string& name, std::string& officialName, uint32_t& address) {
        if (name != "livehost")
            return platform::WSAHOST_NOT_FOUND;
        officialName = name;
        address = inet_addr("192.168.0.7");
        return 0;
    });

    TSweepOptions options;
    options.Target = target.toStdString();
    options.Count = count;
    options.Sound = sound;
    // A short timeout keeps the silent hosts of each run brief.
    options.TimeoutMs = 50;
    Streams streams;
    {
        // The sweep lives in its own scope so that it is destroyed before the streams are read
        // back.
        TConsoleSweep consoleSweep(options, streams.out, streams.err);
        QCOMPARE(consoleSweep.Run(), status);
        // The run ended with its workers.
        QCOMPARE(consoleSweep.controller().LiveWorkerCount(), 0);
        // Called after Run for every row; only the "nohost" row expects it to print anything.
        consoleSweep.ReportUnresolvedTarget();
    }
    // .3 and .7 may answer in either order, so found hosts are compared in address order.
    QCOMPARE(hostsInAddressOrder(contents(streams.out)), out);
    QCOMPARE(contents(streams.err), err);
    QCOMPARE(m_beeps.load(), beeps);
    QVERIFY(waitForWorkers());
}

void TestConsoleSweep::records_data()
{
    QTest::addColumn<TOutputFormat>("format");
    QTest::addColumn<bool>("alsoFailed");
    QTest::addColumn<bool>("names");
    QTest::addColumn<QString>("out"); // round trips, times and the elapsed time as R, T and E
    // Whether the order of the lines is the behaviour: a silent host's record
    // comes when its worker ends, which a loaded machine may delay past a
    // later host's answer.
    QTest::addColumn<bool>("ordered");

    // %1 takes the name or null; R and T match the placeholders that records puts in place of
    // measured round trips and times.
    const QString three = "{\"host\":{\"ip\":\"192.168.0.3\",\"family\":\"ipv4\",\"target\":\"192.168.0.3\",\"state\":\"up\","
                          "\"rtt_ms\":R,\"ttl\":128,\"name\":%1,\"mac\":\"00:22:72:01:02:03\",\"vendor\":"
                          "\"Vendor, \\\"One\\\"\",\"time\":T}}\n";
    const QString seven = "{\"host\":{\"ip\":\"192.168.0.7\",\"family\":\"ipv4\",\"target\":\"192.168.0.7\",\"state\":\"up\","
                          "\"rtt_ms\":R,\"ttl\":64,\"name\":%1,\"mac\":null,\"vendor\":null,\"time\":T}}\n";
    // A silent host's record: every measured field null, only its time kept.
    const auto down = [](int host) {
        return QString("{\"host\":{\"ip\":\"192.168.0.%1\",\"family\":\"ipv4\",\"target\":\"192.168.0.%1\",\"state\":\"down\","
                       "\"rtt_ms\":null,\"ttl\":null,\"name\":null,\"mac\":null,\"vendor\":null,\"time\":T}}\n")
            .arg(host);
    };
    // Eight hosts tried and two up, matching options.Count and the two answering hosts in records.
    const QString summary = "{\"summary\":{\"target\":\"192.168.0.0\",\"tried\":8,\"up\":2,\"elapsed_ms\":E}}\n";

    // .3 is named late: .7, named at once, still comes after it.
    QTest::newRow("jsonl") << TOutputFormat::Jsonl << false << true
                           << three.arg("\"three.lab\"") + seven.arg("\"seven.lab\"") + summary << true;
    // Unordered, since silent hosts' records may come at any point between the others.
    QTest::newRow("jsonl, also failed, no names")
        << TOutputFormat::Jsonl << true << false
        << down(1) + down(2) + three.arg("null") + down(4) + down(5) + down(6) + seven.arg("null") + down(8) + summary << false;
    QTest::newRow("csv") << TOutputFormat::Csv << false << true
                         << "ip,state,rtt_ms,ttl,name,mac,vendor,time\r\n"
                            "192.168.0.3,up,R,128,three.lab,00:22:72:01:02:03,\"Vendor, \"\"One\"\"\",T\r\n"
                            "192.168.0.7,up,R,64,seven.lab,,,T\r\n"
                         << true;
    QTest::newRow("csv, also failed") << TOutputFormat::Csv << true << true
                                      << "ip,state,rtt_ms,ttl,name,mac,vendor,time\r\n"
                                         "192.168.0.1,down,,,,,,T\r\n192.168.0.2,down,,,,,,T\r\n"
                                         "192.168.0.3,up,R,128,three.lab,00:22:72:01:02:03,\"Vendor, \"\"One\"\"\",T\r\n"
                                         "192.168.0.4,down,,,,,,T\r\n192.168.0.5,down,,,,,,T\r\n"
                                         "192.168.0.6,down,,,,,,T\r\n192.168.0.7,up,R,64,seven.lab,,,T\r\n"
                                         "192.168.0.8,down,,,,,,T\r\n"
                                      << false;
    // The text format prints the log's lines, and the lookups check in records expects no reverse
    // lookups for it.
    QTest::newRow("text: the log's lines, no lookups")
        << TOutputFormat::Text << false << true
        << "192.168.0.1-192.168.0.8\nattempting 8 pings\n192.168.0.3\n192.168.0.7\n2 hosts found\n" << true;
}

// Each host that answered becomes a record once its name, MAC address and
// vendor are known, in the order the hosts answered; silent hosts with "also
// failed"; the summary last.
void TestConsoleSweep::records()
{
    QFETCH(TOutputFormat, format);
    QFETCH(bool, alsoFailed);
    QFETCH(bool, names);
    QFETCH(QString, out);
    QFETCH(bool, ordered);

    FakeIcmpService fake;
    // The argument is the TTL the record reports: 128 here, 64 for .7.
    fake.setAnswer("192.168.0.3", FakeIcmpService::reply(128));
    fake.setAnswer("192.168.0.7", FakeIcmpService::reply(64));
    // Silent hosts answer at once, so that no lookup is given up here.
    fake.setDefaultAnswer(FakeIcmpService::error(platform::IP_DEST_HOST_UNREACHABLE));
    // Shared so that the hook's copy and the test read one counter, whichever thread calls the
    // hook.
    auto lookups = std::make_shared<std::atomic<int>>(0);
    platform::SetReverseNameHook([lookups](const std::string& address) {
        ++*lookups;
        if (address == "192.168.0.3") {
            // Delays .3's name by 200 ms, so .7 is named first and the test checks that records
            // still follow the order the hosts answered.
            QThread::msleep(200);
            return std::string("three.lab");
        }
        return address == "192.168.0.7" ? std::string("seven.lab") : std::string();
    });
    // Only .3 has a MAC; its first three bytes 00:22:72 match the registry line written below,
    // which gives the vendor.
    platform::SetNeighbourHook([](const std::string& address) -> std::optional<platform::MacAddress> {
        if (address == "192.168.0.3")
            return platform::MacAddress { 0x00, 0x22, 0x72, 1, 2, 3 };
        return std::nullopt;
    });
    QTemporaryDir registry;
    QFile oui(registry.filePath("oui.txt"));
    QVERIFY(oui.open(QIODevice::WriteOnly));
    // The vendor holds a comma and quotes, so the expected output checks JSON escaping and CSV
    // quoting with doubled quotes.
    oui.write("002272     (base 16)\t\tVendor, \"One\"\r\n");
    oui.close();

    TSweepOptions options;
    options.Target = "192.168.0.0";
    options.Count = 8;
    // Long enough that the 200 ms lookup finishes before any name is given up.
    options.TimeoutMs = 5000;
    options.Format = format;
    options.AlsoFailed = alsoFailed;
    options.Names = names;
    options.VendorDirectory = registry.path().toStdString();
    Streams streams;
    {
        TConsoleSweep consoleSweep(options, streams.out, streams.err);
        QCOMPARE(consoleSweep.Run(), 0);
    }
    QString got = contents(streams.out);
    // Puts placeholders in for the values that change between runs: round trips with three
    // decimals, ISO times with milliseconds and offset (quoted in JSON, followed by \r in CSV) and
    // the elapsed milliseconds.
    got.replace(QRegularExpression("\"rtt_ms\":[0-9]+\\.[0-9]{3}"), "\"rtt_ms\":R")
        .replace(QRegularExpression(",up,[0-9]+\\.[0-9]{3},"), ",up,R,")
        .replace(QRegularExpression("\"20[0-9-]{8}T[0-9:]{8}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}\""), "T")
        .replace(QRegularExpression(",20[0-9-]{8}T[0-9:]{8}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}\r"), ",T\r")
        .replace(QRegularExpression("\"elapsed_ms\":[0-9]+"), "\"elapsed_ms\":E");
    // For unordered rows both sides are sorted line by line, so only the set of lines is compared.
    if (!ordered) {
        QStringList gotLines = got.split(QLatin1Char('\n'));
        QStringList outLines = out.split(QLatin1Char('\n'));
        gotLines.sort();
        outLines.sort();
        got = gotLines.join(QLatin1Char('\n'));
        out = outLines.join(QLatin1Char('\n'));
    }
    QCOMPARE(got, out);
    QCOMPARE(contents(streams.err), QString());
    // Names are looked up only for record formats with names on, and only for .3 and .7, the two
    // hosts that answered.
    QCOMPARE(lookups->load(), format != TOutputFormat::Text && names ? 2 : 0);
    QVERIFY(waitForWorkers());
}

// A name still unknown when the run ends gets the echo timeout more; then the
// record is written without it.
void TestConsoleSweep::slowNameIsGivenUp()
{
    FakeIcmpService fake;
    fake.setAnswer("192.168.0.1", FakeIcmpService::reply());
    fake.setDefaultAnswer(FakeIcmpService::error(platform::IP_DEST_HOST_UNREACHABLE));
    // Nothing releases the semaphore during the run, so the lookup blocks for up to 10 seconds,
    // well past the 300 ms echo timeout.
    auto release = std::make_shared<QSemaphore>();
    platform::SetReverseNameHook([release](const std::string&) {
        release->tryAcquire(1, 10000);
        return std::string("late.lab");
    });
    TSweepOptions options;
    options.Target = "192.168.0.0";
    options.Count = 2;
    options.TimeoutMs = 300;
    options.Format = TOutputFormat::Jsonl;
    Streams streams;
    QElapsedTimer timer;
    timer.start();
    {
        TConsoleSweep consoleSweep(options, streams.out, streams.err);
        QCOMPARE(consoleSweep.Run(), 0);
    }
    // The run waited the extra echo timeout for the name before writing the record.
    QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
    const QStringList lines = contents(streams.out).split('\n', Qt::SkipEmptyParts);
    // The host's record without its name, then the summary; .2 is silent and without also failed
    // it gets no record.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains("\"ip\":\"192.168.0.1\"") && lines[0].contains("\"name\":null"), qPrintable(lines[0]));
    QVERIFY(lines[1].startsWith("{\"summary\":{\"target\":\"192.168.0.0\",\"tried\":2,\"up\":1,"));
    // Lets the blocked lookup return, so its thread ends and waitForWorkers can succeed.
    release->release();
    QVERIFY(waitForWorkers());
}

// The stop command during the spawning loop: no further worker starts and
// Run returns the stop's status.
void TestConsoleSweep::stopDuringSpawning()
{
    FakeIcmpService fake;
    // Every echo stays pending for 5 seconds, so the workers already started are still busy when
    // the stop comes.
    fake.setDefaultAnswer(FakeIcmpService::noReply(5000));
    TSweepOptions options;
    options.Target = "192.168.0.0";
    options.TimeoutMs = 5000;
    Streams streams;
    {
        TConsoleSweep consoleSweep(options, streams.out, streams.err);
        // Fires from the event loop Run keeps while it works, 100 ms in.
        QTimer::singleShot(100, [&] { consoleSweep.Stop(130); });
        QCOMPARE(consoleSweep.Run(), 130);
        const int started = consoleSweep.controller().StartedCount;
        // The default count gives 254 hosts; some but not all of them must have started.
        QVERIFY2(started > 0 && started < 254, qPrintable(QString::number(started)));
        QVERIFY(consoleSweep.controller().StopFlag);
        // Only the opening lines: a stopped run prints no summary.
        QCOMPARE(contents(streams.out), QString("192.168.0.1-192.168.0.254\nattempting 254 pings\n"));
        // The stop's status is kept whatever comes later.
        consoleSweep.Stop(143);
        // Ends the pending echoes so that the started workers can finish.
        fake.stop();
        QVERIFY(waitForWorkers());
        QCoreApplication::processEvents();
        // Processing events once more starts no further worker after the stop.
        QCOMPARE(consoleSweep.controller().StartedCount, started);
    }
    QCOMPARE(contents(streams.err), QString());
}

// A single host inside a long echo: Run returns the stop's status, no summary.
void TestConsoleSweep::stopDuringEcho()
{
    FakeIcmpService fake;
    fake.setDefaultAnswer(FakeIcmpService::noReply(5000));
    TSweepOptions options;
    options.Target = "192.168.0.9";
    options.TimeoutMs = 5000;
    Streams streams;
    {
        TConsoleSweep consoleSweep(options, streams.out, streams.err);
        // The stop comes while the only echo is still pending, 100 ms into its 5 seconds.
        QTimer::singleShot(100, [&] { consoleSweep.Stop(143); });
        QCOMPARE(consoleSweep.Run(), 143);
        QCOMPARE(contents(streams.out), QString("pinging single host\n"));
        // Ends the pending echo so its worker can finish before the fake service goes.
        fake.stop();
        QVERIFY(waitForWorkers());
    }
    QCOMPARE(contents(streams.err), QString());
}

// A QCoreApplication without a GUI, which supplies the event loop the timers and the workers'
// hand-over need.
QTEST_GUILESS_MAIN(TestConsoleSweep)
#include "tst_consolesweep.moc"
