/*
 * Tests the host helpers: UTF-8 sanitizing, round-trip and local-time formatting, the details
 * text, the vendor registry, and the host details worker. The vendor tests cover registry parsing
 * for all three block sizes, lazy loading, the size cap, and the on-disk index with its damage
 * cases. The details tests swap the platform's reverse-name and neighbour lookups for hooks.
 * initTestCase points the cache at a temporary directory before any registry is made, and cleanup
 * removes the hooks and the TZ setting after every test function, so no test sees another's
 * lookups or zone.
 */
#include "hosts/HostDetails.h"
#include "hosts/HostRecord.h"
#include "hosts/VendorRegistry.h"
#include "platform/HostLookup.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>

using Mac = std::array<uint8_t, 6>;
// Registers the six-byte address as a metatype so vendor_data can use it as a QTest column type.
Q_DECLARE_METATYPE(Mac)

namespace {

// A registry in the files' own layout (CR LF, tabs), with every kind of block
// and lines a careless or hostile file may hold.
const char kRegistry[] = "OUI/MA-L\t\t\tOrganization\r\n"
                         "company_id\t\t\tOrganization\r\n"
                         "\t\t\t\tAddress\r\n"
                         "\r\n"
                         "00-22-72   (hex)\t\tAmerican Micro-Fuel Device Corp.\r\n"
                         "002272     (base 16)\t\tAmerican Micro-Fuel Device Corp.\r\n"
                         "\t\t\t\t2181 Buchanan Loop\r\n"
                         "\r\n"
                         "70-B3-D5   (hex)\t\tIEEE Registration Authority\r\n"
                         "70B3D5     (base 16)\t\tIEEE Registration Authority\r\n"
                         "\r\n"
                         "70-B3-D5   (hex)\t\tTELEPLATFORMS\r\n"
                         "F2F000-F2FFFF     (base 16)\t\tTELEPLATFORMS\r\n"
                         "\r\n"
                         "F8-B5-68   (hex)\t\tShenzhen Block\r\n"
                         "B00000-BFFFFF     (base 16)\t\tShenzhen Block\r\n"
                         "\r\n"
                         "dc-a6-32   (hex)\t\tlower case\r\n"
                         "dca632     (base 16)\t\tRaspberry Pi Trading Ltd\n"
                         "0A0B0C     (base 16)\t\tLocally administered block\r\n"
                         "ZZ0000     (base 16)\t\tnot hex\r\n"
                         "00112     (base 16)\t\ttoo short\r\n"
                         "001123     (base 16)\t\t\r\n"
                         "001124     (base 16)\r\n"
                         "001125 (base 16) Spaces, \"Quotes\" \x01\xff and (hex) inside\r\n"
                         "12-34-56   (hex)\t\tA range that is no block\r\n"
                         "123400-1234FF     (base 16)\t\tno block\r\n"
                         "123000-12FFFF     (base 16)\t\tno block either\r\n"
                         "(base 16)\r\n"
                         "\r\n";

// Counts reverse-name lookups made through the hook that details installs. details resets it
// before each row and compares it with the lookups column.
int g_lookupCalls = 0;

// A name lookup that waits until released, or ten seconds at most.
struct Gate
{
    // Guards open and pairs with the condition variable. release sets open under this lock, so a
    // waiter cannot miss the change between its check and its sleep.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void release()
    {
        const std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock guard(lock);
        // The predicate makes early wakeups harmless. The ten-second bound means a gate that is
        // never released ends the waiting lookup instead of hanging the test program.
        changed.wait_for(guard, std::chrono::seconds(10), [this] { return open; });
    }
};

} // namespace

// Qt Test runs each private slot as a test in declaration order, and each *_data slot fills the
// rows for the slot of the same name.
class TestHosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sanitizedUtf8_data();
    void sanitizedUtf8();
    void rtt_data();
    void rtt();
    void localTime_data();
    void localTime();
    void detailsText();

    void vendor_data();
    void vendor();
    void vendorFilesReadOnceLazily();
    void vendorFilesMissing();
    void vendorFileCutAtTheCap();
    void vendorIndexKeepsTheTable();
    void vendorIndexDamaged_data();
    void vendorIndexDamaged();

    void details_data();
    void details();
    void slowNamesAreGivenUp();
    void namesArriveInAnyOrder();

private:
    // Stands in for the user's cache while the test program runs, and is removed with the test
    // object.
    QTemporaryDir m_cache;
};

void TestHosts::initTestCase()
{
    // The vendor index of every registry made without an index path of its own.
    QVERIFY(m_cache.isValid());
    qputenv("XDG_CACHE_HOME", m_cache.path().toLocal8Bit());
}

void TestHosts::cleanup()
{
    // Runs after every test function. Without these resets, a later test would still get the hook
    // answers of an earlier one.
    platform::SetReverseNameHook(nullptr);
    platform::SetNeighbourHook(nullptr);
    // Unsetting TZ alone is not enough: tzset makes the C library reread it, so later formatting
    // uses the system zone again.
    qunsetenv("TZ");
    tzset();
}

// In the rows below, each byte of an invalid sequence becomes one U+FFFD. For example, the cut
// sequence E2 82 gives two and the value above U+10FFFF gives four. In plain mode, each C0
// control, DEL and C1 character also becomes one U+FFFD, so the two-byte C2 85 turns into a single
// replacement.
void TestHosts::sanitizedUtf8_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray fffd = "\xEF\xBF\xBD";
    QTest::newRow("ascii") << QByteArray("nas.home.arpa") << false << QByteArray("nas.home.arpa");
    QTest::newRow("two, three and four bytes") << QByteArray("Malm\xC3\xB6 \xE2\x82\xAC \xF0\x9F\x98\x80") << true
                                               << QByteArray("Malm\xC3\xB6 \xE2\x82\xAC \xF0\x9F\x98\x80");
    QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << false << "a" + fffd + "z";
    QTest::newRow("cut sequence at the end") << QByteArray("a\xE2\x82") << false << "a" + fffd + fffd;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false << fffd + fffd;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false << fffd + fffd + fffd;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false << fffd + fffd + fffd;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << fffd + fffd + fffd + fffd;
    QTest::newRow("latin-1") << QByteArray("caf\xE9") << false << "caf" + fffd;
    // NUL is replaced even when plain is false, where tab, newline, ESC and DEL are kept.
    QTest::newRow("NUL is never text") << QByteArray("a\0b", 3) << false << "a" + fffd + "b";
    QTest::newRow("control characters kept") << QByteArray("a\tb\nc\x1b\x7f") << false
                                             << QByteArray("a\tb\nc\x1b\x7f");
    QTest::newRow("plain: control characters replaced")
        << QByteArray("a\tb\nc\x1b\x7f\xC2\x85") << true << "a" + fffd + "b" + fffd + "c" + fffd + fffd + fffd;
    QTest::newRow("plain: U+00A0 is no control") << QByteArray("\xC2\xA0") << true << QByteArray("\xC2\xA0");
}

void TestHosts::sanitizedUtf8()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, plain);
    QFETCH(QByteArray, expected);
    // toStdString copies by length, so embedded NUL bytes reach SanitizedUtf8 intact.
    QCOMPARE(QByteArray::fromStdString(SanitizedUtf8(text.toStdString(), plain)), expected);
}

// Microseconds are shown as milliseconds with exactly three decimals: 3544007 becomes 3544.007 and
// 1 becomes 0.001.
void TestHosts::rtt_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("text");
    QTest::newRow("under a millisecond") << qint64(412) << "0.412";
    QTest::newRow("zero") << qint64(0) << "0.000";
    QTest::newRow("one microsecond") << qint64(1) << "0.001";
    QTest::newRow("seconds") << qint64(3544007) << "3544.007";
}

void TestHosts::rtt()
{
    QFETCH(qint64, micros);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatRttMs(micros)), text);
}

// These are POSIX TZ strings, whose offset sign is the reverse of the printed one. IST-5:30 is
// five and a half hours east, giving +05:30. XST+14 is fourteen hours west, so 13:50 UTC becomes
// 23:50 on the day before.
void TestHosts::localTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");
    // 2026-12-16 13:50:01.123 UTC
    QTest::newRow("UTC") << QByteArray("UTC0") << "2026-12-16T13:50:01.123+00:00";
    QTest::newRow("east, half hours") << QByteArray("IST-5:30") << "2026-12-16T19:20:01.123+05:30";
    QTest::newRow("west, day before") << QByteArray("XST+14") << "2026-12-15T23:50:01.123-14:00";
}

void TestHosts::localTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    // TZ is set and tzset is called before formatting so the zone of this row is the one used.
    // cleanup undoes it afterwards.
    qputenv("TZ", zone);
    tzset();
    // Built from milliseconds since the epoch so that the .123 fraction reaches the formatter.
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797429001123));
    QCOMPARE(QString::fromStdString(FormatLocalTime(time)), text);
}

// Only fields that are set produce a line, in the order name, MAC, vendor, round trip. A record
// holding only an address gives empty text.
void TestHosts::detailsText()
{
    THostRecord host;
    host.Ip = "198.51.100.7";
    QCOMPARE(HostDetailsText(host), std::string());
    host.RttMicros = 412;
    QCOMPARE(HostDetailsText(host), std::string("round trip: 0.412 ms"));
    host.Name = "<b>nas</b>\n\x01";
    host.Mac = "dc:a6:32:01:02:03";
    host.Vendor = "Raspberry \xff";
    // The newline and 0x01 in the name each become one U+FFFD, so a name cannot start a line of
    // its own. The invalid 0xFF in the vendor is replaced too, while the angle brackets are kept
    // as written.
    QCOMPARE(HostDetailsText(host),
        std::string("name: <b>nas</b>\xEF\xBF\xBD\xEF\xBF\xBD\nMAC: dc:a6:32:01:02:03\nvendor: Raspberry "
                    "\xEF\xBF\xBD\nround trip: 0.412 ms"));
}

// The most specific block wins. The MA-S F2F000-F2FFFF sits under 70-B3-D5, so address bytes f2 f0
// 42 fall inside it, while f2 e0 42 falls outside and gets the enclosing MA-L. bf ff ff is the
// last address of the MA-M, and c0 00 00 just past it has no MA-L to fall back on.
void TestHosts::vendor_data()
{
    QTest::addColumn<Mac>("mac");
    QTest::addColumn<QByteArray>("vendor");

    QTest::newRow("MA-L") << Mac { 0x00, 0x22, 0x72, 0x01, 0x02, 0x03 }
                          << QByteArray("American Micro-Fuel Device Corp.");
    QTest::newRow("lower-case id, LF only") << Mac { 0xdc, 0xa6, 0x32, 0, 0, 1 }
                                          << QByteArray("Raspberry Pi Trading Ltd");
    QTest::newRow("MA-S inside its MA-L") << Mac { 0x70, 0xb3, 0xd5, 0xf2, 0xf0, 0x42 } << QByteArray("TELEPLATFORMS");
    QTest::newRow("the MA-L around it") << Mac { 0x70, 0xb3, 0xd5, 0xf2, 0xe0, 0x42 }
                                        << QByteArray("IEEE Registration Authority");
    QTest::newRow("MA-M") << Mac { 0xf8, 0xb5, 0x68, 0xbf, 0xff, 0xff } << QByteArray("Shenzhen Block");
    QTest::newRow("beside the MA-M, no MA-L") << Mac { 0xf8, 0xb5, 0x68, 0xc0, 0, 0 } << QByteArray();
    // 0x0a has the locally administered bit (0x02) set, so no vendor is given even though the
    // registry lists 0A0B0C.
    QTest::newRow("locally administered") << Mac { 0x0a, 0x0b, 0x0c, 1, 2, 3 } << QByteArray();
    QTest::newRow("unknown block") << Mac { 0x00, 0x00, 0x01, 1, 2, 3 } << QByteArray();
    QTest::newRow("no vendor text") << Mac { 0x00, 0x11, 0x23, 0, 0, 0 } << QByteArray();
    QTest::newRow("no vendor at all") << Mac { 0x00, 0x11, 0x24, 0, 0, 0 } << QByteArray();
    // The registry hands back the vendor bytes as the file wrote them, quotes, control and invalid
    // bytes included. No sanitizing happens at lookup.
    QTest::newRow("hostile text kept as written")
        << Mac { 0x00, 0x11, 0x25, 0, 0, 0 } << QByteArray("Spaces, \"Quotes\" \x01\xff and (hex) inside");
    // 123400-1234FF and 123000-12FFFF match neither block size, so no block covers the address.
    QTest::newRow("a range that is no block") << Mac { 0x12, 0x34, 0x00, 0, 0, 0 } << QByteArray();
}

void TestHosts::vendor()
{
    QFETCH(Mac, mac);
    QFETCH(QByteArray, vendor);
    // The missing directory means only the text added below is known.
    TVendorRegistry registry("/nonexistent");
    registry.AddRegistryText(kRegistry);
    QCOMPARE(QByteArray::fromStdString(registry.Vendor(mac)), vendor);
}

void TestHosts::vendorFilesReadOnceLazily()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("oui.txt"), "002272     (base 16)\t\tFrom oui.txt\r\n");
    writeFile(dir.filePath("mam.txt"), "00-22-72   (hex)\t\tx\r\n200000-2FFFFF     (base 16)\t\tFrom mam.txt\r\n");
    writeFile(dir.filePath("oui36.txt"), "00-22-72   (hex)\t\tx\r\n2AB000-2ABFFF     (base 16)\t\tFrom oui36.txt\r\n");
    TVendorRegistry registry(dir.path().toStdString());
    // Construction reads nothing. The lookup of a locally administered address below also leaves
    // the block count at zero.
    QCOMPARE(registry.BlockCount(), size_t(0));
    // A locally administered address needs no registry.
    QCOMPARE(registry.Vendor({ 0x02, 0, 0, 0, 0, 1 }), std::string());
    QCOMPARE(registry.BlockCount(), size_t(0));

    // The first real lookup reads all three files at once: three blocks. The 36-bit block of
    // oui36.txt wins over the wider ones.
    QCOMPARE(registry.Vendor({ 0x00, 0x22, 0x72, 0x2a, 0xb1, 0 }), std::string("From oui36.txt"));
    QCOMPARE(registry.BlockCount(), size_t(3));
    // With the files deleted, the next answers must come from memory, which shows the files are
    // read only once. 21 falls in mam.txt's 20-2F range, and 31 falls only in the MA-L of oui.txt.
    QVERIFY(QDir(dir.path()).removeRecursively());
    QCOMPARE(registry.Vendor({ 0x00, 0x22, 0x72, 0x21, 0, 0 }), std::string("From mam.txt"));
    QCOMPARE(registry.Vendor({ 0x00, 0x22, 0x72, 0x31, 0, 0 }), std::string("From oui.txt"));
}

void TestHosts::vendorFilesMissing()
{
    // A missing directory gives empty answers and no blocks, with no error.
    TVendorRegistry registry("/nonexistent/ieee-data");
    QCOMPARE(registry.Vendor({ 0x00, 0x22, 0x72, 0, 0, 0 }), std::string());
    QCOMPARE(registry.BlockCount(), size_t(0));
}

// The ways vendorIndexDamaged spoils the index. The order matters: the values before Directory are
// damage to the bytes, which are written back into the file.
enum IndexDamage { Empty, CutShort, OtherMagic, OffsetPastText, LongerText, Directory, UnderAFile };

// A file past the cap is read up to its last whole line before the cap. The
// file is sparse: its gaps cost no disk.
void TestHosts::vendorFileCutAtTheCap()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("oui.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first line sits at offset 0. The second starts at cap - 9, just after the newline
    // written at cap - 10, and runs past the cap, so it is the line cut. The third starts beyond
    // the cap. Only the first block may be read.
    const qint64 cap = TVendorRegistry::kMaxFileBytes;
    file.write("002272     (base 16)\t\tBefore the cap\n");
    QVERIFY(file.seek(cap - 10));
    file.write("\n001122     (base 16)\t\tAcross the cap\n");
    QVERIFY(file.seek(cap + 100));
    file.write("\n001133     (base 16)\t\tAfter the cap\n");
    file.close();
    TVendorRegistry registry(dir.path().toStdString(), "");
    QCOMPARE(registry.Vendor({ 0x00, 0x22, 0x72, 0, 0, 1 }), std::string("Before the cap"));
    QCOMPARE(registry.Vendor({ 0x00, 0x11, 0x22, 0, 0, 1 }), std::string());
    QCOMPARE(registry.Vendor({ 0x00, 0x11, 0x33, 0, 0, 1 }), std::string());
    QCOMPARE(registry.BlockCount(), size_t(1));
}

// Two files of one block each, and the address each names.
struct SmallRegistry
{
    // The index lives under cache/, which is not created here. The tests read the index after the
    // first registry, so making that directory is left to the registry.
    QTemporaryDir dir;
    SmallRegistry()
    {
        writeFile(dir.filePath("oui.txt"), "002272     (base 16)\t\tFrom oui.txt\r\n");
        writeFile(dir.filePath("mam.txt"), "00-22-72   (hex)\t\tx\r\n200000-2FFFFF     (base 16)\t\tFrom mam.txt\r\n");
    }
    std::string path() const { return dir.path().toStdString(); }
    std::string index() const { return dir.filePath("cache/vendor-index").toStdString(); }
    // 31 lies outside mam.txt's 20-2F range, so only oui.txt answers this address. kMam's 21 lies
    // inside it.
    static constexpr Mac kOui { 0x00, 0x22, 0x72, 0x31, 0, 0 };
    static constexpr Mac kMam { 0x00, 0x22, 0x72, 0x21, 0, 0 };
};

// The first registry reads the files and keeps their table in the index; the
// next ones read the index alone, until the files change.
void TestHosts::vendorIndexKeepsTheTable()
{
    const SmallRegistry files;
    const QString index = QString::fromStdString(files.index());
    {
        // Kept in its own scope so the registry is gone, and its index finished, before the file
        // is read.
        TVendorRegistry first(files.path(), files.index());
        QCOMPARE(first.Vendor(SmallRegistry::kOui), std::string("From oui.txt"));
    }
    QByteArray bytes = readAll(index);
    QVERIFY(bytes.contains("From oui.txt"));
    // What the index holds is what the next registry answers.
    writeFile(index, bytes.replace("From oui.txt", "From indexes"));
    {
        TVendorRegistry second(files.path(), files.index());
        // An answer that is in no file shows this registry read the index, not the files.
        QCOMPARE(second.Vendor(SmallRegistry::kOui), std::string("From indexes"));
        QCOMPARE(second.Vendor(SmallRegistry::kMam), std::string("From mam.txt"));
        QCOMPARE(second.BlockCount(), size_t(2));
    }
    // A new version of a file: read again, and the index made anew.
    writeFile(files.dir.filePath("oui.txt"), "002272     (base 16)\t\tThe new version\r\n");
    {
        // The changed oui.txt must be seen. Its longer text then replaces the whole index, as the
        // checks below require.
        TVendorRegistry third(files.path(), files.index());
        QCOMPARE(third.Vendor(SmallRegistry::kOui), std::string("The new version"));
    }
    QVERIFY(readAll(index).contains("The new version"));
    QVERIFY(!readAll(index).contains("From indexes"));
    // A file that appears.
    writeFile(files.dir.filePath("oui36.txt"),
        "00-22-72   (hex)\t\tx\r\n2AB000-2ABFFF     (base 16)\t\tFrom oui36.txt\r\n");
    // A new file in the directory also invalidates the index.
    TVendorRegistry fourth(files.path(), files.index());
    QCOMPARE(fourth.Vendor({ 0x00, 0x22, 0x72, 0x2a, 0xb1, 0 }), std::string("From oui36.txt"));
}

void TestHosts::vendorIndexDamaged_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<bool>("indexMadeAnew");
    QTest::newRow("empty") << int(Empty) << QByteArray("From oui.txt") << true;
    QTest::newRow("cut short") << int(CutShort) << QByteArray("From oui.txt") << true;
    QTest::newRow("another format") << int(OtherMagic) << QByteArray("From oui.txt") << true;
    // Well formed, but a block points past the vendor text: that block is unknown.
    QTest::newRow("a block past the text") << int(OffsetPastText) << QByteArray() << false;
    QTest::newRow("bytes after the text") << int(LongerText) << QByteArray("From oui.txt") << true;
    QTest::newRow("a directory in its place") << int(Directory) << QByteArray("From oui.txt") << false;
    QTest::newRow("cannot be written") << int(UnderAFile) << QByteArray("From oui.txt") << false;
}

// A damaged or missing index is never trusted: the files are read instead.
void TestHosts::vendorIndexDamaged()
{
    QFETCH(int, damage);
    QFETCH(QByteArray, vendor);
    QFETCH(bool, indexMadeAnew);
    const SmallRegistry files;
    std::string indexPath = files.index();
    // A temporary registry builds the index first, so there are real bytes to damage.
    TVendorRegistry(files.path(), indexPath).Load();
    const QString index = QString::fromStdString(indexPath);
    QByteArray bytes = readAll(index);
    QVERIFY(!bytes.isEmpty());
    // The blocks follow the version line and two 8-byte counts; the one of
    // oui.txt is the first (shorter prefixes sort first), its vendor offset at 8.
    const qsizetype blocks = bytes.indexOf(";\n") + 2 + 16;
    switch (damage) {
    case Empty: bytes.clear(); break;
    case CutShort: bytes.chop(1); break;
    case OtherMagic: bytes[0] = 'S'; break;
    // Four bytes of the first block's vendor offset are overwritten so it points past the vendor
    // text. The index stays well formed otherwise.
    case OffsetPastText: bytes.replace(blocks + 8, 4, QByteArray("\xf0\xff\xff\xff", 4)); break;
    case LongerText: bytes += "x"; break;
    // A directory where the index should be can be neither read nor written as a file.
    case Directory: QVERIFY(QFile::remove(index)); QVERIFY(QDir().mkdir(index)); break;
    // The path lies under a regular file, so its parent directory can never exist.
    case UnderAFile: indexPath = files.dir.filePath("oui.txt").toStdString() + "/vendor-index"; break;
    }
    // Relies on the enum order: only byte damage is written back.
    if (damage < Directory)
        writeFile(index, bytes);
    TVendorRegistry registry(files.path(), indexPath);
    QCOMPARE(QByteArray::fromStdString(registry.Vendor(SmallRegistry::kOui)), vendor);
    QCOMPARE(registry.Vendor(SmallRegistry::kMam), std::string("From mam.txt"));
    if (indexMadeAnew) {
        const QByteArray made = readAll(index);
        // bytes still holds the damaged contents, so a differing file means the index was written
        // again.
        QVERIFY(made != bytes);
        QVERIFY(made.contains("From oui.txt"));
    }
}

// lookups counts reverse-name calls. It is zero when names are off or the target has no address. A
// locally administered MAC is still reported but gets no vendor.
void TestHosts::details_data()
{
    QTest::addColumn<bool>("names");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<int>("lookups");

    QTest::newRow("on the link, named") << true << "192.0.2.5" << "nas.lab" << "00:22:72:01:02:03"
                                        << "Vendor One" << 1;
    QTest::newRow("no names") << false << "192.0.2.5" << "" << "00:22:72:01:02:03" << "Vendor One" << 0;
    QTest::newRow("locally administered MAC") << true << "192.0.2.6" << "" << "06:22:72:01:02:03" << "" << 1;
    QTest::newRow("routed: no MAC") << true << "198.51.100.9" << "far.lab" << "" << "" << 1;
    QTest::newRow("target that did not resolve") << true << "" << "" << "" << "" << 0;
}

void TestHosts::details()
{
    QFETCH(bool, names);
    QFETCH(QString, ip);
    QFETCH(QString, name);
    QFETCH(QString, mac);
    QFETCH(QString, vendor);
    QFETCH(int, lookups);

    QTemporaryDir dir;
    // The only block the registry holds: the vendor of the first and second rows.
    writeFile(dir.filePath("oui.txt"), "002272     (base 16)\t\tVendor One\r\n");
    g_lookupCalls = 0;
    platform::SetReverseNameHook([](const std::string& address) {
        ++g_lookupCalls;
        return address == "192.0.2.5" ? "nas.lab" : address == "198.51.100.9" ? "far.lab" : "";
    });
    // Only two addresses answer as neighbours. Every other address gets no MAC, as in the routed
    // row.
    platform::SetNeighbourHook([](const std::string& address) -> std::optional<platform::MacAddress> {
        if (address == "192.0.2.5")
            return platform::MacAddress { 0x00, 0x22, 0x72, 1, 2, 3 };
        if (address == "192.0.2.6")
            return platform::MacAddress { 0x06, 0x22, 0x72, 1, 2, 3 };
        return std::nullopt;
    });

    THostDetails details(names, dir.path().toStdString());
    auto host = std::make_shared<THostRecord>();
    host->Ip = ip.toStdString();
    host->HostState = THostRecord::State::Up;
    int done = 0;
    details.Inspect(host, [&done] { ++done; });
    // The MAC address is there at once; the vendor and the name once done.
    QCOMPARE(QString::fromStdString(host->Mac), mac);
    // QTRY_COMPARE keeps the event loop running and retries until the callback has run or its
    // timeout passes.
    QTRY_COMPARE(done, 1);
    QCOMPARE(QString::fromStdString(host->Vendor), vendor);
    QCOMPARE(QString::fromStdString(host->Name), name);
    QCOMPARE(g_lookupCalls, lookups);
    // No lookup may still be counted once the host's callback has run.
    QCOMPARE(details.Pending(), size_t(0));
}

// A lookup still running when the run ends gets its time, then ends unnamed;
// its late answer changes nothing.
void TestHosts::slowNamesAreGivenUp()
{
    // The gate is shared with the hook's captured copy, so it stays alive for the lookup waiting
    // on it, not only for this scope.
    auto gate = std::make_shared<Gate>();
    platform::SetReverseNameHook([gate](const std::string& address) {
        if (address == "192.0.2.1")
            gate->wait();
        return "name-of-" + address;
    });
    THostDetails details(true, "/nonexistent");
    std::vector<std::string> order;
    std::vector<std::shared_ptr<THostRecord>> hosts;
    for (const char* ip : { "192.0.2.1", "192.0.2.2" }) {
        auto host = std::make_shared<THostRecord>();
        host->Ip = ip;
        hosts.push_back(host);
        details.Inspect(host, [&order, ip] { order.push_back(ip); });
    }
    // The second host finishes while the first lookup is held at the gate.
    QTRY_COMPARE(order, std::vector<std::string> { "192.0.2.2" });
    QElapsedTimer timer;
    timer.start();
    details.GiveUpAfter(150);
    QTRY_COMPARE(order.size(), size_t(2));
    // The given-up host's callback comes no sooner than the 150 ms grant. 140 ms leaves room for
    // timer coarseness.
    QVERIFY2(timer.elapsed() >= 140, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(hosts[0]->Name, std::string());
    QCOMPARE(hosts[1]->Name, std::string("name-of-192.0.2.2"));
    // Opening the gate after giving up checks that the late answer neither names the host nor
    // calls back again.
    gate->release();
    QTest::qWait(50);
    QCOMPARE(hosts[0]->Name, std::string());
    QCOMPARE(order.size(), size_t(2));
    QCOMPARE(details.Pending(), size_t(0));
}

// More hosts than lookup threads: every one is named, none twice; and a
// details object that goes while lookups run leaves them to end on their own.
void TestHosts::namesArriveInAnyOrder()
{
    platform::SetReverseNameHook([](const std::string& address) {
        // A random sleep of 0 to 4 ms mixes the order in which lookups finish.
        QThread::msleep(static_cast<unsigned long>(std::rand() % 5));
        return "h" + address;
    });
    // One host more than three times the thread count, so lookups must queue behind busy threads.
    const int count = 3 * THostDetails::kMaxLookupThreads + 1;
    std::vector<std::shared_ptr<THostRecord>> hosts;
    int done = 0;
    {
        THostDetails details(true, "/nonexistent");
        for (int i = 1; i <= count; ++i) {
            auto host = std::make_shared<THostRecord>();
            host->Ip = "192.0.2." + std::to_string(i);
            hosts.push_back(host);
            details.Inspect(host, [&done] { ++done; });
        }
        QTRY_COMPARE(done, count);
        for (const auto& host : hosts)
            QCOMPARE(host->Name, "h" + host->Ip);

        auto another = std::make_shared<THostRecord>();
        another->Ip = "192.0.2.200";
        // This lookup is still outstanding when details is destroyed at the end of the scope. Its
        // callback must then never run, as the check after the wait shows.
        details.Inspect(another, [&done] { ++done; });
    }
    QTest::qWait(50);
    QCOMPARE(done, count);
}

// Creates a QCoreApplication without a GUI, giving the QTRY macros an event loop to run.
QTEST_GUILESS_MAIN(TestHosts)
#include "tst_hosts.moc"
