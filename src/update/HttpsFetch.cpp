/*
 * Runs one blocking libcurl GET and hands over the body only when the whole exchange succeeded.
 * `get` sets up a fresh handle and a `Transfer` on its own stack; libcurl then calls `write`,
 * `headerSeen` and `progress` with a pointer to that `Transfer`, on the thread that called `get`.
 * `write` and `progress` can end the transfer by their return value, which `get` sees as an error
 * from `curl_easy_perform`. Calls share just the trusted certificate text, which is copied out
 * under a mutex before the transfer starts.
 */
#include "HttpsFetch.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace
{
std::mutex trustLock;
std::string trustedPem; // empty: the system's authorities

// Returns a copy taken under the lock, so a slow transfer never holds `trustLock` and a later
// `trustOnly` can't change the text it uses.
std::string currentTrust()
{
    const std::lock_guard<std::mutex> lock (trustLock);
    return trustedPem;
}

/** What the callbacks of one transfer share. */
struct Transfer
{
    using Clock = std::chrono::steady_clock;

    std::string received;
    size_t maxBytes = 0;
    bool tooLong = false;
    std::chrono::milliseconds stallLimit { 0 };
    Clock::time_point lastData = Clock::now();
    curl_off_t lastReceived = 0;

    static size_t write (char* data, size_t size, size_t count, void* self)
    {
        auto& t = *static_cast<Transfer*> (self);
        const auto bytes = size * count;

        // Checked before the append, so `received` never exceeds `maxBytes`. With a limit of 65536
        // and 65000 bytes held, a piece of 536 still fits, while one of 537 is refused whole.
        if (t.received.size() + bytes > t.maxBytes)
        {
            t.tooLong = true;
            return 0; // ends the transfer with an error
        }

        t.received.append (data, bytes);
        return bytes;
    }

    /** Ends a transfer that has received nothing for the stall limit (the connection
        itself has the same limit).
    */
    static int progress (void* self, curl_off_t, curl_off_t bodyBytes, curl_off_t, curl_off_t)
    {
        auto& t = *static_cast<Transfer*> (self);
        const auto now = Clock::now();

        // libcurl also calls this while nothing arrives, which is how a silent connection gets
        // noticed; a changed count restarts the wait.
        if (bodyBytes != t.lastReceived)
        {
            t.lastReceived = bodyBytes;
            t.lastData = now;
            return 0;
        }

        return now - t.lastData > t.stallLimit ? 1 : 0;
    }
};

struct EasyDeleter
{
    void operator() (CURL* c) const { curl_easy_cleanup (c); }
};

/** Headers of a reply count as data too: a server that sends headers for ever is held by the deadline. */
size_t headerSeen (char*, size_t size, size_t count, void* self)
{
    auto& t = *static_cast<Transfer*> (self);
    t.lastData = Transfer::Clock::now();
    return size * count;
}
} // namespace

void HttpsFetch::trustOnly (const std::string& certificatePem)
{
    const std::lock_guard<std::mutex> lock (trustLock);
    trustedPem = certificatePem;
}

bool HttpsFetch::get (const juce::String& address, const Limits& limits, juce::MemoryBlock& body)
{
    // Emptied first, so a failed call never leaves an earlier result in `body`.
    body.reset();

    if (! address.startsWithIgnoreCase ("https://"))
        return false;

    const std::unique_ptr<CURL, EasyDeleter> curl (curl_easy_init());

    if (curl == nullptr)
        return false;

    auto* c = curl.get();
    Transfer transfer;
    transfer.maxBytes = limits.maxBodyBytes;
    transfer.stallLimit = std::chrono::milliseconds (limits.connectionTimeoutMs);

    // As before: the library's version is all the server learns about the client.
    const auto userAgent = std::string ("curl/") + curl_version_info (CURLVERSION_NOW)->version;
    const auto trust = currentTrust();
    curl_blob trusted { const_cast<char*> (trust.data()), trust.size(), CURL_BLOB_COPY };

    // The chain stops at the first option libcurl refuses, and the fetch then fails rather than
    // run without a limit or a certificate check. The casts to `long` matter, as the function is
    // variadic and reads a `long` for these options. `CURLOPT_NOPROGRESS` must be 0, or `progress`
    // is never called.
    bool ok = curl_easy_setopt (c, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
              // The protocol limits: https for the request and for every redirect.
              && curl_easy_setopt (c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_MAXREDIRS, limits.maxRedirects) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectionTimeoutMs) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_TIMEOUT_MS, (long) limits.deadlineMs) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_WRITEFUNCTION, Transfer::write) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_HEADERFUNCTION, headerSeen) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_HEADERDATA, &transfer) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_XFERINFOFUNCTION, Transfer::progress) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
              && curl_easy_setopt (c, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK
              && (trust.empty() || curl_easy_setopt (c, CURLOPT_CAINFO_BLOB, &trusted) == CURLE_OK);

    if (! ok || curl_easy_perform (c) != CURLE_OK)
        return false;

    long status = 0;

    // An answer such as 404 still counts as a completed transfer for `curl_easy_perform`, so the
    // status is tested separately.
    if (curl_easy_getinfo (c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 || transfer.tooLong)
        return false;

    body.replaceAll (transfer.received.data(), transfer.received.size());
    return true;
}
