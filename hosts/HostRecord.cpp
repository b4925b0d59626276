/*
 * Turns a host record into the typed values that each output format writes, and formats its round
 * trip, local time and MAC address. It also turns outside text into valid UTF-8. HostFields maps
 * each field to a small function built on number and text. HostDetailsText and SanitizedUtf8 use
 * the byte checks sequenceLength and isControl.
 */
#include "hosts/HostRecord.h"

#include <cstdio>
#include <ctime>

namespace {

THostValue number(std::string text)
{
    return { THostValue::Kind::Number, std::move(text) };
}

THostValue text(const std::string& value)
{
    // An empty string becomes a Null value, so unknown fields are written as null rather than as
    // empty text.
    if (value.empty())
        return {};
    return { THostValue::Kind::Text, value };
}

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Bytes of the well-formed UTF-8 sequence at text[at], or 0 when there is none.
size_t sequenceLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // ASCII bytes are a sequence of one byte. For example, C3 A9 is two bytes because its lead
    // byte lies between C2 and DF and its second byte lies between 80 and BF.
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        // Stray continuation bytes, C0, C1 and leads above F4 start no well-formed sequence.
        return 0;
    }
    // The length is checked before any byte is read, so a sequence cut short at the end of the
    // text returns 0 without reading past it.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

bool isControl(const std::string& text, size_t at, size_t length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return lead < 0x20 || lead == 0x7F;
    // A two-byte sequence from C2 80 to C2 9F is a C1 control character.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

} // namespace

const std::vector<THostField>& HostFields()
{
    // One line per field: a new field is one more line here.
    static const std::vector<THostField> fields {
        { "ip", true, [](const THostRecord& h) { return text(h.Ip); } },
        { "family", false,
            [](const THostRecord& h) {
                // The address family is read from the numeric text: any colon means IPv6.
                return h.Ip.empty() ? THostValue {} : text(h.Ip.find(':') == std::string::npos ? "ipv4" : "ipv6");
            } },
        { "target", false, [](const THostRecord& h) { return text(h.Target); } },
        { "state", true,
            [](const THostRecord& h) { return text(h.HostState == THostRecord::State::Up ? "up" : "down"); } },
        { "rtt_ms", true,
            [](const THostRecord& h) { return h.RttMicros ? number(FormatRttMs(*h.RttMicros)) : THostValue {}; } },
        { "ttl", true, [](const THostRecord& h) { return h.Ttl ? number(std::to_string(*h.Ttl)) : THostValue {}; } },
        { "name", true, [](const THostRecord& h) { return text(h.Name); } },
        { "mac", true, [](const THostRecord& h) { return text(h.Mac); } },
        { "vendor", true, [](const THostRecord& h) { return text(h.Vendor); } },
        { "time", true, [](const THostRecord& h) { return text(FormatLocalTime(h.Time)); } },
    };
    return fields;
}

std::string FormatRttMs(int64_t micros)
{
    // A negative round trip prints as zero. Otherwise 1234567 microseconds gives "1234.567".
    if (micros < 0)
        micros = 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(micros / 1000),
        static_cast<long long>(micros % 1000));
    return buffer;
}

std::string FormatLocalTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    // Before the epoch, the remainder is negative. For example, -250 ms gives 0 seconds and -250
    // ms here, which becomes -1 second plus 750 ms.
    if (millis < 0) {
        millis += 1000;
        seconds -= std::chrono::seconds(1);
    }
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm local {};
    // If the time cannot be converted, the result is an empty string, which the time field then
    // writes as null.
    if (!localtime_r(&t, &local))
        return std::string();
    // tm_gmtoff is in seconds. An offset of 3600 becomes +01:00, and -16200 becomes -270 minutes,
    // which is written as -04:30.
    const long offset = local.tm_gmtoff / 60; // minutes east of UTC
    const long absolute = offset < 0 ? -offset : offset;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis),
        offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return buffer;
}

std::string FormatMac(const std::array<uint8_t, 6>& bytes)
{
    char buffer[18];
    std::snprintf(buffer, sizeof buffer, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
        bytes[4], bytes[5]);
    return buffer;
}

std::string SanitizedUtf8(const std::string& text, bool plain)
{
    std::string clean;
    clean.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = sequenceLength(text, at);
        // An invalid lead byte is replaced by one U+FFFD and scanning resumes at the next byte. A
        // truncated E2 82 at the end therefore gives two replacements.
        if (length == 0 || text[at] == '\0' || (plain && isControl(text, at, length))) {
            clean += kReplacement;
            // A whole control sequence, such as a two-byte C1 character, becomes a single
            // replacement.
            at += length == 0 ? 1 : length;
            continue;
        }
        clean.append(text, at, length);
        at += length;
    }
    return clean;
}

std::string HostDetailsText(const THostRecord& host)
{
    std::string lines;
    const auto add = [&lines](const char* label, const std::string& value) {
        if (value.empty())
            return;
        // Unknown values are skipped entirely, and a newline is placed only between lines, so a
        // record with nothing known gives an empty string.
        if (!lines.empty())
            lines += '\n';
        lines += label;
        lines += SanitizedUtf8(value, true);
    };
    add("name: ", host.Name);
    add("MAC: ", host.Mac);
    add("vendor: ", host.Vendor);
    add("round trip: ", host.RttMicros ? FormatRttMs(*host.RttMicros) + " ms" : std::string());
    return lines;
}
