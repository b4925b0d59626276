#include "platform/Profile.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string str(const QString& s)
{
    return s.toStdString();
}

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void read_data();
    void read();
    void write_data();
    void write();

    void valueLongerThanLimitIsCut();
    void bareNameLivesInConfigHome();
    void refusedWriteKeepsOldFile();
    void writeIntoDirectoryOrUnderFileIsRefused();
    void writeKeepsPermissions();
    void readOnlyFileIsKept();
    void lineBreaksAreRefused_data();
    void lineBreaksAreRefused();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("pingapp")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestProfile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestProfile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray file = "; comment=not a key\n"
                            "[other]\n"
                            "name=elsewhere\n"
                            "\n"
                            "[PingApplication]\n"
                            "Name=plain\n"
                            "spaced   =   padded value  \t\n"
                            "double=\"quoted \"\n"
                            "single='quoted'\n"
                            "mixed=\"quoted'\n"
                            "twice=\"\"inner\"\"\n"
                            "lone=\"\n"
                            "empty=\n"
                            "sep=a=b\n"
                            ";hidden=1\n"
                            "[next]\n"
                            "after=1\n";
    QTest::newRow("key and section in any case") << file << "pingapplication"
                                                 << "NAME"
                                                 << "plain";
    QTest::newRow("same key in another section") << file << "other"
                                                 << "name"
                                                 << "elsewhere";
    QTest::newRow("blanks around key and value") << file << "pingapplication"
                                                 << "spaced"
                                                 << "padded value";
    QTest::newRow("double quotes removed, inner blank kept") << file << "pingapplication"
                                                             << "double"
                                                             << "quoted ";
    QTest::newRow("single quotes removed") << file << "pingapplication"
                                           << "single"
                                           << "quoted";
    QTest::newRow("mixed quotes kept") << file << "pingapplication"
                                       << "mixed"
                                       << "\"quoted'";
    QTest::newRow("one pair only") << file << "pingapplication"
                                   << "twice"
                                   << "\"inner\"";
    QTest::newRow("lone quote kept") << file << "pingapplication"
                                     << "lone"
                                     << "\"";
    QTest::newRow("present but empty") << file << "pingapplication"
                                       << "empty"
                                       << "";
    QTest::newRow("first '=' splits") << file << "pingapplication"
                                      << "sep"
                                      << "a=b";
    QTest::newRow("comment is no key") << file << "pingapplication"
                                       << ";hidden"
                                       << "<default>";
    QTest::newRow("key of the next section") << file << "pingapplication"
                                             << "after"
                                             << "<default>";
    QTest::newRow("missing section") << file << "nowhere"
                                     << "name"
                                     << "<default>";
    QTest::newRow("CR LF lines") << QByteArray("[s]\r\nk= v \r\nk2=w\r\n") << "s"
                                 << "k"
                                 << "v";
    QTest::newRow("no final line ending") << QByteArray("[s]\nk=v") << "s"
                                          << "k"
                                          << "v";
}

void TestProfile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    writeFile(path(), file);
    QCOMPARE(
        QString::fromStdString(GetPrivateProfileString(str(section), str(key), "<default>", str(path()))), expected);
}

void TestProfile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QByteArray handEdited = "; my settings\n"
                                  "[other]\n"
                                  "k=1\n"
                                  "\n"
                                  "[S]\n"
                                  "; address\n"
                                  "Edit = 10.0.0.0\n"
                                  "last=2\n"
                                  "; trailing comment\n"
                                  "\n"
                                  "[tail]\n"
                                  "k=3\n";
    QTest::newRow("no file") << QByteArray() << "s"
                             << "k"
                             << "v" << QByteArray("[s]\nk=v\n");
    QTest::newRow("replaced where it stands, key spelling kept")
        << handEdited << "s"
        << "edit"
        << "10.1.0.0"
        << QByteArray("; my settings\n[other]\nk=1\n\n[S]\n; address\nEdit = 10.1.0.0\nlast=2\n"
                      "; trailing comment\n\n[tail]\nk=3\n");
    QTest::newRow("appended after the section's last key")
        << handEdited << "S"
        << "new"
        << "x"
        << QByteArray("; my settings\n[other]\nk=1\n\n[S]\n; address\nEdit = 10.0.0.0\nlast=2\nnew=x\n"
                      "; trailing comment\n\n[tail]\nk=3\n");
    QTest::newRow("missing section created at the end") << handEdited << "fresh"
                                                        << "k"
                                                        << "v" << handEdited + "[fresh]\nk=v\n";
    QTest::newRow("empty value written") << QByteArray("[s]\nk=old\n") << "s"
                                         << "k"
                                         << "" << QByteArray("[s]\nk=\n");
    QTest::newRow("CR LF kept for old and new lines") << QByteArray("[a]\r\nx=1\r\n\r\n[s]\r\nk=old\r\n") << "s"
                                                      << "n"
                                                      << "v" << QByteArray("[a]\r\nx=1\r\n\r\n[s]\r\nk=old\r\nn=v\r\n");
    QTest::newRow("CR LF for a new section") << QByteArray("[a]\r\nx=1\r\n") << "s"
                                             << "k"
                                             << "v" << QByteArray("[a]\r\nx=1\r\n[s]\r\nk=v\r\n");
    QTest::newRow("last line without line ending") << QByteArray("[s]\nk=1") << "s"
                                                   << "n"
                                                   << "2" << QByteArray("[s]\nk=1\nn=2\n");
    QTest::newRow("empty section") << QByteArray("[s]\n\n[t]\n") << "s"
                                   << "k"
                                   << "v" << QByteArray("[s]\nk=v\n\n[t]\n");
}

void TestProfile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    if (!before.isEmpty())
        writeFile(path(), before);
    QVERIFY(WritePrivateProfileString(str(section), str(key), str(value), str(path())));
    QCOMPARE(readAll(path()), after);
    QCOMPARE(QString::fromStdString(GetPrivateProfileString(str(section), str(key), "<default>", str(path()))), value);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "pingapp" });
}

void TestProfile::valueLongerThanLimitIsCut()
{
    const std::string longValue(3000, 'a');
    QVERIFY(WritePrivateProfileString("s", "k", longValue, str(path())));
    QCOMPARE(GetPrivateProfileString("s", "k", "", str(path())), std::string(2047, 'a'));
    QCOMPARE(GetPrivateProfileString("s", "missing", longValue, str(path())).size(), std::size_t(2047));
}

void TestProfile::bareNameLivesInConfigHome()
{
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    auto restore = qScopeGuard([&] {
        oldXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldXdg);
        qputenv("HOME", oldHome);
    });

    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath("xdg/deeper")));
    QVERIFY(WritePrivateProfileString("s", "k", "xdg", "pingapp"));
    QCOMPARE(readAll(m_dir->filePath("xdg/deeper/pingapp")), QByteArray("[s]\nk=xdg\n"));
    QCOMPARE(GetPrivateProfileString("s", "k", "", "pingapp"), std::string("xdg"));

    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    QCOMPARE(ProfileFilePath("pingapp"), str(m_dir->filePath(".config/pingapp")));
    QVERIFY(WritePrivateProfileString("s", "k", "home", "pingapp"));
    QCOMPARE(readAll(m_dir->filePath(".config/pingapp")), QByteArray("[s]\nk=home\n"));

    QCOMPARE(ProfileFilePath("/etc/some/pingapp"), std::string("/etc/some/pingapp"));
    QCOMPARE(ProfileFilePath("rel/pingapp"), std::string("rel/pingapp"));
}

void TestProfile::refusedWriteKeepsOldFile()
{
    const QByteArray old = "[s]\nk=old value that fills the file\n";
    writeFile(path(), old);
    {
        const FileSizeLimit limit(8);
        QVERIFY(!WritePrivateProfileString("s", "k", "new", str(path())));
    }
    QCOMPARE(readAll(path()), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "pingapp" });
}

void TestProfile::writeIntoDirectoryOrUnderFileIsRefused()
{
    QVERIFY(QDir(m_dir->path()).mkdir("pingapp"));
    QVERIFY(!WritePrivateProfileString("s", "k", "v", str(path())));
    QCOMPARE(GetPrivateProfileString("s", "k", "def", str(path())), std::string("def"));

    writeFile(m_dir->filePath("plain"), "x");
    QVERIFY(!WritePrivateProfileString("s", "k", "v", str(m_dir->filePath("plain/pingapp"))));
    QCOMPARE(readAll(m_dir->filePath("plain")), QByteArray("x"));
}

void TestProfile::writeKeepsPermissions()
{
    writeFile(path(), "[s]\nk=1\n");
    const QFileDevice::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path(), mode));
    QVERIFY(WritePrivateProfileString("s", "k", "2", str(path())));
    const QFileDevice::Permissions ownerGroupOther(0x7077); // without the bits for the current user
    QCOMPARE(QFile::permissions(path()) & ownerGroupOther, mode);
}

// A file its user may not write keeps its contents. Root writes anything, so
// the write is tried as the unprivileged user "nobody" where we are root.
void TestProfile::readOnlyFileIsKept()
{
    const QByteArray before = "[s]\nk=1\n";
    writeFile(path(), before);
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    if (::geteuid() != 0) {
        QVERIFY(!WritePrivateProfileString("s", "k", "2", str(path())));
    } else {
        // The directory stays writable for that user: only the file refuses.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
        const std::string file = str(path());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(!dropped ? 2 : WritePrivateProfileString("s", "k", "2", file) ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
    QCOMPARE(readAll(path()), before);
}

void TestProfile::lineBreaksAreRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("value with LF") << "s" << "k" << "10.0.0.0\n[x]\nFormVersion=-1";
    QTest::newRow("value with CR") << "s" << "k" << "a\rb";
    QTest::newRow("key with LF") << "s" << "k\nj" << "1";
    QTest::newRow("section with LF") << "s]\n[t" << "k" << "1";
}

void TestProfile::lineBreaksAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QByteArray before = "[s]\nk=1\n";
    writeFile(path(), before);
    QVERIFY(!WritePrivateProfileString(str(section), str(key), str(value), str(path())));
    QCOMPARE(readAll(path()), before);
}

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
