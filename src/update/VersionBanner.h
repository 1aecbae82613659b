#pragma once

#include "VersionChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The coloured strip at the top of the main window that tells about a newer
    version, with a "Download Update" button that opens the download page.

    It keeps no state of its own: colour, message and button follow the checker's
    status, latest version and download address whenever it paints or lays out.
    Visible exactly while the status is not `upToDate`. Message thread only; the
    checker must outlive the banner.
*/
class VersionBanner : public juce::Component
    , public VersionChecker::Listener
{
public:
    /** Opens an address in the desktop's browser; returns false if it could not. */
    using BrowserLauncher = std::function<bool (const juce::URL&)>;

    static constexpr juce::uint32 requiredColour = 0xffb8860b; // dark gold
    static constexpr juce::uint32 availableColour = 0xff1a7070; // teal

    explicit VersionBanner (VersionChecker& checker);
    ~VersionBanner() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    void versionStatusChanged (VersionChecker::UpdateStatus newStatus) override;

    //==============================================================================
    /** The message for the checker's present status and latest version; empty while up to date. */
    juce::String getMessage() const;

    /** True for an absolute https:// address made only of URL characters that
        the desktop's opener passes on unchanged. Anything else (other schemes, white
        space, quotes, '$', text that is no URL) is never handed to the system.
    */
    static bool isOpenableAddress (const juce::String& address);

    /** Replaces what the button calls to open the address (the default browser). */
    void setBrowserLauncher (BrowserLauncher newLauncher);

    /** What the button does: opens the checker's update address if it is openable. */
    void openUpdateAddress();

    juce::TextButton& getDownloadButton() noexcept { return downloadButton; }

private:
    VersionChecker& checker;
    juce::TextButton downloadButton;
    BrowserLauncher browserLauncher = [] (const juce::URL& url)
    { return url.launchInDefaultBrowser(); };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionBanner)
};
