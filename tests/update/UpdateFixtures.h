#pragma once

#include "LoopbackHttpServer.h"

#include "update/HttpsFetch.h"
#include "update/VersionChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

/** A manifest body; members with an empty value are left out. */
inline std::string manifestJson (const std::string& latest, const std::string& minimum, const std::string& url = {})
{
    std::string json = "{";
    auto add = [&json] (const std::string& key, const std::string& value)
    {
        if (value.empty())
            return;

        if (json.size() > 1)
            json += ", ";

        json += "\"" + key + "\": \"" + value + "\"";
    };

    add ("latest_version", latest);
    add ("min_version", minimum);
    add ("update_url", url);
    return json + "}";
}

/** An https server on 127.0.0.1 whose certificate the update check trusts (and
    trusts alone) while it exists: the check speaks nothing but https.
*/
struct TrustedServer : LoopbackHttpServer
{
    TrustedServer() : LoopbackHttpServer (Transport::tls) { HttpsFetch::trustOnly (getCertificatePem()); }
    ~TrustedServer() { HttpsFetch::trustOnly ({}); }
};

/** Records every status it is told about. */
struct RecordingListener : VersionChecker::Listener
{
    void versionStatusChanged (VersionChecker::UpdateStatus newStatus) override { calls.push_back (newStatus); }

    std::vector<VersionChecker::UpdateStatus> calls;
};

/** Pumps the message loop until the checker's result has been handed back. */
inline bool waitForCheck (const VersionChecker& checker)
{
    return pumpMessagesUntil ([&checker]
                              { return ! checker.isCheckInProgress(); });
}

/** A checker against a loopback server that first answers with `status` and `body`.
    On destruction it lets go of the checker and waits (bounded) until its workers and
    hand-backs are gone, so nothing of one test reaches the next.
*/
struct LoopbackChecker
{
    explicit LoopbackChecker (int status, const std::string& body, int connectionTimeoutMs = 10000)
    {
        server.setReply (status, body);
        checker = std::make_unique<VersionChecker> (server.getBaseAddress(), connectionTimeoutMs);
    }

    ~LoopbackChecker()
    {
        server.releaseHeld();
        auto flag = checker->getAliveFlag();
        checker.reset();
        pumpMessagesUntil ([&flag]
                           { return flag.expired(); });
    }

    /** Waits for the check in progress to be handed back. */
    bool finishCheck() { return waitForCheck (*checker); }

    /** Answers the next request with `status` and `body`, checks and waits for the result. */
    bool recheck (int status, const std::string& body)
    {
        server.setReply (status, body);
        checker->performCheck();
        return finishCheck();
    }

    TrustedServer server;
    std::unique_ptr<VersionChecker> checker;
};
