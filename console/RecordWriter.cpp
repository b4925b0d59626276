/*
 * Builds the per-format record writers and the text encodings they share. MakeRecordWriter picks
 * one writer per output format. The text writer passes log lines on and drops records. The JSONL
 * writer emits one object line per host and per summary. The CSV writer emits a header at
 * construction, then one CRLF-ended row per host. JsonString, CsvField and the line builders walk
 * HostFields in its order, so keys and columns follow that list.
 */
#include "console/RecordWriter.h"

namespace {

// Writes the line and its break at once, and hands it on.
void writeLine(FILE* out, const std::string& line, const char* lineBreak)
{
    // Line and break go out in a single fwrite, so the line is never written apart from its break.
    std::string bytes = line;
    bytes += lineBreak;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    // Line by line, so that a pipe or a log file follows the run.
    std::fflush(out);
}

class TextWriter : public TRecordWriter
{
public:
    explicit TextWriter(FILE* out)
        : m_out(out)
    {
    }
    // Plain text output carries no records, so host and summary records are dropped here.
    bool WritesRecords() const override { return false; }
    void LogLine(const std::string& line) override { writeLine(m_out, line, "\n"); }
    void Host(const THostRecord&) override { }
    void Summary(const TRunSummary&) override { }

private:
    FILE* m_out;
};

class JsonlWriter : public TRecordWriter
{
public:
    explicit JsonlWriter(FILE* out)
        : m_out(out)
    {
    }
    void Host(const THostRecord& host) override { writeLine(m_out, JsonObjectLine("host", HostJsonFields(host)), "\n"); }
    void Summary(const TRunSummary& s) override
    {
        // Numbers are kept as their decimal text and written unquoted by jsonValue.
        const auto number = [](int64_t value) { return THostValue { THostValue::Kind::Number, std::to_string(value) }; };
        // The result has the shape {"summary":{"target":…,"tried":254,"up":3,"elapsed_ms":1200}},
        // on a single line.
        writeLine(m_out,
            JsonObjectLine("summary",
                { { "target", { THostValue::Kind::Text, s.Target } }, { "tried", number(s.Tried) },
                    { "up", number(s.Up) }, { "elapsed_ms", number(s.ElapsedMs) } }),
            "\n");
    }

private:
    FILE* m_out;
};

class CsvWriter : public TRecordWriter
{
public:
    explicit CsvWriter(FILE* out)
        : m_out(out)
    {
        // The header goes out as soon as the writer exists, so even a run with no host produces a
        // header line.
        writeLine(m_out, CsvHeaderLine(), "\r\n");
    }
    void Host(const THostRecord& host) override { writeLine(m_out, CsvHostLine(host), "\r\n"); }
    // CSV carries no summary row; the output is the header and host rows only.
    void Summary(const TRunSummary&) override { }

private:
    FILE* m_out;
};

std::string jsonValue(const THostValue& value)
{
    switch (value.kind) {
    case THostValue::Kind::Null:
        return "null";
    case THostValue::Kind::Number:
        // Number text is copied as is, so it must already be valid JSON number syntax.
        return value.text;
    case THostValue::Kind::Text:
        break;
    }
    return JsonString(value.text);
}

} // namespace

std::unique_ptr<TRecordWriter> MakeRecordWriter(TOutputFormat format, FILE* out)
{
    switch (format) {
    case TOutputFormat::Jsonl:
        return std::make_unique<JsonlWriter>(out);
    case TOutputFormat::Csv:
        return std::make_unique<CsvWriter>(out);
    case TOutputFormat::Text:
        break;
    }
    // Text, and any format not listed above, gets the plain text writer.
    return std::make_unique<TextWriter>(out);
}

std::string JsonString(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    const std::string clean = SanitizedUtf8(text, false);
    std::string json = "\"";
    json.reserve(clean.size() + 2);
    for (size_t i = 0; i < clean.size(); ++i) {
        const auto c = static_cast<unsigned char>(clean[i]);
        // A control character: C0, DEL, or C1 (U+0080 to U+009F, two bytes).
        unsigned control = c < 0x20 || c == 0x7F ? c : 0x100;
        if (c == 0xC2 && i + 1 < clean.size() && static_cast<unsigned char>(clean[i + 1]) < 0xA0)
            control = static_cast<unsigned char>(clean[++i]);
        const unsigned code = control < 0x100 ? control : c;
        if (code == '"' || code == '\\') {
            json += '\\';
            json += static_cast<char>(code);
        } else if (code == '\n') {
            json += "\\n";
        } else if (code == '\r') {
            json += "\\r";
        } else if (code == '\t') {
            json += "\\t";
        } else if (control < 0x100) {
            json += "\\u00";
            json += hex[code >> 4];
            json += hex[code & 0xF];
        } else {
            // Every other byte, including those of multi-byte UTF-8 characters, is copied
            // unchanged.
            json += static_cast<char>(c);
        }
    }
    json += '"';
    return json;
}

std::string CsvField(const THostValue& value)
{
    // Null and number values are written as their bare text, with no quoting.
    if (value.kind != THostValue::Kind::Text)
        return value.text;
    const std::string clean = SanitizedUtf8(value.text, false);
    // Only a comma, a quote, a CR or an LF forces quoting; inner quotes are then doubled, so a"b
    // becomes "a""b".
    if (clean.find_first_of(",\"\r\n") == std::string::npos)
        return clean;
    std::string quoted = "\"";
    for (char c : clean) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string JsonObjectLine(const std::string& kind, const TJsonFields& fields)
{
    // Each line is a single-key object that wraps the fields: {"host":{…}} or {"summary":{…}}.
    std::string line = "{" + JsonString(kind) + ":{";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += JsonString(fields[i].first);
        line += ':';
        line += jsonValue(fields[i].second);
    }
    line += "}}";
    return line;
}

TJsonFields HostJsonFields(const THostRecord& host)
{
    TJsonFields fields;
    // Field order, and so key order in JSON, is the order of HostFields.
    for (const THostField& field : HostFields())
        fields.emplace_back(field.name, field.value(host));
    return fields;
}

std::string CsvHeaderLine()
{
    std::string line;
    for (const THostField& field : HostFields()) {
        // The header and CsvHostLine skip the same fields, so header names and row values line up.
        if (!field.inCsv)
            continue;
        if (!line.empty())
            line += ',';
        line += field.name;
    }
    return line;
}

std::string CsvHostLine(const THostRecord& host)
{
    std::string line;
    bool first = true;
    for (const THostField& field : HostFields()) {
        if (!field.inCsv)
            continue;
        if (!first)
            line += ',';
        first = false;
        // Each value goes through CsvField, which quotes text only when needed.
        line += CsvField(field.value(host));
    }
    return line;
}
