// The record writers put outside text (a host's name, a vendor) into JSON and
// CSV: whatever the bytes, a JSON line must be valid UTF-8 with no raw control
// character, a CSV record must read back field for field, and the tooltip text
// must hold no control character but its line breaks.
#include "console/RecordWriter.h"
#include "hosts/HostRecord.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// RFC 4180 fields of one record, or nothing when it is not well formed.
bool readCsv(const std::string& line, std::vector<std::string>& fields)
{
    fields.assign(1, std::string());
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            if (!fields.back().empty() || wasQuoted)
                return false;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '\r' || c == '\n' || wasQuoted) {
            return false;
        } else {
            fields.back() += c;
        }
    }
    return !quoted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Name, vendor and target, separated by the byte 0xFE... or the input's end.
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts(1);
    for (char c : input) {
        if (static_cast<unsigned char>(c) == 0xFE && parts.size() < 3)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    parts.resize(3);
    THostRecord host;
    host.Ip = "192.0.2.1";
    host.Name = parts[0];
    host.Vendor = parts[1];
    host.Target = parts[2];
    host.HostState = THostRecord::State::Up;
    host.RttMicros = size;

    const std::string json = JsonObjectLine("host", HostJsonFields(host));
    if (SanitizedUtf8(json, false) != json)
        std::abort();
    for (char c : json) {
        if (static_cast<unsigned char>(c) < 0x20)
            std::abort();
    }

    std::vector<std::string> fields;
    if (!readCsv(CsvHostLine(host), fields) || fields.size() != 8 || fields[4] != SanitizedUtf8(host.Name, false)
        || fields[6] != SanitizedUtf8(host.Vendor, false))
        std::abort();

    const std::string tip = HostDetailsText(host);
    if (SanitizedUtf8(tip, false) != tip)
        std::abort();
    for (char c : tip) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
            std::abort();
    }
    return 0;
}
