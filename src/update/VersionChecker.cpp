#include "VersionChecker.h"

#include "HttpsFetch.h"

#include "../core/JsonReader.h"

#include <climits>
#include <system_error>
#include <thread>

const char* const VersionChecker::manifestPath = "/version/pelmora.json";

namespace
{
juce::String manifestAddressFor (juce::String updateHost)
{
    updateHost = updateHost.trim();

    while (updateHost.endsWithChar ('/'))
        updateHost = updateHost.dropLastCharacters (1);

    return updateHost + VersionChecker::manifestPath;
}

/** The values of a dotted version's parts, read one after another in a single pass
    over the text. Each part reads like atoi after its surrounding white space is
    trimmed: leading white space, an optional sign, digits up to the first other
    character (no digits give 0), saturating at the int range instead of overflowing.
*/
class VersionParts
{
public:
    explicit VersionParts (const juce::String& version)
        : text (version), p (text.getCharPointer()), more (text.isNotEmpty())
    {
    }

    /** False once every part has been read; a text's missing parts count as 0. */
    bool hasMore() const noexcept { return more; }

    int next()
    {
        if (! more)
            return 0;

        while (! atPartEnd() && juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        bool negative = false;

        if (*p == '+' || *p == '-')
        {
            negative = (*p == '-');
            ++p;
        }

        juce::int64 magnitude = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            magnitude = juce::jmin ((juce::int64) INT_MAX, magnitude * 10 + (*p - '0'));

        while (! atPartEnd())
            ++p;

        more = (*p == '.');

        if (more)
            ++p;

        return (int) (negative ? -magnitude : magnitude);
    }

private:
    bool atPartEnd() const { return p.isEmpty() || *p == '.'; }

    const juce::String text;
    juce::String::CharPointerType p;
    bool more;
};

/** A member as text, as the framework converts a value; an object or an array, which
    would read as a pointer, counts as missing.
*/
juce::String memberText (const juce::var& manifest, const char* name)
{
    const auto value = manifest.getProperty (name, {});
    return value.isObject() || value.isArray() ? juce::String() : value.toString();
}

} // namespace

//==============================================================================
VersionChecker::VersionChecker (const juce::String& updateHost, int timeoutMs, int deadlineMs, bool shouldCheck)
    : manifestAddress (manifestAddressFor (updateHost)), connectionTimeoutMs (timeoutMs), checkDeadlineMs (deadlineMs)
{
    setEnabled (shouldCheck);
}

VersionChecker::~VersionChecker()
{
    aliveFlag->store (false);
    stopTimer();
}

void VersionChecker::addListener (Listener* listener)
{
    listeners.add (listener);
}

void VersionChecker::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void VersionChecker::setTimeSource (TimeSource newSource)
{
    timeSource = std::move (newSource);
}

juce::int64 VersionChecker::now() const
{
    return timeSource();
}

//==============================================================================
void VersionChecker::timerCallback()
{
    if (lastCheckTime == 0 || now() - lastCheckTime > oneDayMs - 1)
        performCheck();
}

void VersionChecker::setEnabled (bool shouldCheck)
{
    if (shouldCheck == enabled)
        return;

    enabled = shouldCheck;

    if (enabled)
    {
        timerCallback();
        startTimer (checkIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void VersionChecker::performCheck()
{
    if (isChecking || ! enabled)
        return;

    isChecking = true;

    try
    {
        startWorker();
    }
    catch (const std::system_error&)
    {
        // No thread could be started: nothing runs, so the next hourly look tries again.
        isChecking = false;
    }
}

void VersionChecker::startWorker()
{
    auto work = [flag = aliveFlag, checker = this, address = manifestAddress, timeoutMs = connectionTimeoutMs, deadlineMs = checkDeadlineMs]
    {
        auto result = runCheck (address, timeoutMs, deadlineMs);

        auto handBackIfAlive = [flag, checker, result]
        {
            if (flag->load())
                checker->handBack (result);
        };

        // Dropped without running if the message loop is gone or shutting down.
        juce::MessageManager::callAsync (std::move (handBackIfAlive));
    };

    std::thread (std::move (work)).detach();
}

VersionChecker::CheckResult VersionChecker::runCheck (const juce::String& manifestUrl, int timeoutMs, int deadlineMs)
{
    HttpsFetch::Limits limits;
    limits.connectionTimeoutMs = timeoutMs;
    limits.deadlineMs = deadlineMs;
    limits.maxBodyBytes = (size_t) maxManifestBytes;

    juce::MemoryBlock body;

    if (! HttpsFetch::get (manifestUrl, limits, body))
        return {};

    return readManifest (body.getData(), body.getSize());
}

VersionChecker::CheckResult VersionChecker::readManifest (const void* data, size_t size)
{
    CheckResult result;
    juce::var manifest;
    JsonReader::Limits limits;
    limits.maxBytes = (size_t) maxManifestBytes;

    if (JsonReader::parse (data, size, manifest, limits).failed())
        return result;

    const auto latest = memberText (manifest, "latest_version");
    const auto minimum = memberText (manifest, "min_version");
    const auto downloadAddress = memberText (manifest, "update_url");

    if (latest.isEmpty() || minimum.isEmpty())
        return result;

    result.success = true;
    result.latestVersion = latest;

    // The banner hands this address to the system's browser: only a secure one.
    if (downloadAddress.startsWithIgnoreCase ("https://"))
        result.updateUrl = downloadAddress;

    const auto running = getRunningVersion();

    if (compareVersions (running, minimum) < 0)
        result.status = updateRequired;
    else if (compareVersions (running, latest) < 0)
        result.status = updateAvailable;
    else
        result.status = upToDate;

    return result;
}

void VersionChecker::handBack (const CheckResult& result)
{
    isChecking = false;
    lastCheckTime = now();

    if (! result.success)
        return;

    latestVersion = result.latestVersion;
    updateUrl = result.updateUrl;

    if (result.status == currentStatus)
        return;

    currentStatus = result.status;

    // In the order they were added, skipping any removed meanwhile, and stopping if a
    // listener destroys this checker.
    const auto flag = aliveFlag;
    const auto snapshot = listeners.getListeners();

    for (auto* listener : snapshot)
    {
        if (! flag->load())
            return;

        if (listeners.contains (listener))
            listener->versionStatusChanged (result.status);
    }
}

//==============================================================================
int VersionChecker::compareVersions (const juce::String& a, const juce::String& b)
{
    VersionParts partsA (a), partsB (b);

    while (partsA.hasMore() || partsB.hasMore())
    {
        const auto x = partsA.next();
        const auto y = partsB.next();

        if (x < y)
            return -1;

        if (x > y)
            return 1;
    }

    return 0;
}
