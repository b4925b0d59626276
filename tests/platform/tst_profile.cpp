/*
 * Exercises the INI-style profile functions GetPrivateProfileString, WritePrivateProfileString and
 * ProfileFilePath against real files, with a fresh temporary directory for each case. Data-driven
 * rows give byte-exact file contents and expect byte-exact results, so comments, key spelling,
 * spacing and each line's ending must survive a write. Other cases check what is left beside the
 * file afterwards: only the settings file and its lock file, never a temporary. Risky cases run in
 * forked children so that a hang, unbounded growth or a dropped privilege stays out of the test
 * process: FIFOs, device links, other users and concurrent writers.
 */
#include "platform/Profile.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// toStdString yields UTF-8, so every section, key, value and path reaches the profile API in that
// encoding.
std::string str(const QString& s)
{
    return s.toStdString();
}

// What a write leaves in the directory: the file and its lock file, no temporary file.
const QStringList kLeftFiles { QStringLiteral(".pingapp.lock"), QStringLiteral("pingapp") };

// Runs `body` in a child process that may neither block nor grow for long:
// the child's exit code, or -1 when it was stopped after `seconds`.
int inBoundedChild(const std::function<int()>& body, unsigned seconds = 10)
{
    // fork copies the whole test process. The child leaves through _exit, so no Qt teardown, QTest
    // cleanup or atexit handler runs a second time.
    const pid_t child = ::fork();
    // -2 reports that the child could not be started or waited for. It differs from -1 (stopped)
    // and from any real exit code from 0 to 255.
    if (child < 0)
        return -2;
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Inside the child only, the address space is capped at 1 GiB so an unbounded reader fails
        // instead of exhausting the machine. Sanitizer builds skip the cap because their shadow
        // memory reserves far more address space. The alarm set next kills the child with SIGALRM
        // after seconds.
        const rlimit memory { rlim_t(1) << 30, rlim_t(1) << 30 };
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    // This blocks until the child ends. A child killed by a signal, such as the alarm, fails
    // WIFEXITED and is reported as -1.
    if (::waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Each private slot is a Qt Test case. QTest calls init before every one, so no case sees files
// left by another.
class TestProfile : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each case. Every case, including each data row, gets its own empty directory.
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
    void unreadableNamesAreRefused_data();
    void unreadableNamesAreRefused();
    void onlyRegularFileIsSettingsFile_data();
    void onlyRegularFileIsSettingsFile();
    void linksAreWrittenThrough_data();
    void linksAreWrittenThrough();
    void replacementKeepsOwner();
    void concurrentWritersLoseNothing();

private:
    // The settings file that nearly every case works on. Its name is the second entry of
    // kLeftFiles.
    QString path() const { return m_dir->filePath(QStringLiteral("pingapp")); }

    // Replaced in init for each case.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestProfile::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes that directory and
    // everything in it before the new one is made.
    m_dir = std::make_unique<QTemporaryDir>();
    // A directory that cannot be created fails here rather than in the confusing file operations
    // that would follow.
    QVERIFY(m_dir->isValid());
}

// Each row gives the file bytes, a section and key to look up, and the expected result.
// "<default>" is the default that read passes, so it marks a key that must not be found.
void TestProfile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // One shared file covers the reader's rules. Sections and keys match regardless of case.
    // Blanks around key and value are trimmed. One matching pair of quotes is stripped. Lines
    // starting with ';' are ignored. A section ends at the next header.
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
    // ""inner"" loses only its outer pair of quotes, leaving "inner" with its own quotes.
    QTest::newRow("one pair only") << file << "pingapplication"
                                   << "twice"
                                   << "\"inner\"";
    // A single quote character has no partner, so nothing is stripped and the value is just that
    // quote.
    QTest::newRow("lone quote kept") << file << "pingapplication"
                                     << "lone"
                                     << "\"";
    QTest::newRow("present but empty") << file << "pingapplication"
                                       << "empty"
                                       << "";
    QTest::newRow("first '=' splits") << file << "pingapplication"
                                      << "sep"
                                      << "a=b";
    // ";hidden=1" is a comment line, so asking for the key ";hidden" still yields the default.
    QTest::newRow("comment is no key") << file << "pingapplication"
                                       << ";hidden"
                                       << "<default>";
    QTest::newRow("key of the next section") << file << "pingapplication"
                                             << "after"
                                             << "<default>";
    QTest::newRow("missing section") << file << "nowhere"
                                     << "name"
                                     << "<default>";
    // In "k= v \r\n" the CR belongs to the line ending, not to the value, so trimming leaves v.
    QTest::newRow("CR LF lines") << QByteArray("[s]\r\nk= v \r\nk2=w\r\n") << "s"
                                 << "k"
                                 << "v";
    QTest::newRow("no final line ending") << QByteArray("[s]\nk=v") << "s"
                                          << "k"
                                          << "v";
    // Bare CR alone separates lines. The k=no in [o] must not be taken, and " v " in [s] trims to
    // v.
    QTest::newRow("CR lines") << QByteArray("[o]\rk=no\r[s]\rx=1\rk= v \r") << "s"
                              << "k"
                              << "v";
    // CR LF, LF and bare CR mixed in one file, with empty lines among them, each end a line.
    QTest::newRow("mixed line endings") << QByteArray("[o]\r\nk=no\n[s]\rx=1\r\n\r\rk=v\n") << "s"
                                        << "k"
                                        << "v";
    QTest::newRow("CR ends the value") << QByteArray("[s]\rk=v\r[t]\r") << "s"
                                       << "k"
                                       << "v";
}

// The default "<default>" tells a missing key apart from one present with an empty value, as in
// the "present but empty" row.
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

// before is the file's content ahead of the write, and empty means no file exists. after is the
// exact bytes expected once the write is done.
void TestProfile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Hand-made layout with comments, a blank line and key spelling in mixed case. Every row built
    // on it expects all of that kept byte for byte.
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
    // Section s finds [S] and key edit finds Edit. Only the text after '=' changes, and the spaces
    // around '=' stay.
    QTest::newRow("replaced where it stands, key spelling kept")
        << handEdited << "s"
        << "edit"
        << "10.1.0.0"
        << QByteArray("; my settings\n[other]\nk=1\n\n[S]\n; address\nEdit = 10.1.0.0\nlast=2\n"
                      "; trailing comment\n\n[tail]\nk=3\n");
    // The new key goes right after last=2, ahead of the trailing comment and the blank line that
    // follow the section's final key.
    QTest::newRow("appended after the section's last key")
        << handEdited << "S"
        << "new"
        << "x"
        << QByteArray("; my settings\n[other]\nk=1\n\n[S]\n; address\nEdit = 10.0.0.0\nlast=2\nnew=x\n"
                      "; trailing comment\n\n[tail]\nk=3\n");
    // A new section is appended after everything, including [tail].
    QTest::newRow("missing section created at the end") << handEdited << "fresh"
                                                        << "k"
                                                        << "v" << handEdited + "[fresh]\nk=v\n";
    // Writing "" keeps the key with nothing after '='; the key is not removed.
    QTest::newRow("empty value written") << QByteArray("[s]\nk=old\n") << "s"
                                         << "k"
                                         << "" << QByteArray("[s]\nk=\n");
    // The new n=v line takes the file's CR LF ending.
    QTest::newRow("CR LF kept for old and new lines") << QByteArray("[a]\r\nx=1\r\n\r\n[s]\r\nk=old\r\n") << "s"
                                                      << "n"
                                                      << "v" << QByteArray("[a]\r\nx=1\r\n\r\n[s]\r\nk=old\r\nn=v\r\n");
    // The new header follows the last line directly, with no blank line inserted.
    QTest::newRow("CR LF for a new section") << QByteArray("[a]\r\nx=1\r\n") << "s"
                                             << "k"
                                             << "v" << QByteArray("[a]\r\nx=1\r\n[s]\r\nk=v\r\n");
    // The unterminated k=1 gets an LF before n=2 is appended.
    QTest::newRow("last line without line ending") << QByteArray("[s]\nk=1") << "s"
                                                   << "n"
                                                   << "2" << QByteArray("[s]\nk=1\nn=2\n");
    // A new key goes right after the header of an empty section, so the blank line before [t]
    // stays after it.
    QTest::newRow("empty section") << QByteArray("[s]\n\n[t]\n") << "s"
                                   << "k"
                                   << "v" << QByteArray("[s]\nk=v\n\n[t]\n");
    QTest::newRow("CR file: replaced") << QByteArray("[s]\rk=old\rn=2\r") << "s"
                                       << "k"
                                       << "new" << QByteArray("[s]\rk=new\rn=2\r");
    // The unterminated last line k=old gets a CR, and n=v also ends in CR.
    QTest::newRow("CR file: new key and section end in CR")
        << QByteArray("[a]\rx=1\r\r[s]\rk=old") << "s"
        << "n"
        << "v" << QByteArray("[a]\rx=1\r\r[s]\rk=old\rn=v\r");
    QTest::newRow("CR file: new section") << QByteArray("[a]\rx=1") << "s"
                                          << "k"
                                          << "v" << QByteArray("[a]\rx=1\r[s]\rk=v\r");
    // The first line ends in CR LF, so n=3 does too. The CR of k=1 and the LF of j=2 stay as
    // written.
    QTest::newRow("mixed: the first line's ending for new lines, others kept")
        << QByteArray("[s]\r\nk=1\rj=2\n") << "s"
        << "n"
        << "3" << QByteArray("[s]\r\nk=1\rj=2\nn=3\r\n");
}

void TestProfile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    // An empty before stands for no file, so this row's write must create the file.
    if (!before.isEmpty())
        writeFile(path(), before);
    QVERIFY(WritePrivateProfileString(str(section), str(key), str(value), str(path())));
    // The exact bytes are checked, not just a value that reads back correctly.
    QCOMPARE(readAll(path()), after);
    QCOMPARE(QString::fromStdString(GetPrivateProfileString(str(section), str(key), "<default>", str(path()))), value);
    // Checked after every row, including the one that created the file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), kLeftFiles);
}

void TestProfile::valueLongerThanLimitIsCut()
{
    // With 3000 'a's the stored value reads back as its first 2047. A 3000-character default
    // returned for a missing key is cut to 2047 as well.
    const std::string longValue(3000, 'a');
    QVERIFY(WritePrivateProfileString("s", "k", longValue, str(path())));
    QCOMPARE(GetPrivateProfileString("s", "k", "", str(path())), std::string(2047, 'a'));
    QCOMPARE(GetPrivateProfileString("s", "missing", longValue, str(path())).size(), std::size_t(2047));
}

void TestProfile::bareNameLivesInConfigHome()
{
    // Both variables are saved first. The scope guard puts them back however the case ends, since
    // a failing QCOMPARE returns early.
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    auto restore = qScopeGuard([&] {
        // isNull, not isEmpty: a variable that was unset is unset again, while one set to an empty
        // string is restored as set.
        oldXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldXdg);
        qputenv("HOME", oldHome);
    });

    // xdg/deeper does not exist yet, so the write must create the missing directories under
    // XDG_CONFIG_HOME.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath("xdg/deeper")));
    QVERIFY(WritePrivateProfileString("s", "k", "xdg", "pingapp"));
    QCOMPARE(readAll(m_dir->filePath("xdg/deeper/pingapp")), QByteArray("[s]\nk=xdg\n"));
    QCOMPARE(GetPrivateProfileString("s", "k", "", "pingapp"), std::string("xdg"));

    // Without XDG_CONFIG_HOME a bare name resolves to $HOME/.config/<name>, so HOME is pointed at
    // the case's directory.
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    QCOMPARE(ProfileFilePath("pingapp"), str(m_dir->filePath(".config/pingapp")));
    QVERIFY(WritePrivateProfileString("s", "k", "home", "pingapp"));
    QCOMPARE(readAll(m_dir->filePath(".config/pingapp")), QByteArray("[s]\nk=home\n"));

    // Only a bare name is relocated. An absolute path or one containing a slash is used as given.
    QCOMPARE(ProfileFilePath("/etc/some/pingapp"), std::string("/etc/some/pingapp"));
    QCOMPARE(ProfileFilePath("rel/pingapp"), std::string("rel/pingapp"));
}

void TestProfile::refusedWriteKeepsOldFile()
{
    // Even the new content "[s]\nk=new\n" is 10 bytes, over the 8-byte limit, so the write must
    // fail.
    const QByteArray old = "[s]\nk=old value that fills the file\n";
    writeFile(path(), old);
    {
        // The limit lasts only for this block, so the checks below run without it.
        const FileSizeLimit limit(8);
        QVERIFY(!WritePrivateProfileString("s", "k", "new", str(path())));
    }
    // The old bytes must be intact, and no partial temporary file may remain beside them.
    QCOMPARE(readAll(path()), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), kLeftFiles);
}

void TestProfile::writeIntoDirectoryOrUnderFileIsRefused()
{
    // A directory at the settings path is neither written nor read as settings.
    QVERIFY(QDir(m_dir->path()).mkdir("pingapp"));
    QVERIFY(!WritePrivateProfileString("s", "k", "v", str(path())));
    QCOMPARE(GetPrivateProfileString("s", "k", "def", str(path())), std::string("def"));

    // A regular file used as a directory component makes the path unusable, and that file must
    // stay untouched.
    writeFile(m_dir->filePath("plain"), "x");
    QVERIFY(!WritePrivateProfileString("s", "k", "v", str(m_dir->filePath("plain/pingapp"))));
    QCOMPARE(readAll(m_dir->filePath("plain")), QByteArray("x"));
}

void TestProfile::writeKeepsPermissions()
{
    writeFile(path(), "[s]\nk=1\n");
    // Owner read and write, group read, nothing for others.
    const QFileDevice::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path(), mode));
    QVERIFY(WritePrivateProfileString("s", "k", "2", str(path())));
    const QFileDevice::Permissions ownerGroupOther(0x7077); // without the bits for the current user
    // QFile::permissions also reports bits for the current user, which depend on who runs the
    // test. Masking them out compares only owner, group and other bits with mode.
    QCOMPARE(QFile::permissions(path()) & ownerGroupOther, mode);
}

// A file its user may not write keeps its contents. Root writes anything, so
// the write is tried as the unprivileged user "nobody" where we are root.
void TestProfile::readOnlyFileIsKept()
{
    const QByteArray before = "[s]\nk=1\n";
    writeFile(path(), before);
    // Read-only for everyone, which stops any write by a user other than root.
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    if (::geteuid() != 0) {
        QVERIFY(!WritePrivateProfileString("s", "k", "2", str(path())));
    } else {
        // The directory stays writable for that user: only the file refuses.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
        // The path is built before fork, so the child only calls the profile API.
        const std::string file = str(path());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // setgid comes first because it is no longer permitted once the uid is dropped. Exit 2
            // means the drop failed, 1 that the write wrongly succeeded, and 0 that it was
            // refused.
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

// Each row holds a section, key or value that could not be read back as written. A line break
// would start a new line or section, ']' or '=' would cut the name short, a leading ';', '#' or
// '[' would read as a comment or header, and edge blanks would be trimmed away.
void TestProfile::unreadableNamesAreRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Written as is, this value would add a [x] section with a key of its own.
    QTest::newRow("value with LF") << "s" << "k" << "10.0.0.0\n[x]\nFormVersion=-1";
    QTest::newRow("value with CR") << "s" << "k" << "a\rb";
    QTest::newRow("key with LF") << "s" << "k\nj" << "1";
    QTest::newRow("key with CR") << "s" << "k\rj" << "1";
    QTest::newRow("section with LF") << "s]\n[t" << "k" << "1";
    QTest::newRow("section with ]") << "s]x" << "k" << "1";
    QTest::newRow("section ending in ]") << "s]" << "k" << "1";
    QTest::newRow("key with =") << "s" << "k=j" << "1";
    QTest::newRow("key starting with ;") << "s" << ";k" << "1";
    QTest::newRow("key starting with #") << "s" << "#k" << "1";
    QTest::newRow("key starting with [") << "s" << "[k]" << "1";
    QTest::newRow("key with blank before") << "s" << " k" << "1";
    QTest::newRow("key with blank after") << "s" << "k " << "1";
    QTest::newRow("key with tab after") << "s" << "k\t" << "1";
    QTest::newRow("section with blank before") << " s" << "k" << "1";
    QTest::newRow("section with blank after") << "s " << "k" << "1";
}

void TestProfile::unreadableNamesAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QByteArray before = "[s]\nk=1\n";
    writeFile(path(), before);
    QVERIFY(!WritePrivateProfileString(str(section), str(key), str(value), str(path())));
    QCOMPARE(readAll(path()), before);
    // Only pingapp remains: a refused write leaves not even the lock file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { "pingapp" });

    // Nor is a missing file created for it.
    const QString fresh = m_dir->filePath(QStringLiteral("fresh"));
    // The same refusal applies to a path with no file behind it.
    QVERIFY(!WritePrivateProfileString(str(section), str(key), str(value), str(fresh)));
    QVERIFY(!QFile::exists(fresh));
}

// Whatever stands at the path instead of a regular file reads as no file at all
// and is never written; nothing blocks or grows without bound on the way.
void TestProfile::onlyRegularFileIsSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a FIFO") << "link to fifo";
    QTest::newRow("link to /dev/zero") << "link to /dev/zero";
    QTest::newRow("link to /dev/null") << "link to /dev/null";
    QTest::newRow("socket") << "socket";
    QTest::newRow("directory") << "directory";
    QTest::newRow("regular file over 1 MiB") << "large";
}

void TestProfile::onlyRegularFileIsSettingsFile()
{
    QFETCH(QString, kind);
    const std::string file = str(path());
    // Used only by the "link to fifo" row, as the link's target.
    const std::string fifo = str(m_dir->filePath(QStringLiteral("fifo")));
    int sock = -1;
    auto closeSocket = qScopeGuard([&] {
        if (sock >= 0)
            ::close(sock);
    });
    // Stays empty except in the "large" row, where it holds the bytes to compare afterwards.
    QByteArray large;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(file.c_str(), 0600), 0);
    } else if (kind == "link to fifo") {
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QCOMPARE(::symlink(fifo.c_str(), file.c_str()), 0);
    } else if (kind.startsWith("link to /dev/")) {
        // "link to /dev/zero".mid(8) is "/dev/zero", since "link to " is 8 characters.
        QCOMPARE(::symlink(str(kind.mid(8)).c_str(), file.c_str()), 0);
    } else if (kind == "socket") {
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(sock >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // sun_path must also hold a terminating zero. address was zero-filled, so copying only the
        // characters leaves that zero in place.
        QVERIFY(file.size() < sizeof address.sun_path);
        file.copy(address.sun_path, file.size());
        // bind creates the socket entry at the settings path. The guard closes the descriptor, but
        // the entry stays for the checks.
        QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    } else if (kind == "directory") {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("pingapp")));
    } else {
        // A valid [s] with k=1 followed by 1 MiB of ';'. Reading must still give the default, so a
        // file this large counts as no file.
        large = "[s]\nk=1\n" + QByteArray(1024 * 1024, ';') + "\n";
        writeFile(path(), large);
    }
    // lstat does not follow links, so the inode and mode recorded are those of the link or special
    // entry itself.
    struct stat before;
    QCOMPARE(::lstat(file.c_str(), &before), 0);

    // 0: read the default and refused the write; 1: wrong read; 2: wrote; -1: stopped.
    const int result = inBoundedChild([&] {
        if (GetPrivateProfileString("s", "k", "default", file) != "default")
            return 1;
        return WritePrivateProfileString("s", "k", "2", file) ? 2 : 0;
    });
    QVERIFY2(result != -1, "blocked or grew until stopped");
    QCOMPARE(result, 0);

    struct stat after;
    QCOMPARE(::lstat(file.c_str(), &after), 0);
    // An unchanged inode and mode show the entry was neither replaced, for instance by a rename
    // over it, nor turned into another type.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    if (!large.isEmpty())
        QVERIFY(readAll(path()) == large);
    // Besides pingapp, only the FIFO of the "link to fifo" row may appear. The large regular file
    // is the only case allowed to leave its lock file.
    const QStringList expected = kind == "link to fifo" ? QStringList { "fifo", "pingapp" }
        : kind == "large"                               ? kLeftFiles
                                                        : QStringList { "pingapp" };
    // AllEntries, System and Hidden make FIFOs, sockets, links, directories and the dot-named lock
    // file all appear.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        expected);
}

void TestProfile::linksAreWrittenThrough_data()
{
    QTest::addColumn<QString>("linkText"); // where the link at the settings path points
    QTest::addColumn<QString>("targetPath"); // the file that must hold the settings, in the test's directory
    QTest::addColumn<QByteArray>("targetBefore"); // empty: the target does not exist yet

    QTest::newRow("valid link, relative") << "real" << "real" << QByteArray("[s]\nk=1\n");
    QTest::newRow("valid link, absolute") << "<dir>/real" << "real" << QByteArray("[s]\nk=1\n");
    QTest::newRow("dangling, relative") << "real" << "real" << QByteArray();
    QTest::newRow("dangling, absolute") << "<dir>/real" << "real" << QByteArray();
    QTest::newRow("dangling, into a subdirectory") << "sub/real" << "sub/real" << QByteArray();
    QTest::newRow("dangling through a second link") << "second" << "real" << QByteArray();
}

void TestProfile::linksAreWrittenThrough()
{
    QFETCH(QString, linkText);
    QFETCH(QString, targetPath);
    QFETCH(QByteArray, targetBefore);
    // sub exists in every row, so the link into a subdirectory has a directory in which its target
    // can be created.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    // "<dir>" is replaced by the case's directory, making the link absolute.
    linkText.replace(QStringLiteral("<dir>"), m_dir->path());
    QCOMPARE(::symlink(str(linkText).c_str(), str(path()).c_str()), 0);
    // Reads the link text at the settings path, showing that the path is still a link and not a
    // regular file put in its place.
    const auto linkNow = [this] {
        char text[4096];
        const ssize_t n = ::readlink(str(path()).c_str(), text, sizeof text);
        return n < 0 ? QString() : QString::fromLocal8Bit(text, n);
    };
    // In this row pingapp points to second, which points to real. Nothing exists at real until the
    // write creates it.
    if (linkText == "second")
        QCOMPARE(::symlink("real", str(m_dir->filePath(QStringLiteral("second"))).c_str()), 0);
    const QString target = m_dir->filePath(targetPath);
    if (!targetBefore.isEmpty())
        writeFile(target, targetBefore);

    // The content must land at the final target after following every link, whether or not that
    // target existed.
    QVERIFY(WritePrivateProfileString("s", "k", "2", str(path())));
    QCOMPARE(readAll(target), QByteArray("[s]\nk=2\n"));
    QCOMPARE(linkNow(), linkText); // still the same link
    QCOMPARE(GetPrivateProfileString("s", "k", "", str(path())), std::string("2"));
    // A second write through the same link shows the first write left the link in place and the
    // existing content is extended.
    QVERIFY(WritePrivateProfileString("s", "j", "3", str(path())));
    QCOMPARE(readAll(target), QByteArray("[s]\nk=2\nj=3\n"));
    QCOMPARE(linkNow(), linkText); // still the same link
}

// An administrator's save of a user's file leaves it the user's.
void TestProfile::replacementKeepsOwner()
{
    // Only root can create a file owned by nobody and then save it.
    if (::geteuid() != 0)
        QSKIP("needs root: only root can save a file that belongs to another user");
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    writeFile(path(), "[s]\nk=1\n");
    // The file belongs to nobody:nogroup with mode 0640, and root's two saves must leave owner,
    // group and mode as they were.
    QCOMPARE(::chown(str(path()).c_str(), nobody, nogroup), 0);
    QCOMPARE(::chmod(str(path()).c_str(), 0640), 0);

    QVERIFY(WritePrivateProfileString("s", "k", "2", str(path())));
    QVERIFY(WritePrivateProfileString("s", "new", "3", str(path())));
    QCOMPARE(readAll(path()), QByteArray("[s]\nk=2\nnew=3\n"));
    struct stat st;
    QCOMPARE(::stat(str(path()).c_str(), &st), 0);
    QCOMPARE(st.st_uid, nobody);
    QCOMPARE(st.st_gid, nogroup);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));

    // And the user can still save it.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    const std::string file = str(path());
    // The child drops to nobody and saves through the same path. 2 means the drop failed and 1
    // that the write failed.
    const int result = inBoundedChild([&] {
        if (::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
            return 2;
        return WritePrivateProfileString("s", "k", "user", file) ? 0 : 1;
    });
    QCOMPARE(result, 0);
    // new=3 from root's save survives the user's save, so the two saves touched the same file.
    QCOMPARE(readAll(path()), QByteArray("[s]\nk=user\nnew=3\n"));
}

// Two instances saving at the same time, key by key: every key of both ends in the file.
void TestProfile::concurrentWritersLoseNothing()
{
    // Each writer saves 200 keys, one call per key, so the two processes' read-modify-write cycles
    // overlap many times.
    constexpr int keys = 200;
    writeFile(path(), "; shared\n");
    const std::string file = str(path());
    pid_t children[2] {};
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        QVERIFY(children[c] >= 0);
        // Each child has 120 seconds before the alarm kills it. Keys are p0_ or p1_ plus the
        // index, so the two writers never share a key.
        if (children[c] == 0) {
            ::alarm(120);
            int failed = 0;
            for (int i = 0; i < keys; ++i) {
                const std::string n = std::to_string(i);
                // Each failed call adds 1, and any failure makes the child exit with 1.
                failed += !WritePrivateProfileString("s", "p" + std::to_string(c) + "_" + n, n, file);
            }
            ::_exit(failed == 0 ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "a writer was stopped");
        QCOMPARE(WEXITSTATUS(status), 0);
    }
    const QList<QByteArray> lines = readAll(path()).split('\n');
    // 2 × 200 + 3 = 403 pieces: no line was lost or doubled while the two writers overlapped.
    QCOMPARE(lines.size(), 2 * keys + 3); // comment, header, the keys, and the empty piece after the last LF
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < keys; ++i) {
            const std::string key = "p" + std::to_string(c) + "_" + std::to_string(i);
            // Every key of both writers reads back with its own index as its value.
            QCOMPARE(GetPrivateProfileString("s", key, "missing", file), std::to_string(i));
        }
    }
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), kLeftFiles);
}

// Builds main around a QCoreApplication without a GUI. The moc include supplies meta-object code
// for the Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
