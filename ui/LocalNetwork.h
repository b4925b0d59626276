// Local network detection: the computer's own IPv4 address and the class-C
// network text derived from it.
//
// The computer's name is read whole. Where it resolves to a loopback address
// (hosts files often map the host name to 127.0.1.1) or not at all, the
// address of the interface carrying the default route is taken instead, else
// the first non-loopback interface address.
#ifndef SONDRIX2_UI_LOCALNETWORK_H
#define SONDRIX2_UI_LOCALNETWORK_H

#include <QString>

#include <functional>
#include <string>

// Where GetLocalAddress takes its facts from; every source answers "" when it
// has nothing.
struct LocalAddressSources
{
    std::function<std::string()> computerName;
    // First address of the name's host entry, dotted; "" when the sockets
    // layer does not start or the name does not resolve.
    std::function<std::string(const std::string& name)> resolve;
    std::function<std::string()> defaultRouteAddress;
    std::function<std::string()> firstInterfaceAddress;
};

// The system's own sources.
LocalAddressSources SystemLocalAddressSources();
// Test seam: replaces the sources until called again.
void SetLocalAddressSources(const LocalAddressSources& sources);

// The computer's IPv4 address as dotted text, or an empty text.
void GetLocalAddress(std::string& text);

// The class-C network of an address: everything before its last "." (searched
// from the second-to-last character on) followed by ".0"; 192.168.1.37 gives
// 192.168.1.0 and an empty text gives ".0".
QString ClassCNetwork(const QString& address);

#endif // SONDRIX2_UI_LOCALNETWORK_H
