// The ICMPv6 reply matchers read whatever arrives on an ICMPv6 socket, a
// link group's echo from every host of the link: any bytes must give a
// verdict without reading outside the message, and an accepted reply's echoed
// data must lie inside it.
#include "platform/IcmpPacket.h"

#include <cstdlib>
#include <cstring>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose what is expected and who sent it; the rest is the message.
    constexpr size_t kHeader = 16 + 16 + 2 + 2 + 2 + 1 + 1 + 1;
    if (size < kHeader)
        return 0;
    EchoExpectation6 expected;
    std::memcpy(expected.target, data, 16);
    const uint8_t* source = data + 16;
    std::memcpy(&expected.identifier, data + 32, 2);
    std::memcpy(&expected.sequence, data + 34, 2);
    std::memcpy(&expected.dataSize, data + 36, 2);
    expected.anySource = (data[38] & 1) != 0;
    const bool errors = (data[38] & 2) != 0;
    const uint8_t type = data[39];
    const uint8_t code = data[40];
    const uint8_t* message = data + kHeader;
    const size_t length = size - kHeader;

    const PacketMatch matches[] = {
        matchIcmp6Message(message, length, source, expected, errors),
        matchQueuedError6(type, code, source, message, length, expected),
    };
    for (const PacketMatch& match : matches) {
        if (match.verdict == PacketVerdict::Reply && match.dataOffset + match.dataSize > length)
            std::abort();
        if (match.verdict == PacketVerdict::Reply && match.dataSize != expected.dataSize)
            std::abort();
    }
    return 0;
}
