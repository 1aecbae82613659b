/*
 * Tests the version comparison on its own and then the whole check, from the request to a loopback
 * server to the status, texts and check time the checker stores and the calls its listeners get. A
 * checker that is switched on starts its first check when constructed, so replies, holds and pace
 * are set on the server beforehand. Its worker downloads on another thread, and the result is
 * handed back while the test pumps the message loop. Time-dependent rules are driven by a replaced
 * time source and direct calls of timerCallback, so no test waits for an hour or a day.
 */
#include "UpdateFixtures.h"

#include <curl/curl.h>

namespace
{
using Status = VersionChecker::UpdateStatus;

// The manifests below are written for this running version.
TEST (VersionCheckerBuild, RunningVersionIsTheProjectVersion)
{
    // Raising the project version fails here first, a sign that the manifests' expected statuses
    // have to be worked out again.
    EXPECT_EQ (VersionChecker::getRunningVersion(), juce::String ("1.0.0"));
}

//==============================================================================
struct VersionCase
{
    const char* a;
    const char* b;
    // The exact result for a against b; the loop expects its negative when the two are swapped.
    int expected;
};

TEST (CompareVersions, FollowsPartByPartAtoiRules)
{
    // Each part is read as optional white space, one optional sign and digits up to the first
    // other character; missing or unreadable parts are 0. So "1x.5" reads as 1, 5 and beats "1.4",
    // and "+-1" is 0 because no digit follows the first sign. Large values stop at 2147483647:
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, below 2, but must compare as larger.
    const VersionCase cases[] = {
        { "1.0", "1.0.0", 0 },
        { "1.0.0", "1.0.0.1", -1 },
        { "1.10", "1.9", 1 },
        { " 2.0 ", "2.0", 0 },
        { "2.0-beta", "2.0", 0 },
        { "1.0.0", "beta", 1 },
        // signs
        { "-1", "0", -1 },
        { "+2", "2", 0 },
        { "1.-1", "1.0", -1 },
        { "-", "0", 0 },
        { "+-1", "0", 0 },
        // white space around and inside parts
        { "1. 2", "1.2", 0 },
        { "1.\t3 .4", "1.3.4", 0 },
        { "1.2 3", "1.2", 0 },
        // trailing text
        { "1.2rc3", "1.2", 0 },
        { "1.2a", "1.3", -1 },
        { "1x.5", "1.4", 1 },
        // empty text and empty parts
        { "", "", 0 },
        { "", "0.0", 0 },
        { "", ".", 0 },
        { "", "1", -1 },
        { "1..2", "1.0.2", 0 },
        { "1.", "1", 0 },
        { ".1", "0.1", 0 },
        // many digits saturate instead of overflowing
        { "99999999999999999999", "2147483647", 0 },
        { "99999999999999999999", "2147483646", 1 },
        { "1.99999999999999999999999", "2.0", -1 },
        { "4294967297", "2", 1 },
        { "-99999999999999999999", "-2147483647", 0 },
        { "-99999999999999999999", "0", -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (VersionChecker::compareVersions (c.a, c.b), c.expected) << "\"" << c.a << "\" vs \"" << c.b << "\"";
        EXPECT_EQ (VersionChecker::compareVersions (c.b, c.a), -c.expected) << "\"" << c.b << "\" vs \"" << c.a << "\"";
    }
}

TEST (CompareVersions, TakesTimeLinearInTheLengthOfTheTexts)
{
    // 100 000 parts each: a quadratic split takes many seconds per comparison.
    const auto a = juce::String::repeatedString ("1.", 100000) + "1";
    // The texts differ only in their very last part, so the comparison can't stop early and has to
    // walk through all of them.
    const auto b = juce::String::repeatedString ("1.", 100000) + "2";
    const auto start = juce::Time::getMillisecondCounterHiRes();

    EXPECT_EQ (VersionChecker::compareVersions (a, b), -1);
    EXPECT_EQ (VersionChecker::compareVersions (b, a), 1);
    EXPECT_EQ (VersionChecker::compareVersions (a, a), 0);
    // The short text runs out after two parts: the third compares 1 with an implied 0, which makes
    // the long one newer.
    EXPECT_EQ (VersionChecker::compareVersions (a, "1.1"), 1);

    // One limit covers all four comparisons together.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}

//==============================================================================
std::string paddedManifest (size_t totalBytes)
{
    // The result is exactly `totalBytes` long: head and tail take 62 + 2 = 64 bytes, so 64 KiB
    // needs 65472 fill characters. `totalBytes` must be at least 64, or the unsigned subtraction
    // wraps round.
    const std::string head = "{\"latest_version\": \"1.1.0\", \"min_version\": \"0.9\", \"padding\": \"";
    const std::string tail = "\"}";
    return head + std::string (totalBytes - head.size() - tail.size(), 'x') + tail;
}

struct ManifestCase
{
    const char* name;
    std::string body;
    Status status;
    // UTF-8 text the checker should hold afterwards; `url` is empty when the manifest has no
    // address or one that isn't kept.
    const char* latest;
    const char* url;
};

TEST (VersionChecker, ReadsTheManifestVariants)
{
    const ManifestCase cases[] = {
        { "same version", manifestJson ("1.0.0", "1.0.0", "https://pelmora.example/get"), Status::upToDate, "1.0.0", "https://pelmora.example/get" },
        { "newer, still supported", manifestJson ("1.1.0", "0.9", "https://pelmora.example/get"), Status::updateAvailable, "1.1.0", "https://pelmora.example/get" },
        { "older than minimum", manifestJson ("2.0.0", "1.0.1", "https://pelmora.example/get"), Status::updateRequired, "2.0.0", "https://pelmora.example/get" },
        { "minimum wins over an older latest", manifestJson ("0.5", "1.0.1"), Status::updateRequired, "0.5", "" },
        { "running is newer than latest", manifestJson ("0.9.9", "0.1"), Status::upToDate, "0.9.9", "" },
        { "no update_url", manifestJson ("1.1.0", "0.9"), Status::updateAvailable, "1.1.0", "" },
        { "numbers as values, extra members", R"({"latest_version": 2, "min_version": 1, "notes": [1, 2]})", Status::updateAvailable, "2", "" },
        { "UTF-8 byte order mark", "\xEF\xBB\xBF" + manifestJson ("1.1.0", "0.9"), Status::updateAvailable, "1.1.0", "" },
        { "exactly 64 KiB", paddedManifest (64 * 1024), Status::updateAvailable, "1.1.0", "" },
        { "an http:// download address is not kept", manifestJson ("1.1.0", "0.9", "http://pelmora.example/get"), Status::updateAvailable, "1.1.0", "" },
        { "other schemes neither", manifestJson ("1.1.0", "0.9", "file:///etc/passwd"), Status::updateAvailable, "1.1.0", "" },
        { "long integer and exponent literals", R"({"latest_version": "1.1.0", "min_version": "0.9", "build": 55555555555555555555, "scale": 1e-99999})", Status::updateAvailable, "1.1.0", "" },
        { "a surrogate pair escape", R"({"latest_version": "1.1.0 \ud83c\udfb9", "min_version": "0.9"})", Status::updateAvailable, "1.1.0 \xF0\x9F\x8E\xB9", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackChecker loopback (200, c.body);
        RecordingListener listener;
        // The first check is already running, but its result is only handed back while messages
        // are pumped, so a listener added before finishCheck can't miss it.
        loopback.checker->addListener (&listener);
        // Taken after the check has started, so the stored time must be that of the result and not
        // of the start.
        const auto before = juce::Time::currentTimeMillis();

        ASSERT_TRUE (loopback.finishCheck());

        EXPECT_EQ (loopback.server.getLastRequestLine(), "GET /version/pelmora.json HTTP/1.1");
        EXPECT_EQ (loopback.checker->getStatus(), c.status);
        EXPECT_EQ (loopback.checker->getLatestVersion(), juce::String::fromUTF8 (c.latest));
        EXPECT_EQ (loopback.checker->getUpdateUrl(), juce::String (c.url));
        EXPECT_GE (loopback.checker->getLastCheckTime(), before);
        EXPECT_LE (loopback.checker->getLastCheckTime(), juce::Time::currentTimeMillis());

        // The status starts as upToDate: only a different one is reported.
        const auto expectedCalls = c.status == Status::upToDate ? std::vector<Status>() : std::vector<Status> { c.status };
        EXPECT_EQ (listener.calls, expectedCalls);
    }
}

//==============================================================================
std::string nestedObjects (int depth)
{
    // Depth 2 gives {"a":{"a":1}}.
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "{\"a\":";
    return s + "1" + std::string ((size_t) depth, '}');
}

struct FailureCase
{
    const char* name;
    int status;
    std::string body;
};

// Each failure comes after a successful check, whose status and texts must stay.
TEST (VersionChecker, FailedCheckChangesNothingButTheCheckTime)
{
    // Has an update address as well, so a failure that cleared or replaced the stored texts would
    // show.
    const auto good = manifestJson ("1.1.0", "0.9", "https://pelmora.example/get");
    // Bodies that offer 2.0.0 would change the stored version if they were accepted, and the
    // padded one would clear the address. The nested objects take 5 x 10000 + 1 + 10000 = 60001
    // bytes and the open arrays 50000, both under 64 KiB, so it isn't the size limit that refuses
    // them. In the overlong case C0 AE is a two-byte form of the full stop, and its literal is
    // split because the hex escape would otherwise swallow the 0 that follows.
    const FailureCase cases[] = {
        { "304", 304, "" },
        { "500 with a manifest body", 500, manifestJson ("2.0.0", "2.0.0") },
        { "404", 404, manifestJson ("2.0.0", "2.0.0") },
        { "not JSON", 200, "<html><body>Pelmora</body></html>" },
        { "truncated JSON", 200, good.substr (0, good.size() - 1) },
        { "empty body", 200, "" },
        { "no latest_version", 200, manifestJson ("", "2.0.0") },
        { "no min_version", 200, manifestJson ("2.0.0", "") },
        { "empty latest_version", 200, R"({"latest_version": "", "min_version": "2.0.0"})" },
        { "root is an array", 200, R"([{"latest_version": "2.0.0", "min_version": "2.0.0"}])" },
        { "not UTF-8", 200, "{\"latest_version\": \"2.0.0\xff\", \"min_version\": \"2.0.0\"}" },
        { "one byte over 64 KiB", 200, paddedManifest (64 * 1024 + 1) },
        { "50 000 unclosed arrays", 200, std::string (50000, '[') },
        { "10 000 nested objects", 200, nestedObjects (10000) },
        { "a version that is an object", 200, R"({"latest_version": {"major": 2}, "min_version": "2.0.0"})" },
        { "single-quoted strings", 200, "{'latest_version': '2.0.0', 'min_version': '2.0.0'}" },
        { "text after the manifest", 200, manifestJson ("2.0.0", "2.0.0") + " x" },
        { "an exponent past a double", 200, R"({"latest_version": "2.0.0", "min_version": "2.0.0", "x": 1e99999})" },
        { "overlong UTF-8", 200, "{\"latest_version\": \"2\xC0\xAE" "0\", \"min_version\": \"2.0.0\"}" },
        { "a surrogate in UTF-8", 200, "{\"latest_version\": \"2.0.0\xED\xA0\x80\", \"min_version\": \"2.0.0\"}" },
        { "a lone surrogate escape", 200, R"({"latest_version": "2.0.0\ud800", "min_version": "2.0.0"})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoopbackChecker loopback (200, good);
        RecordingListener listener;
        loopback.checker->addListener (&listener);
        ASSERT_TRUE (loopback.finishCheck());
        ASSERT_EQ (loopback.checker->getStatus(), Status::updateAvailable);

        // Far from the real time of the first check, so finding it afterwards proves that the
        // failed check wrote its own time.
        const juce::int64 failureTime = 4102444800000; // 2100-01-01
        loopback.checker->setTimeSource ([failureTime]
                                         { return failureTime; });
        ASSERT_TRUE (loopback.recheck (c.status, c.body));

        // One request for each check: the second really went out, and its failure wasn't retried.
        EXPECT_EQ (loopback.server.getRequestCount(), 2);
        EXPECT_EQ (loopback.checker->getStatus(), Status::updateAvailable);
        EXPECT_EQ (loopback.checker->getLatestVersion(), juce::String ("1.1.0"));
        EXPECT_EQ (loopback.checker->getUpdateUrl(), juce::String ("https://pelmora.example/get"));
        EXPECT_EQ (loopback.checker->getLastCheckTime(), failureTime);
        EXPECT_EQ (listener.calls, std::vector<Status> { Status::updateAvailable });
    }
}

TEST (VersionChecker, ServerThatNeverAnswersTimesOut)
{
    LoopbackChecker silent (200, manifestJson ("2.0.0", "2.0.0"), 1000);
    ASSERT_TRUE (silent.finishCheck()); // its first check is answered

    // The next request is read and never answered; the 1 s stall limit ends the wait.
    silent.server.holdReplies();
    // Holding is switched on before this call, otherwise the request could still be answered.
    silent.checker->performCheck();
    ASSERT_TRUE (waitForCheck (*silent.checker));

    EXPECT_EQ (silent.server.getRequestCount(), 2);
    // Minimum 2.0.0 made the first check report a required update, and the timeout must leave that
    // in place.
    EXPECT_EQ (silent.checker->getStatus(), Status::updateRequired);
    EXPECT_EQ (silent.checker->getLatestVersion(), juce::String ("2.0.0"));
}

TEST (VersionChecker, OneDeadlineEndsACheckThatTrickles)
{
    // 3000 bytes at 200 bytes a second never trip the stall limit; the whole check
    // would take 15 s, and headers that never end would hold it for ever.
    const auto manifest = paddedManifest (3000);

    for (auto pace : { LoopbackHttpServer::Pace::trickledBody, LoopbackHttpServer::Pace::endlessHeaders })
    {
        SCOPED_TRACE ((int) pace);
        TrustedServer server;
        server.setReply (200, manifest);
        // Must be set before the checker is constructed, as its first request follows at once.
        server.setPace (pace);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The stall limit is 10 s and the deadline for the whole check 1 s, so about 200 of the
        // 3000 bytes can arrive.
        VersionChecker checker (server.getBaseAddress(), 10000, 1000);
        ASSERT_TRUE (waitForCheck (checker));
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        EXPECT_EQ (server.getRequestCount(), 1);
        EXPECT_EQ (checker.getStatus(), Status::upToDate);
        EXPECT_TRUE (checker.getLatestVersion().isEmpty()) << "a cut body is never read";
        // The time is 0 until a check has ended, so a check cut off by the deadline counts as
        // made.
        EXPECT_NE (checker.getLastCheckTime(), 0);
        // The lower bound leaves some slack below the 1 s deadline. The upper one stays well under
        // the 10 s stall limit, so only the deadline can have ended the check.
        EXPECT_GE (elapsed, 900.0);
        EXPECT_LT (elapsed, 5000.0);
    }
}

TEST (VersionChecker, RefusedConnectionFailsSilently)
{
    // The port stays bound for the whole test, so no other program can start listening on it.
    RefusingPort refusing;
    VersionChecker checker (refusing.getBaseAddress(), 1000);
    RecordingListener listener;
    checker.addListener (&listener);

    ASSERT_TRUE (waitForCheck (checker));
    // A refused connection still records its time, which keeps the hourly look from trying again
    // before a day has passed.
    EXPECT_NE (checker.getLastCheckTime(), 0);
    EXPECT_EQ (checker.getStatus(), Status::upToDate);
    EXPECT_TRUE (checker.getLatestVersion().isEmpty());
    EXPECT_TRUE (listener.calls.empty());
}

//==============================================================================
TEST (VersionChecker, ListenersHearOnlyChanges)
{
    LoopbackChecker loopback (200, manifestJson ("1.1.0", "0.9", "https://pelmora.example/a"));
    RecordingListener listener;
    loopback.checker->addListener (&listener);
    ASSERT_TRUE (loopback.finishCheck());

    // Same status, new texts: stored, but nobody is told.
    ASSERT_TRUE (loopback.recheck (200, manifestJson ("1.2.0", "0.9", "https://pelmora.example/b")));
    EXPECT_EQ (loopback.checker->getLatestVersion(), juce::String ("1.2.0"));
    EXPECT_EQ (loopback.checker->getUpdateUrl(), juce::String ("https://pelmora.example/b"));

    ASSERT_TRUE (loopback.recheck (200, manifestJson ("2.0.0", "1.5")));
    // A manifest without update_url clears the address stored by the one before; it isn't carried
    // over.
    EXPECT_EQ (loopback.checker->getUpdateUrl(), juce::String());
    ASSERT_TRUE (loopback.recheck (200, manifestJson ("2.0.0", "1.5")));
    ASSERT_TRUE (loopback.recheck (200, manifestJson ("1.0.0", "1.0.0")));

    // Five checks give three calls: the second repeats updateAvailable and the fourth
    // updateRequired. The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ (listener.calls, (std::vector<Status> { Status::updateAvailable, Status::updateRequired, Status::upToDate }));
}

struct OrderedListener : VersionChecker::Listener
{
    OrderedListener (int idToUse, std::vector<int>& logToUse)
        : id (idToUse), log (logToUse) {}

    void versionStatusChanged (VersionChecker::UpdateStatus) override
    {
        // The id is logged before onCall runs, so what the callback does to the listener list
        // can't hide that this listener was called.
        log.push_back (id);

        if (onCall != nullptr)
            onCall();
    }

    int id;
    // Shared by the listeners of a test, which is how their order is seen; it must outlive them.
    std::vector<int>& log;
    std::function<void()> onCall;
};

TEST (VersionChecker, CallsListenersInOrderAddedAndSkipsRemovedOnes)
{
    LoopbackChecker loopback (200, manifestJson ("1.1.0", "0.9"));
    std::vector<int> log;
    OrderedListener first (1, log), second (2, log), third (3, log);

    loopback.checker->addListener (&first);
    loopback.checker->addListener (&second);
    loopback.checker->addListener (&third);
    loopback.checker->addListener (&second); // not added twice
    // Removes the third listener while the round of calls is under way and its turn is still to
    // come, so the checker can't simply work through a list fixed at the start.
    first.onCall = [&]
    { loopback.checker->removeListener (&third); };

    ASSERT_TRUE (loopback.finishCheck());
    // Shows three things at once: the order of adding, a single call for the listener added twice,
    // and none for the removed one.
    EXPECT_EQ (log, (std::vector<int> { 1, 2 }));
}

//==============================================================================
TEST (VersionChecker, ChecksHourlyOnceADayHasPassed)
{
    LoopbackChecker loopback (200, manifestJson ("1.1.0", "0.9"));
    juce::int64 clock = 1'800'000'000'000;
    // Set before messages are pumped, so the first result is already stamped with this clock.
    loopback.checker->setTimeSource ([&clock]
                                     { return clock; });

    EXPECT_TRUE (loopback.checker->isTimerRunning());
    EXPECT_EQ (loopback.checker->getTimerInterval(), 3600000);

    ASSERT_TRUE (loopback.finishCheck());
    ASSERT_EQ (loopback.checker->getLastCheckTime(), clock);
    const auto checkedAt = clock;

    // One millisecond short of a day: the hourly look must not start a check yet.
    clock = checkedAt + 86'399'999;
    loopback.checker->timerCallback();
    EXPECT_FALSE (loopback.checker->isCheckInProgress());

    // Exactly a day after the last check counts as due.
    clock = checkedAt + 86'400'000;
    loopback.checker->timerCallback();
    EXPECT_TRUE (loopback.checker->isCheckInProgress());
    ASSERT_TRUE (loopback.finishCheck());

    EXPECT_EQ (loopback.server.getRequestCount(), 2);
    EXPECT_EQ (loopback.checker->getLastCheckTime(), checkedAt + 86'400'000);
}

TEST (VersionChecker, RunsOneWorkerAtATime)
{
    TrustedServer server;
    server.setReply (200, manifestJson ("1.1.0", "0.9"));
    server.holdReplies();
    VersionChecker checker (server.getBaseAddress());
    // Once the request has been read the worker is surely running, and the hold keeps it waiting
    // during the calls below.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return server.getRequestCount() == 1; }));

    // Never checked yet, but a check is in progress: nothing starts another worker.
    checker.timerCallback();
    checker.performCheck();
    checker.performCheck();
    // Each worker shares ownership of the flag, so a second one would raise the count to 3.
    EXPECT_EQ (checker.getAliveFlag().use_count(), 2); // the checker and one worker

    server.releaseHeld();
    ASSERT_TRUE (waitForCheck (checker));
    EXPECT_EQ (checker.getStatus(), Status::updateAvailable);
    // The calls made meanwhile weren't queued either; they would have sent a second request.
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST (VersionChecker, DestroyingTheCheckerWhileItDownloadsIsSafe)
{
    TrustedServer server;
    server.setReply (200, manifestJson ("1.1.0", "0.9"));
    server.holdReplies();

    RecordingListener listener;
    auto checker = std::make_unique<VersionChecker> (server.getBaseAddress());
    checker->addListener (&listener);
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return server.getRequestCount() == 1; }));

    // A weak reference: it doesn't keep the flag alive, and expires when the last owner has let
    // go.
    const auto flag = checker->getAliveFlag();
    checker.reset();
    EXPECT_FALSE (flag.expired()); // the worker is still downloading

    // The answer arrives after the checker is gone; its hand-back must do nothing.
    server.releaseHeld();
    // The worker and its hand-back hold the flag, so its expiry means both are over and the
    // listener could have been called by then.
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return flag.expired(); }));
    EXPECT_TRUE (listener.calls.empty());
}

//==============================================================================
size_t appendToString (char* data, size_t size, size_t count, void* target)
{
    // curl may deliver a body in several pieces, so each is appended. Returning fewer bytes than
    // were passed in would make curl abort the transfer.
    static_cast<std::string*> (target)->append (data, size * count);
    return size * count;
}

/** Fetches with curl, trusting only the given certificate. Returns the status (0 on failure). */
long fetchTrusting (const juce::String& address, const std::string& certificatePem, std::string& body)
{
    auto* curl = curl_easy_init();
    // curl takes its own copy of the certificate. The cast is needed only because the blob's
    // pointer isn't const.
    curl_blob trusted { const_cast<char*> (certificatePem.data()), certificatePem.size(), CURL_BLOB_COPY };
    curl_easy_setopt (curl, CURLOPT_URL, address.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_CAINFO_BLOB, &trusted);
    // Keeps curl from using signals for its timeouts, which don't go well with the server's thread
    // running alongside.
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &body);

    long status = 0;

    // An HTTP error such as 404 still counts as a completed transfer and is returned; 0 means
    // there was no usable response at all.
    if (curl_easy_perform (curl) == CURLE_OK)
        curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);

    curl_easy_cleanup (curl);
    return status;
}

TEST (VersionChecker, RejectsAnUntrustedCertificate)
{
    // Not a TrustedServer, whose constructor would make the update check trust this certificate.
    LoopbackHttpServer server (LoopbackHttpServer::Transport::tls);
    const auto manifest = manifestJson ("1.1.0", "0.9", "https://pelmora.example/get");
    server.setReply (200, manifest);
    ASSERT_FALSE (server.getCertificatePem().empty());

    VersionChecker checker (server.getBaseAddress(), 2000);
    RecordingListener listener;
    checker.addListener (&listener);
    ASSERT_TRUE (waitForCheck (checker));

    // The server notes the failed handshake on its own thread, maybe after the hand-back.
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return server.getHandshakeFailureCount() == 1; }));
    // The handshake failed before anything was sent, so the server never saw even a request line.
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_EQ (checker.getStatus(), Status::upToDate);
    EXPECT_TRUE (checker.getLatestVersion().isEmpty());
    EXPECT_NE (checker.getLastCheckTime(), 0);
    EXPECT_TRUE (listener.calls.empty());

    // The same server serves the manifest to a client that trusts its certificate:
    // only the trust was missing.
    std::string body;
    // Blocks this thread until the transfer ends; the server can answer because it runs on its
    // own.
    EXPECT_EQ (fetchTrusting (checker.getManifestAddress(), server.getCertificatePem(), body), 200);
    EXPECT_EQ (body, manifest);
}
} // namespace

namespace
{
using Status = VersionChecker::UpdateStatus;

TEST (VersionChecker, SwitchedOffItSendsNothingUntilSwitchedOn)
{
    TrustedServer server;
    server.setReply (200, manifestJson ("1.1.0", "0.9"));
    // The last argument constructs the checker switched off, so not even the first check starts.
    VersionChecker checker (server.getBaseAddress(), VersionChecker::defaultConnectionTimeoutMs, VersionChecker::defaultCheckDeadlineMs, false);
    juce::int64 clock = 1'800'000'000'000;
    checker.setTimeSource ([&clock] { return clock; });

    EXPECT_FALSE (checker.isEnabled());
    EXPECT_FALSE (checker.isTimerRunning());
    EXPECT_FALSE (checker.isCheckInProgress());

    // Neither the hourly look nor an explicit check starts one while off.
    checker.timerCallback();
    checker.performCheck();
    EXPECT_FALSE (checker.isCheckInProgress());
    // The condition never holds, so this pumps for the full 100 ms and gives a request sent by
    // mistake time to arrive.
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (server.getRequestCount(), 0);

    // Switched on, never checked: it checks at once and looks hourly again.
    checker.setEnabled (true);
    EXPECT_TRUE (checker.isTimerRunning());
    ASSERT_TRUE (waitForCheck (checker));
    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (checker.getStatus(), Status::updateAvailable);

    // Off again and on within the day: no second request.
    checker.setEnabled (false);
    EXPECT_FALSE (checker.isTimerRunning());
    // A full day after the check one would be due, so only being switched off holds it back.
    clock += 86'400'000;
    checker.timerCallback();
    EXPECT_FALSE (checker.isCheckInProgress());
    // Back to 86'399'999 ms after the last check: switching on starts a check only when one is
    // due, and this is one millisecond too early.
    clock -= 1;
    checker.setEnabled (true);
    EXPECT_FALSE (checker.isCheckInProgress());
    EXPECT_EQ (server.getRequestCount(), 1);
}
} // namespace

//==============================================================================
namespace
{
TEST (VersionChecker, SpeaksHttpsOnlyToTheHostAndOnEveryRedirect)
{
    // The same manifest is offered everywhere: only the protocol decides.
    const auto manifest = manifestJson ("1.1.0", "0.9", "https://pelmora.example/get");
    // Both speak plain HTTP. The second stands in for an FTP host, where it is enough to count
    // connections.
    LoopbackHttpServer plain, ftp;
    plain.setReply (200, manifest);
    const auto onPort = [] (const char* scheme, const LoopbackHttpServer& s)
    { return std::string (scheme) + s.getBaseAddress().fromFirstOccurrenceOf ("://", false, false).toStdString(); };

    struct Case
    {
        const char* name;
        std::string redirect; // empty: the update host itself is plain http
    };

    const Case cases[] = {
        { "a redirect to http://", onPort ("http://", plain) + VersionChecker::manifestPath },
        { "a redirect to ftp://", onPort ("ftp://", ftp) + VersionChecker::manifestPath },
        { "an http:// update host", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrustedServer hostile;
        hostile.setReply (200, manifest);
        hostile.redirectNextTo (c.redirect);

        // In the last case the checker is pointed straight at the plain server and the TLS one
        // stays idle, which is why 0 requests are expected of it below.
        VersionChecker checker (c.redirect.empty() ? juce::String (onPort ("http://", plain)) : hostile.getBaseAddress(), 2000);
        RecordingListener listener;
        checker.addListener (&listener);
        ASSERT_TRUE (waitForCheck (checker));

        // The single request is the one answered with the redirect; the checker neither followed
        // it nor asked again.
        EXPECT_EQ (hostile.getRequestCount(), c.redirect.empty() ? 0 : 1);
        EXPECT_EQ (checker.getStatus(), Status::upToDate);
        EXPECT_TRUE (checker.getLatestVersion().isEmpty());
        EXPECT_NE (checker.getLastCheckTime(), 0);
        EXPECT_TRUE (listener.calls.empty());
    }

    // Nothing ever reached the plain servers: not a request, not a connection.
    EXPECT_EQ (plain.getConnectionCount(), 0);
    EXPECT_EQ (ftp.getConnectionCount(), 0);

    // An https redirect is followed, so it was the protocol that stopped the others.
    TrustedServer moved;
    moved.setReply (200, manifest);
    // Points back to the same server, whose certificate is trusted. Only the first request is
    // redirected, so the second gets the manifest and the count is 2.
    moved.redirectNextTo ((moved.getBaseAddress() + "/moved/pelmora.json").toStdString());
    VersionChecker checker (moved.getBaseAddress(), 2000);
    ASSERT_TRUE (waitForCheck (checker));
    EXPECT_EQ (moved.getRequestCount(), 2);
    EXPECT_EQ (moved.getLastRequestLine(), "GET /moved/pelmora.json HTTP/1.1");
    EXPECT_EQ (checker.getStatus(), Status::updateAvailable);
}
} // namespace
