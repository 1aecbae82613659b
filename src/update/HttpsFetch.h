#pragma once

#include <juce_core/juce_core.h>

#include <string>

/**
    One bounded GET over https, and over https only: the request and every
    redirect it follows are limited to that protocol by the transfer library
    itself, so a redirect to http://, ftp:// or anything else ends the transfer
    before any connection to the target is made.

    Blocking; any thread (each call has its own transfer and sends no signals).
*/
struct HttpsFetch
{
    struct Limits
    {
        int connectionTimeoutMs = 10000; // to connect (TLS handshake included), and as a stall limit on each wait for data
        int deadlineMs = 15000; // for the whole transfer, redirects and a trickling server included
        size_t maxBodyBytes = 64 * 1024; // a longer body fails the transfer
        long maxRedirects = 5;
    };

    /** Fetches `address`. True, with the body, only when the final answer is a 200
        whose body arrived whole within the limits; false for anything else (another
        status, a timeout, a body too long, a certificate not trusted, a protocol
        other than https anywhere on the way).
    */
    static bool get (const juce::String& address, const Limits& limits, juce::MemoryBlock& body);

    /** From now on, transfers trust only this certificate (PEM) instead of the
        system's certificate authorities; an empty text goes back to the system's.
        For tests against a server on the loopback interface. Any thread.
    */
    static void trustOnly (const std::string& certificatePem);
};
