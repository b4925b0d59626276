// A watch of the test lab's network with the real echo engine: the hosts'
// link goes down between runs and comes back, and so does the scanner's own.
#include "console/ConsoleWatch.h"
#include "platform/Beep.h"
#include "platform/Thread.h"
#include "tests/console/WatchScript.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cstdlib>

namespace {

QString environment(const char* name)
{
    return QString::fromLocal8Bit(std::getenv(name));
}

// Sets a link of the lab up or down; namespace empty: the scanner's own.
bool setLink(const QString& netns, bool up)
{
    QStringList args;
    if (!netns.isEmpty())
        args << "netns" << "exec" << netns << "ip";
    args << "link" << "set" << "eth0" << (up ? "up" : "down");
    return QProcess::execute(QStringLiteral("ip"), args) == 0;
}

} // namespace

class TestWatchLab : public QObject
{
    Q_OBJECT

private slots:
    void linkDownAndBack();
};

// Default misses (2). Runs, and what happens after each:
//   1 baseline                    hosts' link down
//   2 first miss: nothing
//   3 second miss: down, once     hosts' link up
//   4 up, once                    hosts' link down
//   5 a single miss: nothing      hosts' link up
//   6 nothing                     scanner's link down
//   7 skipped, said on stderr     scanner's link up
//   8 nothing                     stop
void TestWatchLab::linkDownAndBack()
{
    const QString net = environment("LAB_NET");
    if (net.isEmpty())
        QSKIP("runs inside the test lab (tests/lab/lab.sh)");
    const QString hostNs = environment("LAB_NAME") + "-host";
    // The kernel-answered hosts below .62 share the host namespace's link; the
    // slow ones (.60, .61) keep answering throughout.
    QStringList moving;
    for (const QString& ip : environment("LAB_LIVE").split(' ', Qt::SkipEmptyParts)) {
        if (ip.section('.', 3).toInt() <= 62)
            moving.push_back(ip);
    }
    QCOMPARE(moving.size(), 4);

    platform::SetBeepHook([](uint32_t, uint32_t) {});
    TSweepOptions options;
    options.Target = (net + ".0").toStdString();
    options.Count = 62;
    options.TimeoutMs = 300;
    options.WatchSeconds = 1;
    Streams streams;
    QStringList perRun; // what each run printed
    qsizetype printed = 0;
    bool linksOk = true;
    {
        TConsoleWatch watch(options, streams.out, streams.err);
        watch.setAfterRun([&](int run) {
            const QString out = contents(streams.out);
            perRun.push_back(out.mid(printed));
            printed = out.size();
            switch (run) {
            case 2:
                break;
            case 1:
            case 4:
                linksOk &= setLink(hostNs, false);
                break;
            case 3:
            case 5:
                linksOk &= setLink(hostNs, true);
                break;
            case 6:
                linksOk &= setLink(QString(), false);
                break;
            case 7:
                linksOk &= setLink(QString(), true);
                break;
            default:
                watch.Stop(143);
            }
        });
        QCOMPARE(watch.Run(), 143);
    }
    platform::SetBeepHook(nullptr);
    QVERIFY(linksOk);
    QCOMPARE(perRun.size(), 8);

    QStringList found = perRun[0].split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^[0-9.]+$"));
    QCOMPARE(found.size(), 6);
    auto changes = [&](const char* state) {
        QString lines;
        for (const QString& ip : moving)
            lines += QString(state) + ' ' + ip + '\n';
        return lines;
    };
    QStringList later;
    for (qsizetype i = 1; i < perRun.size(); ++i) {
        QCOMPARE(perRun[i].count(kStamp), perRun[i].count('\n'));
        later.push_back(QString(perRun[i]).remove(kStamp));
    }
    QCOMPARE(later, (QStringList { "", changes("down"), changes("up"), "", "", "", "" }));
    const QString err = contents(streams.err);
    QCOMPARE(err, "sondrix2: cannot reach " + net + ".1: Network is unreachable; run skipped\n");
    QTRY_COMPARE_WITH_TIMEOUT(platform::RunningThreadCount(), 0, 10000);
}

QTEST_GUILESS_MAIN(TestWatchLab)
#include "tst_watchlab.moc"
