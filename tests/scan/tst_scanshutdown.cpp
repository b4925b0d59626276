/*
 * Launches the separate child program whose path the build supplies as SCAN_SHUTDOWN_CHILD, waits
 * for it to end, and then judges the shutdown only from its exit status, its exit code and the
 * text it printed.
 */
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// The program ends during a run without waiting for its workers: exit code 0,
// no abort, and workers were still running at the end.
class TestScanShutdown : public QObject
{
    Q_OBJECT

private slots:
    void endsDuringARunWithoutAwaitingWorkers();
};

void TestScanShutdown::endsDuringARunWithoutAwaitingWorkers()
{
    QProcess child;
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral(SCAN_SHUTDOWN_CHILD), {});
    QVERIFY(child.waitForStarted());
    // Waits at most 60 seconds, so a child that hangs fails the test here instead of stalling the
    // run.
    QVERIFY(child.waitForFinished(60000));
    qInfo("child ran for %lld ms", static_cast<long long>(clock.elapsed()));

    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(out + err));
    // The child must report that 200 workers were started before it exits.
    QVERIFY2(out.contains("started 200\n"), qPrintable(out));
    const auto running = QRegularExpression("workers running at exit (\\d+)").match(out);
    QVERIFY2(running.hasMatch(), qPrintable(out));
    // A count of zero would mean every worker had finished before exit.
    QVERIFY2(running.captured(1).toInt() > 0, qPrintable(out));
    // This is the message std::terminate prints by default, so its presence would mean the child
    // aborted.
    QVERIFY2(!err.contains("terminate called"), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestScanShutdown)
#include "tst_scanshutdown.moc"
