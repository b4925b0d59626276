/*
 * Checks the record writers that MakeRecordWriter returns for the JSON Lines, CSV and text formats
 * by writing fixed host records into an in-memory stream and comparing the exact bytes. Each test
 * hands a lambda to written(), which owns both the stream and the writer's lifetime. TZ is pinned
 * to UTC for the whole class, so times come out with a +00:00 offset. The hostile-text and JSON
 * string cases check that outside text is escaped so each record stays one parseable line, and
 * csvFields reads CSV rows back to confirm that.
 */
#include "console/RecordWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdio>

namespace {

// The example host, in UTC.
THostRecord exampleHost()
{
    // Every optional field is filled, so the output shows how each one is written; a round trip of
    // 412 µs is written as 0.412 ms.
    THostRecord host;
    host.Ip = "198.51.100.7";
    host.Target = "198.51.100.7";
    host.HostState = THostRecord::State::Up;
    host.RttMicros = 412;
    host.Ttl = 64;
    host.Name = "nas.home.arpa";
    host.Mac = "dc:a6:32:01:02:03";
    host.Vendor = "Raspberry Pi Trading Ltd";
    // A time in milliseconds since the epoch, so the written time carries .123 as its fraction.
    host.Time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797429001123));
    return host;
}

THostRecord silentHost()
{
    // Only address, target and time are set; the rest keep their defaults, which the writers
    // render as a down host with null or empty fields.
    THostRecord host;
    host.Ip = "198.51.100.8";
    host.Target = "198.51.100.8";
    host.Time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797429001123));
    return host;
}

QByteArray written(TOutputFormat format, const std::function<void(TRecordWriter&)>& write)
{
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream grows buffer as text is written; buffer and size hold the final bytes once
    // the stream is closed.
    FILE* out = open_memstream(&buffer, &size);
    {
        // The writer lives in its own scope, so it is destroyed, along with whatever it does at
        // its end, before the stream is closed.
        const std::unique_ptr<TRecordWriter> writer = MakeRecordWriter(format, out);
        write(*writer);
    }
    std::fclose(out);
    QByteArray bytes(buffer, static_cast<qsizetype>(size));
    // The buffer from open_memstream belongs to the caller, so it is freed with free once it has
    // been copied.
    std::free(buffer);
    return bytes;
}

// A minimal RFC 4180 reader: the fields of one record.
QList<QByteArray> csvFields(const QByteArray& line)
{
    // A record starts with one empty field, so an empty line yields one field and each comma
    // outside quotes adds another.
    QList<QByteArray> fields { QByteArray() };
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes, a doubled quote is one literal quote, so "a""b" reads as a"b; any other
        // quote opens or closes quoting.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.append(QByteArray());
        } else {
            // Commas, CR and LF inside quotes stay part of the field.
            fields.back() += c;
        }
    }
    return fields;
}

} // namespace

class TestRecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void jsonl();
    void csv();
    void text();
    void ipv6Host();
    void hostileText_data();
    void hostileText();
    void jsonString_data();
    void jsonString();
};

void TestRecordWriter::initTestCase()
{
    // UTC0 gives a fixed zone, so the expected times hold on any machine.
    qputenv("TZ", "UTC0");
    tzset();
}

void TestRecordWriter::cleanupTestCase()
{
    // Unsets TZ afterwards rather than restoring an earlier value.
    qunsetenv("TZ");
    tzset();
}

void TestRecordWriter::jsonl()
{
    const QByteArray out = written(TOutputFormat::Jsonl, [](TRecordWriter& writer) {
        // JSON Lines writes records, and LogLine text does not appear in this format.
        QVERIFY(writer.WritesRecords());
        writer.LogLine("198.51.100.7");
        writer.Host(exampleHost());
        writer.Host(silentHost());
        // The summary holds target, tried, up and elapsed ms, and JSON Lines writes it as the last
        // record.
        writer.Summary({ "198.51.100.0", 254, 5, 3544 });
    });
    QCOMPARE(out,
        QByteArray("{\"host\":{\"ip\":\"198.51.100.7\",\"family\":\"ipv4\",\"target\":\"198.51.100.7\",\"state\":\"up\",\"rtt_ms\":0.412,"
                   "\"ttl\":64,\"name\":\"nas.home.arpa\",\"mac\":\"dc:a6:32:01:02:03\",\"vendor\":\"Raspberry Pi "
                   "Trading Ltd\",\"time\":\"2026-12-16T13:50:01.123+00:00\"}}\n"
                   "{\"host\":{\"ip\":\"198.51.100.8\",\"family\":\"ipv4\",\"target\":\"198.51.100.8\",\"state\":\"down\",\"rtt_ms\":null,"
                   "\"ttl\":null,\"name\":null,\"mac\":null,\"vendor\":null,\"time\":\"2026-12-16T13:50:01.123+00:00\"}}\n"
                   "{\"summary\":{\"target\":\"198.51.100.0\",\"tried\":254,\"up\":5,\"elapsed_ms\":3544}}\n"));
}

void TestRecordWriter::csv()
{
    // CSV writes a CRLF-ended header before the first row; log lines and the summary do not
    // appear.
    const QByteArray out = written(TOutputFormat::Csv, [](TRecordWriter& writer) {
        writer.LogLine("198.51.100.7");
        writer.Host(exampleHost());
        writer.Host(silentHost());
        writer.Summary({ "198.51.100.0", 254, 5, 3544 });
    });
    QCOMPARE(out,
        QByteArray("ip,state,rtt_ms,ttl,name,mac,vendor,time\r\n"
                   "198.51.100.7,up,0.412,64,nas.home.arpa,dc:a6:32:01:02:03,Raspberry Pi Trading "
                   "Ltd,2026-12-16T13:50:01.123+00:00\r\n"
                   "198.51.100.8,down,,,,,,2026-12-16T13:50:01.123+00:00\r\n"));
}

void TestRecordWriter::text()
{
    const QByteArray out = written(TOutputFormat::Text, [](TRecordWriter& writer) {
        // The text format writes only log lines; host records and the summary write nothing.
        QVERIFY(!writer.WritesRecords());
        writer.LogLine("10.77.0.1-10.77.0.3");
        writer.Host(exampleHost());
        writer.LogLine("1 hosts found");
        writer.Summary({ "10.77.0.0", 3, 1, 10 });
    });
    QCOMPARE(out, QByteArray("10.77.0.1-10.77.0.3\n1 hosts found\n"));
}

// An IPv6 host: its address with the zone the log shows, its family in
// JSON; the CSV columns stay as they are.
void TestRecordWriter::ipv6Host()
{
    THostRecord host = exampleHost();
    // The zone suffix stays part of ip and target, and the family comes out as ipv6 for this
    // address.
    host.Ip = "fe80::dea6:32ff:fe01:203%eth0";
    host.Target = "ff02::1%eth0";
    host.Name.clear();
    const QByteArray jsonl
        = written(TOutputFormat::Jsonl, [&host](TRecordWriter& writer) { writer.Host(host); });
    QVERIFY2(jsonl.startsWith("{\"host\":{\"ip\":\"fe80::dea6:32ff:fe01:203%eth0\",\"family\":\"ipv6\","
                              "\"target\":\"ff02::1%eth0\",\"state\":\"up\","),
        jsonl.constData());
    const QByteArray csv = written(TOutputFormat::Csv, [&host](TRecordWriter& writer) { writer.Host(host); });
    // The cleared name leaves an empty CSV column between ttl and mac.
    QVERIFY2(csv.contains("\r\nfe80::dea6:32ff:fe01:203%eth0,up,0.412,64,,dc:a6:32:01:02:03,"), csv.constData());
}

void TestRecordWriter::hostileText_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("vendor");

    QTest::newRow("quotes and commas") << QByteArray("a,\"b\",c") << QByteArray("Acme, \"Inc\"");
    QTest::newRow("line breaks") << QByteArray("evil\r\n{\"host\":{}}\n") << QByteArray("x\ny");
    QTest::newRow("control characters") << QByteArray("\x01\x1b[31m\x7f\xC2\x85") << QByteArray("\t\b\f");
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe\xC0\xAF\xED\xA0\x80") << QByteArray("caf\xE9");
    QTest::newRow("backslashes") << QByteArray("a\\\"b\\") << QByteArray("\\u0000");
    // Long fields must neither be split into several records nor break parsing.
    QTest::newRow("1000 characters") << QByteArray(1000, 'n') << QByteArray(1000, '\xff');
    QTest::newRow("markup") << QByteArray("<b>nas</b>") << QByteArray("&amp;");
}

// Outside text never breaks a record: one JSON line that parses, holding the
// text (invalid bytes replaced); one CSV record whose fields read back.
void TestRecordWriter::hostileText()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, vendor);
    THostRecord host = exampleHost();
    host.Name = name.toStdString();
    host.Vendor = vendor.toStdString();
    // The expected values come from SanitizedUtf8, so the test checks that the writers carry the
    // cleaned text through, not the cleaning itself.
    const QByteArray cleanName = QByteArray::fromStdString(SanitizedUtf8(host.Name, false));
    const QByteArray cleanVendor = QByteArray::fromStdString(SanitizedUtf8(host.Vendor, false));

    const QByteArray json = written(TOutputFormat::Jsonl, [&](TRecordWriter& writer) { writer.Host(host); });
    // Exactly one newline, and it is the last byte, so any line breaks in the text must have been
    // escaped.
    QCOMPARE(json.count('\n'), 1);
    QVERIFY(json.endsWith('\n'));
    // Every byte before the newline is 0x20 or above, so no raw control character survives.
    for (char c : json.chopped(1))
        QVERIFY2(static_cast<unsigned char>(c) >= 0x20, "a raw control character in the JSON line");
    // Decoding to QString and back gives the same bytes only for valid UTF-8.
    QVERIFY(QString::fromUtf8(json).toUtf8() == json); // valid UTF-8
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject fields = document.object().value("host").toObject();
    QCOMPARE(fields.value("name").toString().toUtf8(), cleanName);
    QCOMPARE(fields.value("vendor").toString().toUtf8(), cleanVendor);
    // Ten keys means the outside text added no fields.
    QCOMPARE(fields.keys().size(), 10);

    const QByteArray csv = written(TOutputFormat::Csv, [&](TRecordWriter& writer) { writer.Host(host); });
    QVERIFY(QString::fromUtf8(csv).toUtf8() == csv);
    // Skips the header line and removes the row's own CRLF; a CRLF inside a quoted field stays in
    // the row.
    const QByteArray row = csv.mid(csv.indexOf("\r\n") + 2).chopped(2);
    QVERIFY(csv.endsWith("\r\n"));
    const QList<QByteArray> columns = csvFields(row);
    // Eight columns, as in the header, with name at index 4 and vendor at index 6.
    QCOMPARE(columns.size(), 8);
    QCOMPARE(columns[4], cleanName);
    QCOMPARE(columns[6], cleanVendor);
}

void TestRecordWriter::jsonString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QByteArray("nas") << QByteArray("\"nas\"");
    // Quote and backslash are each escaped with a backslash.
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\") << QByteArray("\"a\\\"b\\\\\"");
    QTest::newRow("short escapes") << QByteArray("\n\r\t") << QByteArray("\"\\n\\r\\t\"");
    QTest::newRow("other controls") << QByteArray("\x01\x1f\x7f") << QByteArray("\"\\u0001\\u001f\\u007f\"");
    QTest::newRow("C1 control") << QByteArray("\xC2\x9b") << QByteArray("\"\\u009b\"");
    QTest::newRow("non-ASCII as is") << QByteArray("Malm\xC3\xB6") << QByteArray("\"Malm\xC3\xB6\"");
    // Bytes that form a valid multibyte character are kept whole, even where one of them alone
    // would fall in the C1 range.
    QTest::newRow("continuation bytes in C1's range") << QByteArray("\xDD\x8E\xE2\x80\x9C")
                                                      << QByteArray("\"\xDD\x8E\xE2\x80\x9C\"");
    QTest::newRow("invalid byte") << QByteArray("\xff") << QByteArray("\"\xEF\xBF\xBD\"");
}

void TestRecordWriter::jsonString()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    // JsonString returns the text with its surrounding quotes, as the expected values show.
    QCOMPARE(QByteArray::fromStdString(JsonString(text.toStdString())), json);
}

QTEST_GUILESS_MAIN(TestRecordWriter)
#include "tst_recordwriter.moc"
