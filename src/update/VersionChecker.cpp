#include "VersionChecker.h"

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

/** Splits at every '.'; empty text gives no parts, adjacent or trailing dots give empty parts. */
juce::StringArray splitVersion (const juce::String& version)
{
    juce::StringArray parts;

    if (version.isEmpty())
        return parts;

    auto rest = version;

    for (;;)
    {
        const auto dot = rest.indexOfChar ('.');

        if (dot < 0)
        {
            parts.add (rest);
            return parts;
        }

        parts.add (rest.substring (0, dot));
        rest = rest.substring (dot + 1);
    }
}

bool isCSpace (juce::juce_wchar c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/** Reads a number the way atoi does (leading white space, an optional sign, digits up
    to the first other character, 0 without digits), saturating at the int range
    instead of overflowing.
*/
int readVersionPart (const juce::String& part)
{
    auto p = part.getCharPointer();

    while (isCSpace (*p))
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

    return (int) (negative ? -magnitude : magnitude);
}

/** Reads at most `limit` bytes; false when the stream holds more, or on a read error. */
bool readBounded (juce::InputStream& stream, int limit, juce::MemoryBlock& body)
{
    juce::MemoryOutputStream out (body, false);
    char buffer[4096];

    for (;;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) sizeof (buffer),
                                              (juce::int64) limit + 1 - (juce::int64) out.getDataSize());
        const auto got = stream.read (buffer, wanted);

        if (got < 0)
            return false;

        if (got == 0)
            break;

        out.write (buffer, (size_t) got);

        if (out.getDataSize() > (size_t) limit)
            return false;
    }

    out.flush();
    return true;
}

/** The body as text: UTF-8, a leading byte order mark skipped; false when it is not UTF-8. */
bool bodyAsText (const juce::MemoryBlock& body, juce::String& text)
{
    auto* data = static_cast<const char*> (body.getData());
    auto size = (int) body.getSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }

    if (! juce::CharPointer_UTF8::isValidString (data, size))
        return false;

    text = juce::String::fromUTF8 (data, size);
    return true;
}
} // namespace

//==============================================================================
VersionChecker::VersionChecker (const juce::String& updateHost, int timeoutMs, bool shouldCheck)
    : manifestAddress (manifestAddressFor (updateHost)), connectionTimeoutMs (timeoutMs)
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
    auto work = [flag = aliveFlag, checker = this, address = manifestAddress, timeoutMs = connectionTimeoutMs]
    {
        auto result = runCheck (address, timeoutMs);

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

VersionChecker::CheckResult VersionChecker::runCheck (const juce::String& manifestUrl, int timeoutMs)
{
    CheckResult result;
    int statusCode = 0;

    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (timeoutMs)
                             .withStatusCode (&statusCode);
    auto stream = juce::URL (manifestUrl).createInputStream (options);

    if (stream == nullptr || statusCode != 200)
        return result;

    juce::MemoryBlock body;
    juce::String text;
    juce::var manifest;

    if (! readBounded (*stream, maxManifestBytes, body)
        || ! bodyAsText (body, text)
        || juce::JSON::parse (text, manifest).failed())
        return result;

    const auto latest = manifest.getProperty ("latest_version", {}).toString();
    const auto minimum = manifest.getProperty ("min_version", {}).toString();
    const auto downloadAddress = manifest.getProperty ("update_url", {}).toString();

    if (latest.isEmpty() || minimum.isEmpty())
        return result;

    result.success = true;
    result.latestVersion = latest;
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
    const auto partsA = splitVersion (a.trim());
    const auto partsB = splitVersion (b.trim());
    const auto n = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < n; ++i)
    {
        // A missing part reads as empty text, which is 0.
        const auto x = readVersionPart (partsA[i].trim());
        const auto y = readVersionPart (partsB[i].trim());

        if (x < y)
            return -1;

        if (x > y)
            return 1;
    }

    return 0;
}
