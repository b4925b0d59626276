/*
 * Decides which watched hosts came up or went down across completed runs. m_missed maps each host
 * counted as up to its run of consecutive misses. Start seeds the map with the first run's
 * answers. Feed resets present hosts, counts a miss for absent ones and drops them as down at
 * m_misses, then adds new answers as up. Maps and sets are ordered by AddressLess, which parses
 * both texts again on every comparison.
 */
#include "console/HostChangeTracker.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <set>

namespace {

// An address as a family rank and its bytes, so that 10.0.0.9 sorts before
// 10.0.0.10; a text that is no address ranks after every address.
struct AddressKey
{
    int rank = 2;
    std::array<unsigned char, 16> bytes {};
};

AddressKey keyOf(const std::string& text)
{
    AddressKey key;
    // An IPv4 address fills only the first 4 bytes and leaves the other 12 zero.
    if (::inet_pton(AF_INET, text.c_str(), key.bytes.data()) == 1)
        key.rank = 0;
    else if (::inet_pton(AF_INET6, text.c_str(), key.bytes.data()) == 1)
        key.rank = 1;
    else
        key.bytes.fill(0);
    return key;
}

} // namespace

bool THostChangeTracker::AddressLess::operator()(const std::string& a, const std::string& b) const
{
    const AddressKey ka = keyOf(a), kb = keyOf(b);
    if (ka.rank != kb.rank)
        return ka.rank < kb.rank;
    if (const int order = std::memcmp(ka.bytes.data(), kb.bytes.data(), ka.bytes.size()); order != 0)
        return order < 0;
    // Equal keys fall back to the text, so non-addresses and differently written forms of one
    // address stay distinct entries.
    return a < b;
}

// A count below 1 becomes 1, so such a host goes down at its first missed run.
THostChangeTracker::THostChangeTracker(int misses)
    : m_misses(misses < 1 ? 1 : misses)
{
}

void THostChangeTracker::Start(const std::vector<std::string>& answered)
{
    m_missed.clear();
    for (const std::string& ip : answered)
        m_missed[ip] = 0;
}

std::vector<THostChange> THostChangeTracker::Feed(const std::vector<std::string>& answered)
{
    // The set drops duplicate answers and sorts them, so the ups come out in address order.
    const std::set<std::string, AddressLess> present(answered.begin(), answered.end());
    std::vector<THostChange> changes;
    for (auto it = m_missed.begin(); it != m_missed.end();) {
        if (present.count(it->first) > 0) {
            it->second = 0;
            ++it;
        } else if (++it->second >= m_misses) {
            changes.push_back(THostChange { it->first, false });
            it = m_missed.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::string& ip : present) {
        // Only hosts not already counted as up are inserted and reported: new hosts, or hosts
        // reported down earlier.
        if (m_missed.emplace(ip, 0).second)
            changes.push_back(THostChange { ip, true });
    }
    return changes;
}
