/*
 * Gives a client under test prepared HTTP replies from a background thread, on a free loopback
 * port, plain or over TLS with a certificate made at start. The constructor binds the port and
 * starts serve(), which accepts one connection at a time and hands it to handle(): handshake,
 * request head, optional hold, reply at the chosen pace. The test's thread changes the reply under
 * replyLock and steers the rest through flags, and the server's loops end once shouldStop() is
 * true. A second class keeps a port bound without listening, and a helper runs the message loop
 * until a condition holds.
 */
#include "LoopbackHttpServer.h"

#include <juce_events/juce_events.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace juce
{
// The framework's own step of its dispatch loop (Linux and Windows message queues).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Waiting for a client and holding a reply both look at the stop condition at this interval, so it
// bounds how long they delay the destructor.
constexpr int pollStepMs = 20;
// Tested before each read, so a request can pass it by less than one buffer of 2048 bytes. A head
// that is still incomplete then gets no reply.
constexpr size_t maxRequestBytes = 16 * 1024;

// Binds to port 0, for which the system picks a free port, and reads the number back with
// getsockname. The caller owns the returned socket. On failure the result is -1 and boundPort
// keeps its value.
int bindLoopback (int& boundPort)
{
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (s < 0)
        return -1;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    if (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (s);
        return -1;
    }

    boundPort = ntohs (address.sin_port);
    return s;
}

bool waitReadable (int socket, int timeoutMs)
{
    pollfd p { socket, POLLIN, 0 };
    // A hang-up or an error on the socket also counts as readable: true means that the next call
    // will not block, not that data has come.
    return ::poll (&p, 1, timeoutMs) > 0;
}

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}
} // namespace

//==============================================================================
/** A self-signed certificate for 127.0.0.1 and a server context that presents it. */
struct LoopbackHttpServer::Tls
{
    // Any step that fails returns early with pem still empty, and whatever was created by then is
    // left to the destructor.
    Tls()
    {
        key = EVP_PKEY_Q_keygen (nullptr, nullptr, "EC", "P-256");
        certificate = X509_new();

        if (key == nullptr || certificate == nullptr)
            return;

        ASN1_INTEGER_set (X509_get_serialNumber (certificate), 1);
        // The field counts from 0, so 2 means X.509 version 3, the one that allows extensions.
        X509_set_version (certificate, 2);
        // Starting an hour in the past keeps the certificate valid for a client whose clock is
        // slightly behind.
        X509_gmtime_adj (X509_getm_notBefore (certificate), -3600);
        X509_gmtime_adj (X509_getm_notAfter (certificate), 24 * 3600);
        X509_set_pubkey (certificate, key);

        auto* name = X509_get_subject_name (certificate);
        X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name (certificate, name);

        X509V3_CTX extensionContext;
        X509V3_set_ctx_nodb (&extensionContext);
        X509V3_set_ctx (&extensionContext, certificate, certificate, nullptr, nullptr, 0);

        // A client that connects by IP address looks for it among the subject alternative names,
        // so the common name alone would not do. X509_add_ext stores a copy, hence the free.
        if (auto* san = X509V3_EXT_conf_nid (nullptr, &extensionContext, NID_subject_alt_name, "IP:127.0.0.1"))
        {
            X509_add_ext (certificate, san, -1);
            X509_EXTENSION_free (san);
        }

        // Signing comes after every field and extension is set, because the signature covers them
        // all.
        if (X509_sign (certificate, key, EVP_sha256()) == 0)
            return;

        context = SSL_CTX_new (TLS_server_method());

        if (context == nullptr
            || SSL_CTX_use_certificate (context, certificate) != 1
            || SSL_CTX_use_PrivateKey (context, key) != 1)
            return;

        auto* bio = BIO_new (BIO_s_mem());
        PEM_write_bio_X509 (bio, certificate);
        char* data = nullptr;
        const auto size = BIO_get_mem_data (bio, &data);
        // data points into the BIO's own memory, so the text is copied before the BIO is freed.
        pem.assign (data, (size_t) size);
        BIO_free (bio);
    }

    ~Tls()
    {
        // These functions accept null, which covers a constructor that stopped half-way. The
        // context holds its own references to the certificate and the key.
        SSL_CTX_free (context);
        X509_free (certificate);
        EVP_PKEY_free (key);
    }

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* context = nullptr;
    std::string pem;
};

/** One accepted connection, plain or TLS, with bounded reads. */
class LoopbackHttpServer::Connection
{
public:
    Connection (int s, SSL_CTX* context)
        : socket (s)
    {
        if (context != nullptr)
        {
            ssl = SSL_new (context);
            SSL_set_fd (ssl, socket);
        }
    }

    ~Connection()
    {
        // Freeing the SSL object does not close the descriptor given to SSL_set_fd, so the socket
        // is closed separately.
        SSL_free (ssl);
        ::close (socket);
    }

    /** Ends the sending side and lets the client read to the end before the socket closes. */
    void finish()
    {
        if (ssl != nullptr)
            SSL_shutdown (ssl);

        ::shutdown (socket, SHUT_WR);
        // Returns as soon as the client closes its side or sends something, and after 2 seconds at
        // the latest.
        waitReadable (socket, 2000);
    }

    bool handshake()
    {
        return ssl == nullptr || SSL_accept (ssl) == 1;
    }

    /** Some bytes, or 0 at the end or on an error. The socket has a receive time-out. */
    int receive (char* buffer, int size)
    {
        // End of data, an error and the time-out all become 0, and the caller gives up on each of
        // them alike.
        if (ssl != nullptr)
            return juce::jmax (0, SSL_read (ssl, buffer, size));

        return (int) juce::jmax ((ssize_t) 0, ::recv (socket, buffer, (size_t) size, 0));
    }

    /** Sends at 200 bytes a second, 10 bytes every 50 ms, until done, refused or `stop`. */
    bool trickle (const std::string& data, const std::function<bool()>& stop)
    {
        for (size_t sent = 0; sent < data.size(); sent += 10)
        {
            // stop is asked before each piece, so a shutdown waits for about one pause of 50 ms at
            // most. A body of 100 bytes takes ten pieces, about half a second.
            if (stop() || ! sendAll (data.substr (sent, 10)))
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return true;
    }

    bool sendAll (const std::string& data)
    {
        size_t sent = 0;

        while (sent < data.size())
        {
            // A call may take only part of the data, so the loop goes on from sent. MSG_NOSIGNAL
            // covers the plain socket only; SSL_write has no such flag, which is why the TLS
            // constructor ignores SIGPIPE for the process.
            const auto n = ssl != nullptr ? (ssize_t) SSL_write (ssl, data.data() + sent, (int) (data.size() - sent))
                                          : ::send (socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return false;

            sent += (size_t) n;
        }

        return true;
    }

private:
    const int socket;
    SSL* ssl = nullptr;
};

//==============================================================================
LoopbackHttpServer::LoopbackHttpServer (Transport t, int lifetimeMs)
    : transport (t), deadline (juce::Time::getMillisecondCounter() + (juce::uint32) lifetimeMs)
{
    if (transport == Transport::tls)
    {
        // A client that gives up mid-handshake must not end the test process.
        std::signal (SIGPIPE, SIG_IGN);
        tls = std::make_unique<Tls>();
        certificatePem = tls->pem;
    }

    listenSocket = bindLoopback (port);

    // Started last, because the thread reads the socket and the TLS context without a lock. If
    // binding or listening fails there is no thread, and the destructor skips the join.
    if (listenSocket >= 0 && ::listen (listenSocket, 8) == 0)
        thread = std::thread ([this]
                              { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The order matters: the flag ends the thread's loops, the join waits for it, and only then is
    // the socket it polls closed.
    stopping = true;

    if (thread.joinable())
        thread.join();

    if (listenSocket >= 0)
        ::close (listenSocket);
}

// Applies to replies built from now on, including one for a request that is being held, since the
// reply is put together after the hold.
void LoopbackHttpServer::setReply (int statusCode, const std::string& body)
{
    const std::lock_guard<std::mutex> lock (replyLock);
    replyStatus = statusCode;
    replyBody = body;
}

// Good for one reply: handle() clears the target once it has used it, and the next request gets
// the set reply again.
void LoopbackHttpServer::redirectNextTo (const std::string& location)
{
    const std::lock_guard<std::mutex> lock (replyLock);
    redirectTarget = location;
}

// A held request has already been read and counted, so a test can wait for the count, change the
// reply and then release it.
void LoopbackHttpServer::holdReplies() { holding = true; }
void LoopbackHttpServer::releaseHeld() { holding = false; }

juce::String LoopbackHttpServer::getBaseAddress() const
{
    return juce::String (transport == Transport::tls ? "https" : "http") + "://127.0.0.1:" + juce::String (port);
}

std::string LoopbackHttpServer::getLastRequestLine() const
{
    const std::lock_guard<std::mutex> lock (replyLock);
    return lastRequestLine;
}

bool LoopbackHttpServer::shouldStop() const
{
    return stopping.load() || juce::Time::getMillisecondCounter() >= deadline;
}

void LoopbackHttpServer::serve()
{
    while (! shouldStop())
    {
        if (! waitReadable (listenSocket, pollStepMs))
            continue;

        const int s = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);

        if (s >= 0)
        {
            // Counted before the handshake, so a connection that fails it is included.
            ++connectionCount;
            handle (s);
        }
    }
}

void LoopbackHttpServer::handle (int s)
{
    // Two seconds for each receive. The option belongs to the socket, so it also limits the reads
    // inside the TLS handshake, and a silent client cannot block the thread for good.
    timeval receiveTimeout { 2, 0 };
    ::setsockopt (s, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof (receiveTimeout));

    Connection connection (s, tls != nullptr ? tls->context : nullptr);

    if (! connection.handshake())
    {
        ++handshakeFailures;
        // OpenSSL keeps its errors per thread, and this thread goes on to serve the next
        // connection.
        ERR_clear_error();
        return;
    }

    std::string request;
    char buffer[2048];

    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < maxRequestBytes && ! shouldStop())
    {
        const auto n = connection.receive (buffer, (int) sizeof (buffer));

        if (n == 0)
            return;

        request.append (buffer, (size_t) n);
    }

    if (request.find ("\r\n\r\n") == std::string::npos)
        return;

    {
        const std::lock_guard<std::mutex> lock (replyLock);
        lastRequestLine = request.substr (0, request.find ("\r\n"));
    }

    // Raised after the request line is stored, so a test that waits for the count finds the line
    // of that request.
    ++requestCount;

    while (holding.load() && ! shouldStop())
        std::this_thread::sleep_for (std::chrono::milliseconds (pollStepMs));

    if (shouldStop())
        return;

    std::string headers, body;

    {
        const std::lock_guard<std::mutex> lock (replyLock);
        std::string location;
        auto status = replyStatus;
        // HTTP allows no body in a 304 reply.
        body = replyStatus == 304 ? std::string() : replyBody;

        if (! redirectTarget.empty())
        {
            status = 302;
            location = "Location: " + redirectTarget + "\r\n";
            body.clear();
            redirectTarget.clear();
        }

        // The length is taken after a redirect has cleared the body, so it is 0 there. The
        // connection is announced as closing because each one serves a single request.
        headers = "HTTP/1.1 " + std::to_string (status) + " " + reasonFor (status) + "\r\n"
                  + location
                  + "Content-Type: application/json\r\n"
                  + "Content-Length: " + std::to_string (body.size()) + "\r\n"
                  + "Connection: close\r\n\r\n";
    }

    const auto stop = [this]
    { return shouldStop(); };

    switch (pace.load())
    {
        case Pace::atOnce:
            connection.sendAll (headers + body);
            break;

        case Pace::trickledBody:
            // Only the body is slow; the headers go out at once. If the client leaves or the
            // server stops, finish() is skipped.
            if (! connection.sendAll (headers) || ! connection.trickle (body, stop))
                return;
            break;

        case Pace::endlessHeaders:
            connection.sendAll ("HTTP/1.1 200 OK\r\n");
            // The blank line that ends the headers is never sent, so the client keeps waiting.
            // Each line has 32 bytes and goes out in four pieces, about 200 ms, until the client
            // leaves or the server stops.
            while (connection.trickle ("X-Pelmora-Wait: a while longer\r\n", stop))
            {
            }
            return;
    }

    connection.finish();
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        // The build sets JUCE_MODAL_LOOPS_PERMITTED=0, which compiles
        // MessageManager::runDispatchLoopUntil out; this is the call it makes.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

//==============================================================================
RefusingPort::RefusingPort()
{
    // Bound but never passed to listen(), so connecting to it is refused, while holding the socket
    // keeps the system from giving the number to someone else.
    socket = bindLoopback (port);
}

RefusingPort::~RefusingPort()
{
    if (socket >= 0)
        ::close (socket);
}

juce::String RefusingPort::getBaseAddress() const
{
    return "https://127.0.0.1:" + juce::String (port);
}
