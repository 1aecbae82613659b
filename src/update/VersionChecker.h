#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    Finds out in the background whether a newer version exists and whether this
    one is still supported.

    It fetches the manifest "/version/pelmora.json" from the update host on a
    short-lived detached worker, over https only (HttpsFetch: an update host or a
    redirect with any other scheme fails the check like any failed download),
    compares version numbers there, and hands the result back to the message
    thread, where it updates its members and tells its listeners when the status
    changed. It checks once when it is created and then, looking once an hour,
    whenever a full day has passed since the last check finished (successful or
    not).

    Everything but `compareVersions` belongs to the message thread. The worker
    shares only the flag behind `aliveFlag` with the checker, so the checker can
    be destroyed while a download is still running: the late hand-back sees the
    flag false and does nothing.
*/
class VersionChecker : public juce::Timer
{
public:
    enum UpdateStatus
    {
        upToDate = 0, // nothing to report; also the state before any successful check
        updateAvailable = 1, // a newer version exists; this one is still supported
        updateRequired = 2 // this version is older than the oldest supported one
    };

    /** Receives status changes. Called on the message thread, only when the status changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void versionStatusChanged (UpdateStatus newStatus) = 0;
    };

    /** Milliseconds since 1970. */
    using TimeSource = std::function<juce::int64()>;

    static constexpr int defaultConnectionTimeoutMs = 10000;

    /** One check may take this long from its request to the last byte of the answer. */
    static constexpr int defaultCheckDeadlineMs = 15000;
    static constexpr int checkIntervalMs = 3600000;
    static constexpr juce::int64 oneDayMs = 86400000;

    /** Manifest bodies longer than this fail the check. */
    static constexpr int maxManifestBytes = 64 * 1024;

    /** The path of the manifest on the update host. */
    static const char* const manifestPath;

    /** Starts the first check at once and the hourly timer, unless `enabled` is false:
        then it sends nothing until `setEnabled (true)`.

        `updateHost` is scheme and host (and port), e.g. "https://updates.example";
        it defaults to the build's update host. `connectionTimeoutMs` bounds the
        connection and, as a stall limit, each wait for data; `checkDeadlineMs` bounds
        the whole check, redirections and a server that trickles included: at the
        deadline the download is cancelled and the check fails. Message thread.
    */
    explicit VersionChecker (const juce::String& updateHost = PELMORA_UPDATE_HOST,
                             int connectionTimeoutMs = defaultConnectionTimeoutMs,
                             int checkDeadlineMs = defaultCheckDeadlineMs,
                             bool enabled = true);

    /** Clears the alive flag and stops the timer; a running worker is not waited for. Message thread. */
    ~VersionChecker() override;

    //==============================================================================
    /** A listener already registered is not added twice. Not owned. Message thread. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The last reported status, and the latest version and download address of the
        last successful check (the address may be empty). Message thread.
    */
    UpdateStatus getStatus() const noexcept { return currentStatus; }
    juce::String getLatestVersion() const { return latestVersion; }
    juce::String getUpdateUrl() const { return updateUrl; }

    /** When the last check finished, in milliseconds since 1970; 0 means never. Message thread. */
    juce::int64 getLastCheckTime() const noexcept { return lastCheckTime; }

    /** True from the start of a check until its result has been handed back. Message thread. */
    bool isCheckInProgress() const noexcept { return isChecking; }

    /** The full manifest address this checker downloads. */
    juce::String getManifestAddress() const { return manifestAddress; }

    /** The version of this build. */
    static juce::String getRunningVersion() { return PELMORA_VERSION_STRING; }

    /** Expires once the checker and every worker and pending hand-back have let go of
        the alive flag. Message thread.
    */
    std::weak_ptr<const std::atomic<bool>> getAliveFlag() const { return aliveFlag; }

    /** Replaces the clock the one-day rule and `lastCheckTime` read. Message thread. */
    void setTimeSource (TimeSource newSource);

    //==============================================================================
    /** Switches the checking on or off. Off stops the hourly look and refuses new checks
        (one already running still reports); on checks at once if never checked or a
        full day has passed, then looks every hour again. Message thread.
    */
    void setEnabled (bool shouldCheck);
    bool isEnabled() const noexcept { return enabled; }

    /** Starts a check unless one is in progress or checking is switched off. Message thread. */
    void performCheck();

    /** The hourly look: checks when never checked or a full day has passed. Message thread. */
    void timerCallback() override;

    /** Compares dotted versions part by part, each part read like `atoi` (a part with
        no digits is 0, a missing part is 0, a very long number saturates).
        Returns -1, 0 or 1, in time linear in the length of the texts. Any thread.
    */
    static int compareVersions (const juce::String& a, const juce::String& b);

    /** What one check found. */
    struct CheckResult
    {
        bool success = false;
        UpdateStatus status = upToDate;
        juce::String latestVersion;
        juce::String updateUrl;
    };

    /** Reads a manifest body: strict JSON in strict UTF-8 through the one reader, at
        most `maxManifestBytes`. It succeeds when "latest_version" and "min_version"
        are non-empty text (a string, a number or a boolean; an object or an array
        counts as missing). "update_url" is kept only when it is an https:// address;
        anything else leaves the address empty, so nothing else is ever opened.
        Any thread.
    */
    static CheckResult readManifest (const void* body, size_t size);

private:
    /** Starts the detached worker; throws std::system_error when no thread can be made. */
    void startWorker();

    /** The worker's steps: download, parse, compare. Runs on the worker thread. */
    static CheckResult runCheck (const juce::String& manifestUrl, int timeoutMs, int deadlineMs);

    /** Applies a worker's result. Message thread. */
    void handBack (const CheckResult& result);

    juce::int64 now() const;

    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
    UpdateStatus currentStatus = upToDate;
    juce::String latestVersion;
    juce::String updateUrl;
    bool isChecking = false;
    bool enabled = false; // the constructor switches it on
    juce::int64 lastCheckTime = 0;
    juce::ListenerList<Listener> listeners;

    const juce::String manifestAddress;
    const int connectionTimeoutMs;
    const int checkDeadlineMs;
    TimeSource timeSource = []
    { return juce::Time::currentTimeMillis(); };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionChecker)
};
