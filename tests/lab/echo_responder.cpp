// Slow echo host of the test lab: answers ICMP echo requests sent to its own
// addresses after a fixed delay. Runs in a namespace whose kernel ignores echoes.
//
//   lab_echo_responder [--delay-ms N] [--ready-file PATH] [--netns-file PATH]
//                      [--parent-pid PID] ADDR...
//
// The ready file is written once the socket listens. The program ends on
// SIGTERM/SIGINT, when the given parent process is gone, or when the netns
// file (the namespace's bind mount) disappears.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Written only by the handler, and read by the main loop on each pass. volatile sig_atomic_t is
// the type a handler may safely write.
volatile sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

// One reply waiting for its due time. The addresses are kept swapped, ready to become the reply's
// source and destination.
struct PendingReply {
    Clock::time_point due;
    uint32_t from;  // the address the request was sent to, network order
    uint32_t to;    // the requester, network order
    std::vector<uint8_t> icmp;  // the request's ICMP message, turned into a reply when sent
};

// The Internet checksum: big-endian 16-bit words are summed, an odd last byte is padded with a
// zero low byte, carries are folded back in, and the result is complemented. The checksum field
// must be zero while it is computed.
uint16_t checksum(const uint8_t *data, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (len & 1)
        sum += uint32_t(data[len - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

// Stores the value big-endian whatever the host byte order, matching how checksum reads words.
void putChecksum(uint8_t *field, uint16_t value)
{
    field[0] = uint8_t(value >> 8);
    field[1] = uint8_t(value & 0xff);
}

// IP_HDRINCL means the IP header is built here. The reply's source is the address the request was
// sent to, so it seems to come from that address even when several are served.
bool sendReply(int fd, const PendingReply &p)
{
    std::vector<uint8_t> packet(sizeof(iphdr) + p.icmp.size());
    auto *ip = reinterpret_cast<iphdr *>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->tos = 0;
    ip->tot_len = htons(uint16_t(packet.size()));
    ip->id = 0;  // the kernel picks one
    ip->frag_off = 0;
    ip->ttl = 64;
    ip->protocol = IPPROTO_ICMP;
    ip->saddr = p.from;
    ip->daddr = p.to;
    ip->check = 0;
    // check was zeroed just above, so the sum covers a header whose checksum field is zero.
    putChecksum(reinterpret_cast<uint8_t *>(&ip->check), checksum(packet.data(), sizeof(iphdr)));

    uint8_t *icmp = packet.data() + sizeof(iphdr);
    std::memcpy(icmp, p.icmp.data(), p.icmp.size());
    // Identifier, sequence and data are kept from the request. Only type, code and checksum
    // change, and the checksum is recomputed over the whole message.
    icmp[0] = ICMP_ECHOREPLY;
    icmp[1] = 0;
    icmp[2] = icmp[3] = 0;
    putChecksum(icmp + 2, checksum(icmp, p.icmp.size()));

    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_addr.s_addr = p.to;
    return sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&dst), sizeof dst) >= 0;
}

int usage()
{
    std::fprintf(stderr, "usage: lab_echo_responder [--delay-ms N] [--ready-file PATH] [--netns-file PATH]"
                         " [--parent-pid PID] ADDR...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Default delay when --delay-ms is absent.
    long delayMs = 150;
    std::string readyFile;
    std::string netnsFile;
    pid_t parent = 0;
    std::vector<uint32_t> own;
    // Anything not an option with a value, including an option given last without one, must be an
    // IPv4 address, or usage is printed.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--delay-ms" && i + 1 < argc) {
            delayMs = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--ready-file" && i + 1 < argc) {
            readyFile = argv[++i];
        } else if (arg == "--netns-file" && i + 1 < argc) {
            netnsFile = argv[++i];
        } else if (arg == "--parent-pid" && i + 1 < argc) {
            parent = pid_t(std::strtol(argv[++i], nullptr, 10));
        } else {
            in_addr a{};
            if (inet_pton(AF_INET, arg.c_str(), &a) != 1)
                return usage();
            own.push_back(a.s_addr);
        }
    }
    if (own.empty() || delayMs < 0)
        return usage();

    // A lab torn down by force must not leave us behind.
    if (parent > 0 && parent == getppid())
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    // No SA_RESTART is set, so a signal interrupts poll with EINTR and the loop sees g_stop at
    // once.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Signal 0 only probes whether the process exists. Only ESRCH counts as gone, so EPERM still
    // means alive.
    const auto parentGone = [parent] { return parent > 0 && kill(parent, 0) != 0 && errno == ESRCH; };
    // Also covers a parent that died before the death signal was asked for.
    if (parentGone())
        return 0;

    // A raw ICMP socket receives a copy of every incoming ICMP message. Creating it needs
    // raw-socket rights.
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) {
        std::perror("lab_echo_responder: socket");
        return 1;
    }
    const int on = 1;
    if (setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &on, sizeof on) < 0) {
        std::perror("lab_echo_responder: IP_HDRINCL");
        return 1;
    }

    // The PID goes into a temporary file that is then renamed, so whoever waits for the ready file
    // never reads it half written.
    if (!readyFile.empty()) {
        const std::string tmp = readyFile + ".tmp";
        FILE *f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%d\n", int(getpid())) < 0 || std::fclose(f) != 0
            || std::rename(tmp.c_str(), readyFile.c_str()) != 0) {
            std::perror("lab_echo_responder: ready file");
            return 1;
        }
    }

    std::deque<PendingReply> pending;  // due times ascend: the delay is fixed
    const auto delay = std::chrono::milliseconds(delayMs);
    // Large enough for any IPv4 datagram.
    uint8_t buf[65536];
    auto lastNetnsCheck = Clock::now();

    while (!g_stop) {
        int timeoutMs = 500;
        const auto now = Clock::now();
        if (!pending.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pending.front().due - now).count();
            // Wait at most 500 ms so the parent and namespace checks keep running. With replies
            // pending, wait until the first is due, plus 1 ms so the truncated millisecond count
            // does not wake just early. Overdue replies give zero.
            timeoutMs = int(std::max<long long>(0, std::min<long long>(left + 1, timeoutMs)));
        }
        pollfd pfd{fd, POLLIN, 0};
        const int n = poll(&pfd, 1, timeoutMs);
        if (n < 0 && errno != EINTR) {
            std::perror("lab_echo_responder: poll");
            return 1;
        }
        if (n > 0 && (pfd.revents & POLLIN)) {
            // MSG_DONTWAIT keeps a readiness that has vanished from blocking the loop. One
            // datagram is read per pass.
            const ssize_t len = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (len >= ssize_t(sizeof(iphdr))) {
                const auto *ip = reinterpret_cast<const iphdr *>(buf);
                // The header length comes from the header itself. The message must hold at least
                // the 8-byte echo header beyond it, and only echo requests with code 0 pass, so
                // the replies this program sends are never answered.
                const size_t ihl = size_t(ip->ihl) * 4;
                if (ip->version == 4 && ip->protocol == IPPROTO_ICMP && size_t(len) >= ihl + 8
                    && buf[ihl] == ICMP_ECHO && buf[ihl + 1] == 0) {
                    bool mine = false;
                    for (uint32_t a : own)
                        mine = mine || a == ip->daddr;
                    // Requests to other addresses are left alone.
                    if (mine)
                        pending.push_back({Clock::now() + delay, ip->daddr, ip->saddr,
                                           std::vector<uint8_t>(buf + ihl, buf + len)});
                }
            }
        }
        const auto later = Clock::now();
        // Every reply now due is sent in one pass. A failed send is reported and dropped, not
        // retried.
        while (!pending.empty() && pending.front().due <= later) {
            if (!sendReply(fd, pending.front()))
                std::perror("lab_echo_responder: sendto");
            pending.pop_front();
        }
        if (later - lastNetnsCheck >= std::chrono::milliseconds(500)) {
            lastNetnsCheck = later;
            struct stat st{};
            // A netns file that can no longer be stat'ed means the namespace's bind mount is gone,
            // so the program ends as if stopped.
            if (parentGone() || (!netnsFile.empty() && stat(netnsFile.c_str(), &st) != 0))
                break;
        }
    }
    close(fd);
    return 0;
}
