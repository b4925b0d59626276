/*
 * Finds the computer's IPv4 address through replaceable source functions held in one static set,
 * which start as the system calls. GetLocalAddress resolves the computer name first and, when that
 * gives nothing or a loopback address, asks for the default-route address and then the first
 * interface address. ClassCNetwork slices a network text from an address.
 */
#include "ui/LocalNetwork.h"

#include "platform/Sockets.h"
#include "platform/System.h"

#include <vector>

namespace {

std::string systemComputerName()
{
    std::vector<char> buffer(platform::MAX_COMPUTERNAME_LENGTH + 1);
    auto size = static_cast<uint32_t>(buffer.size());
    if (!platform::GetComputerNameA(buffer.data(), &size)) {
        // Longer than expected: ask again with the size the system reported.
        buffer.resize(size);
        if (!platform::GetComputerNameA(buffer.data(), &size))
            return {};
    }
    return std::string(buffer.data(), size);
}

std::string systemResolve(const std::string& name)
{
    platform::WSADATA data {};
    // A failed startup returns before the cleanup; a successful one is paired with it below.
    if (platform::WSAStartup(0x0101, &data) != 0)
        return {};
    std::string result;
    if (const platform::HostEntry* host = platform::gethostbyname(name.c_str())) {
        if (host->h_addr_list && host->h_addr_list[0])
            result = platform::inet_ntoa(*host->h_addr_list[0]);
    }
    platform::WSACleanup();
    return result;
}

bool isLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0;
}

LocalAddressSources& currentSources()
{
    static LocalAddressSources sources = SystemLocalAddressSources();
    return sources;
}

} // namespace

LocalAddressSources SystemLocalAddressSources()
{
    return { systemComputerName, systemResolve, platform::DefaultRouteAddress, platform::FirstInterfaceAddress };
}

void SetLocalAddressSources(const LocalAddressSources& sources)
{
    currentSources() = sources;
}

void GetLocalAddress(std::string& text)
{
    const LocalAddressSources& sources = currentSources();
    const std::string name = sources.computerName();
    // An empty name skips resolving and goes straight to the fallbacks.
    std::string address = name.empty() ? std::string() : sources.resolve(name);
    if (address.empty() || isLoopback(address)) {
        address = sources.defaultRouteAddress();
        if (address.empty())
            address = sources.firstInterfaceAddress();
    }
    text = address;
}

QString ClassCNetwork(const QString& address)
{
    // 1-based position i, starting at the second-to-last character.
    qsizetype i = address.size() - 1;
    while (i > 0 && address.at(i - 1) != QLatin1Char('.'))
        --i;
    return address.left(qMax<qsizetype>(0, i - 1)) + QStringLiteral(".0");
}
