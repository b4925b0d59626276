// A scripted stand-in for the ICMP echo service. While a FakeIcmpService
// object exists it is the module "icmp.dll" (platform/Library.h): every engine
// built in that time binds the fake's entry points. Its destructor puts the
// real service back. Only one may exist at a time.
//
// Each destination address gets a scripted Answer (unlisted ones get the
// default answer, a silent host). Every request is recorded. All members may
// be called from any thread while engines on many threads use the service.
//
//   FakeIcmpService fake;
//   fake.setAnswer("192.168.0.7", FakeIcmpService::reply(/*ttl*/ 128));
//   fake.setAnswer("192.168.0.9", FakeIcmpService::error(platform::IP_DEST_HOST_UNREACHABLE));
//   ... run engines ...
//   QCOMPARE(fake.requestsTo("192.168.0.7").size(), 2u);
#ifndef SONDRIX2_TESTS_FAKEICMPSERVICE_H
#define SONDRIX2_TESTS_FAKEICMPSERVICE_H

#include "platform/IcmpApi.h"

#include <cstdint>
#include <string>
#include <vector>

class FakeIcmpService
{
public:
    // What the service does with one request. It first waits delayMs (cut short
    // by stop()), then:
    //  Reply:   result 1, last error 0; the reply header carries the target as
    //           replier, status 0, the delay as round-trip time, replyTtl, and the
    //           request bytes are echoed after it. If delayMs exceeds the request's
    //           timeout it is a timeout instead, given after timeout ms.
    //  NoReply: result 0, last error and header status 11010 (timed out).
    //  Error:   result 0, last error and header status errorCode.
    // A caller whose thread watches a raised platform::EchoCancel gets no
    // reply (11010) at once, as from the real service; the request is recorded.
    struct Answer
    {
        enum class Kind { Reply, NoReply, Error };
        Kind kind = Kind::NoReply;
        uint8_t replyTtl = 64;
        uint32_t errorCode = 0;
        int delayMs = 0;
    };
    static Answer reply(uint8_t replyTtl = 64, int delayMs = 0);
    static Answer noReply(int delayMs = 0);
    static Answer error(uint32_t code, int delayMs = 0);

    // One call of IcmpSendEcho as the service saw it.
    struct Request
    {
        platform::HANDLE handle;
        uint32_t destination; // network byte order
        std::string destinationText; // dotted
        std::vector<uint8_t> data; // the request bytes
        uint8_t ttl;
        uint8_t tos;
        uint8_t flags;
        uint8_t optionsSize;
        uint32_t timeout;
        uint32_t replySize;
    };

    FakeIcmpService(); // installs the fake as "icmp.dll"
    ~FakeIcmpService(); // restores the real service
    FakeIcmpService(const FakeIcmpService&) = delete;
    FakeIcmpService& operator=(const FakeIcmpService&) = delete;

    // Scripting. Addresses are dotted texts ("10.0.0.1").
    void setAnswer(const std::string& address, const Answer& answer);
    // A different answer for each echo one handle sends to the address: the
    // first echo gets answers[0], the second answers[1], and so on; the last
    // answer holds for any further echo. Every engine (one per ping component)
    // walks the list afresh. Replaces setAnswer's answer for the address.
    void setAnswers(const std::string& address, const std::vector<Answer>& answers);
    void setDefaultAnswer(const Answer& answer); // initially noReply()
    // IcmpCreateFile returns INVALID_HANDLE_VALUE and sets this last error.
    void setCreateFails(bool fails, uint32_t lastError = 1 /* EPERM */);
    // Leaves one entry point ("IcmpCreateFile", "IcmpCloseHandle" or
    // "IcmpSendEcho") out of the module for engines built from now on;
    // an empty name puts all three back.
    void setMissingEntryPoint(const std::string& name);

    // IPv6 (Icmp6CreateFile, Icmp6SendEcho2): an echo to the group (an
    // address text without zone, "ff02::1") is answered at once by the hosts
    // of repliers[n] for a handle's echo n (the last list holds for further
    // echoes), one record each with the group's zone, as many as the reply
    // buffer holds (IP_BUF_TOO_SMALL when more answered). Any other IPv6
    // destination gets no reply. Each echo counts as a send.
    void setGroupRepliers(const std::string& group, const std::vector<std::vector<std::string>>& repliers);
    // Icmp6CreateFile returns INVALID_HANDLE_VALUE and sets this last error.
    void setCreate6Fails(bool fails, uint32_t lastError = 1 /* EPERM */);

    // Ends every delay now and skips later ones (until reset()), so that
    // threads blocked in the service return promptly.
    void stop();

    // Records. Counters count calls, whatever their outcome.
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& address) const;
    int createCount() const;
    int closeCount() const; // IcmpCloseHandle calls with a handle the fake gave out
    int sendCount() const;
    int openHandles() const; // handles given out and not yet closed
    int sendsInProgress() const; // threads inside IcmpSendEcho right now
    // Clears records, counters, answers and the stop state; keeps open handles.
    void reset();
};

#endif // SONDRIX2_TESTS_FAKEICMPSERVICE_H
