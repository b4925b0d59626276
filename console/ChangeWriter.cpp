/*
 * Turns one run's changes into lines in the chosen output format. MakeChangeWriter returns a
 * writer that formats each change as a JSON object line, a CSV row or a timestamped text line,
 * writes them in the order given and flushes the stream once per call.
 */
#include "console/ChangeWriter.h"

#include "console/RecordWriter.h"

#include <chrono>

namespace {

class ChangeLineWriter : public IChangeWriter
{
public:
    ChangeLineWriter(TOutputFormat format, FILE* out)
        : m_format(format)
        , m_out(out)
    {
    }

    void WriteChanges(const std::vector<THostRecord>& changes) override
    {
        for (const THostRecord& change : changes) {
            const std::string line = lineOf(change);
            std::fwrite(line.data(), 1, line.size(), m_out);
        }
        std::fflush(m_out);
    }

private:
    // Jsonl and Csv return at once; Text breaks out of the switch to the line built below it.
    std::string lineOf(const THostRecord& change) const
    {
        switch (m_format) {
        case TOutputFormat::Jsonl:
            return JsonObjectLine("change", HostJsonFields(change)) + "\n";
        case TOutputFormat::Csv:
            return CsvHostLine(change) + "\r\n";
        case TOutputFormat::Text:
            break;
        }
        const bool up = change.HostState == THostRecord::State::Up;
        return ChangeTimeText(std::chrono::system_clock::to_time_t(change.Time)) + (up ? " up " : " down ")
            + change.Ip + "\n";
    }

    TOutputFormat m_format;
    FILE* m_out;
};

} // namespace

std::unique_ptr<IChangeWriter> MakeChangeWriter(TOutputFormat format, FILE* out)
{
    return std::make_unique<ChangeLineWriter>(format, out);
}

std::string ChangeTimeText(std::time_t time)
{
    std::tm local {};
    localtime_r(&time, &local);
    char text[40];
    // %z gives "+0000"; the offset is written "+00:00".
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // A result shorter than five characters has no full offset to split, so it is returned as
    // strftime wrote it.
    if (length < 5)
        return std::string(text, length);
    // For "...T13:50:01+0100" the last two characters "00" are split off, giving
    // "...T13:50:01+01:00".
    return std::string(text, length - 2) + ':' + std::string(text + length - 2, 2);
}
