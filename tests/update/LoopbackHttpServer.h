#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/**
    A tiny HTTP (or HTTPS) server on 127.0.0.1 for the update check's tests.

    It listens on a free port, answers every request with the reply it was given
    and closes the connection. Connections are served one after the other on the
    server's own thread. It can hold requests unanswered (a server that never
    answers) until released. Every wait is bounded: the server stops when it is
    destroyed, and by itself after `lifetimeMs` at the latest.

    With TLS it makes a fresh self-signed certificate for 127.0.0.1 (subject and
    IP alternative name), which no client trusts unless given that certificate.
*/
class LoopbackHttpServer
{
public:
    enum class Transport
    {
        plain,
        tls
    };

    /** How a reply goes out: at once, or at 200 bytes a second (fast enough for any
        stall limit) with the headers first and then the body, or as headers that
        never end.
    */
    enum class Pace
    {
        atOnce,
        trickledBody,
        endlessHeaders
    };

    explicit LoopbackHttpServer (Transport transport = Transport::plain, int lifetimeMs = 60000);
    ~LoopbackHttpServer();

    /** The reply to send; a 304 is sent without a body. Any thread. */
    void setReply (int statusCode, const std::string& body);

    /** The next request gets a 302 to `location` (any scheme), later ones the reply. Any thread. */
    void redirectNextTo (const std::string& location);

    /** The pace of the replies from now on. Any thread. */
    void setPace (Pace newPace) { pace = newPace; }

    /** Requests that come in from now on are read and then left unanswered. */
    void holdReplies();

    /** Held requests (and later ones) get the reply. */
    void releaseHeld();

    /** "http://127.0.0.1:port" or "https://127.0.0.1:port". */
    juce::String getBaseAddress() const;

    /** Requests read completely (request line and headers). */
    int getRequestCount() const { return requestCount.load(); }

    /** Connections accepted, whatever came over them (an FTP client's too). */
    int getConnectionCount() const { return connectionCount.load(); }

    /** Connections whose TLS handshake failed. */
    int getHandshakeFailureCount() const { return handshakeFailures.load(); }

    /** The request line of the last request, e.g. "GET /version/pelmora.json HTTP/1.1". */
    std::string getLastRequestLine() const;

    /** The certificate in PEM form; empty for plain HTTP. */
    std::string getCertificatePem() const { return certificatePem; }

private:
    struct Tls;
    class Connection;

    void serve();
    void handle (int socket);
    bool shouldStop() const;

    const Transport transport;
    const juce::uint32 deadline;
    int listenSocket = -1;
    int port = 0;
    std::string certificatePem;
    std::unique_ptr<Tls> tls;

    mutable std::mutex replyLock;
    int replyStatus = 200;
    std::string replyBody;
    std::string lastRequestLine;
    std::string redirectTarget;

    std::atomic<Pace> pace { Pace::atOnce };
    std::atomic<bool> holding { false };
    std::atomic<bool> stopping { false };
    std::atomic<int> requestCount { 0 };
    std::atomic<int> connectionCount { 0 };
    std::atomic<int> handshakeFailures { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (LoopbackHttpServer)
};

/** Dispatches pending messages of the message loop until `condition` holds or
    `limitMs` passed; returns the condition's last value. Message thread.
*/
bool pumpMessagesUntil (const std::function<bool()>& condition, int limitMs = 20000);

/** A loopback port that refuses connections: bound, never listening. */
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();

    juce::String getBaseAddress() const;

private:
    int socket = -1;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (RefusingPort)
};
