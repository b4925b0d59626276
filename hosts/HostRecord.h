// THostRecord: what the program knows of one host of a run, for every face
// that shows more than the log's lines (the terminal's records, the window's
// tooltip). The echoes fill the address, state, round trip, TTL and time; the
// host details (HostDetails.h) add the name, the MAC address and the vendor.
// An empty text or an empty optional is unknown.
#ifndef SONDRIX2_HOSTS_HOSTRECORD_H
#define SONDRIX2_HOSTS_HOSTRECORD_H

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct THostRecord
{
    enum class State { Up, Down };

    std::string Ip; // the address pinged, numeric; empty when the target did not resolve
    std::string Target; // the host as typed, or as the network run built it
    State HostState = State::Down;
    std::optional<int64_t> RttMicros; // round trip of the first answered echo
    std::optional<int> Ttl; // TTL of that reply
    std::string Name; // the address's name by reverse lookup
    std::string Mac; // "dc:a6:32:01:02:03", from the neighbour table
    std::string Vendor; // the organisation behind the MAC address's block
    std::chrono::system_clock::time_point Time; // of the first reply; of the result for a silent host
};

// One field of a record as an output format writes it: null, a number (its
// text is ready to print) or a text (outside input: every format escapes or
// quotes it its own way).
struct THostValue
{
    enum class Kind { Null, Number, Text };
    Kind kind = Kind::Null;
    std::string text;
};

struct THostField
{
    const char* name;
    bool inCsv; // the CSV columns are fixed by its header; some fields are JSON only
    THostValue (*value)(const THostRecord& host);
};

// The record's fields, in the order every format writes them.
const std::vector<THostField>& HostFields();

// Milliseconds with microsecond precision: 412 us gives "0.412".
std::string FormatRttMs(int64_t micros);
// RFC 3339 in the local time zone, to the millisecond: "2026-12-16T13:50:01.123+01:00".
std::string FormatLocalTime(std::chrono::system_clock::time_point time);
// "dc:a6:32:01:02:03".
std::string FormatMac(const std::array<uint8_t, 6>& bytes);

// The host's details as plain text lines (name, MAC address, vendor, round
// trip), each only where known; outside text is made valid UTF-8 with its
// control characters replaced. Empty when nothing is known.
std::string HostDetailsText(const THostRecord& host);
// text as valid UTF-8: every byte that starts no well-formed sequence becomes
// U+FFFD, and so does NUL; with plain set, every control character (C0, DEL,
// C1) does.
std::string SanitizedUtf8(const std::string& text, bool plain);

#endif // SONDRIX2_HOSTS_HOSTRECORD_H
