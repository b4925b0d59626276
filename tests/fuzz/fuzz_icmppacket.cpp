// The reply matchers read whatever arrives on an ICMP socket: any bytes must
// give a verdict without reading outside the packet, and an accepted reply's
// echoed data must lie inside it.
#include "platform/IcmpPacket.h"

#include <cstdlib>
#include <cstring>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose what is expected; the rest is the packet.
    EchoExpectation expected;
    uint32_t source = 0;
    uint8_t type = 0;
    uint8_t code = 0;
    constexpr size_t kHeader = 4 + 2 + 2 + 2 + 4 + 1 + 1;
    if (size < kHeader)
        return 0;
    std::memcpy(&expected.target, data, 4);
    std::memcpy(&expected.identifier, data + 4, 2);
    std::memcpy(&expected.sequence, data + 6, 2);
    std::memcpy(&expected.dataSize, data + 8, 2);
    std::memcpy(&source, data + 10, 4);
    type = data[14];
    code = data[15];
    const uint8_t* packet = data + kHeader;
    const size_t length = size - kHeader;

    const PacketMatch matches[] = {
        matchRawPacket(packet, length, expected),
        matchIcmpMessage(packet, length, source, expected),
        matchQueuedError(type, code, source, expected.target, packet, length, expected),
    };
    for (const PacketMatch& match : matches) {
        if (match.verdict == PacketVerdict::Reply && match.dataOffset + match.dataSize > length)
            std::abort();
    }
    return 0;
}
