// Manifest -> checker: any body the update host may send is read without harm, and
// what the checker keeps from it is consistent.

#include "update/VersionChecker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void require (bool condition, const char* what, const juce::String& detail = {})
{
    if (condition)
        return;

    std::fprintf (stderr, "broken invariant: %s\n%s\n", what, detail.toRawUTF8());
    std::abort();
}

/** compareVersions is an order: antisymmetric and reflexive. */
void requireOrder (const juce::String& a, const juce::String& b)
{
    const auto ab = VersionChecker::compareVersions (a, b);
    require (ab >= -1 && ab <= 1, "a comparison is -1, 0 or 1");
    require (VersionChecker::compareVersions (b, a) == -ab, "swapping the versions flips the comparison", a + "\n" + b);
    require (VersionChecker::compareVersions (a, a) == 0, "a version equals itself", a);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto result = VersionChecker::readManifest (data, size);
    const auto running = VersionChecker::getRunningVersion();

    if (! result.success)
    {
        require (result.status == VersionChecker::upToDate && result.latestVersion.isEmpty() && result.updateUrl.isEmpty(),
                 "a failed check carries nothing");
    }
    else
    {
        require (result.latestVersion.isNotEmpty(), "a successful check has a latest version");
        require (result.updateUrl.isEmpty() || result.updateUrl.startsWithIgnoreCase ("https://"),
                 "only https:// addresses are kept",
                 result.updateUrl);
        require (result.status != VersionChecker::updateAvailable || VersionChecker::compareVersions (running, result.latestVersion) < 0,
                 "an update is newer than the running version",
                 result.latestVersion);
        requireOrder (running, result.latestVersion);
    }

    // The raw bytes as two versions, cut at a character boundary, when they are text.
    const auto* text = reinterpret_cast<const char*> (data);

    if (std::memchr (text, 0, size) == nullptr && juce::CharPointer_UTF8::isValidString (text, (int) size))
    {
        auto half = size / 2;

        while (half > 0 && (data[half] & 0xc0) == 0x80)
            --half;

        requireOrder (juce::String::fromUTF8 (text, (int) half), juce::String::fromUTF8 (text + half, (int) (size - half)));
    }

    return 0;
}
