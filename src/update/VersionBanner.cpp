/*
 * Draws the update strip and opens the download address when its button is clicked. The
 * constructor registers the banner with the checker and takes its first visibility from the
 * current status; later changes arrive through `versionStatusChanged`, which shows or hides the
 * strip and repaints. Painting, layout and the click each read the checker afresh. An address
 * reaches the launcher only after `isOpenableAddress` has tested its scheme, the start of its host
 * and its characters.
 */
#include "VersionBanner.h"

namespace
{
constexpr int buttonAreaWidth = 170; // the right part of the strip that holds the button

/** Characters of an address that reach the browser as they are. '$' is left out: the
    desktop's opener hands the address to a shell inside double quotes, where it expands.
*/
bool isPlainUrlCharacter (juce::juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;

    return c != 0 && juce::String ("-._~:/?#[]@!&'()*+,;=%").containsChar (c);
}
} // namespace

VersionBanner::VersionBanner (VersionChecker& checkerToShow)
    : checker (checkerToShow)
{
    checker.addListener (this);

    downloadButton.setButtonText ("Download Update");
    downloadButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x33ffffff));
    downloadButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    downloadButton.onClick = [this]
    { openUpdateAddress(); };
    addChildComponent (downloadButton);

    setVisible (checker.getStatus() != VersionChecker::upToDate);
    repaint();
}

VersionBanner::~VersionBanner()
{
    // The checker holds a plain pointer to the banner, so it has to be removed before the banner
    // is gone.
    checker.removeListener (this);
}

//==============================================================================
void VersionBanner::paint (juce::Graphics& g)
{
    const auto status = checker.getStatus();

    if (status == VersionChecker::upToDate)
        return;

    const auto width = getWidth();
    const auto height = getHeight();
    const auto base = juce::Colour (status == VersionChecker::updateRequired ? requiredColour
                                                                             : availableColour);
    g.fillAll (base);

    if (width > 0)
    {
        g.setColour (base.darker (0.35f));
        g.drawHorizontalLine (height - 1, 0.0f, (float) width);
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::plain));

    // Ends the text before the button: a strip 800 wide gives it 800 - 24 - 170 = 606 pixels, from
    // 12 to 618, and the button starts at 632. Below 194 the width is 0 rather than negative.
    const auto textWidth = juce::jmax (0, juce::jmax (width - 24, 0) - buttonAreaWidth);
    g.drawText (getMessage(),
                juce::Rectangle<int> (12, 0, textWidth, juce::jmax (height, 0)),
                juce::Justification::centredLeft,
                true);
}

void VersionBanner::resized()
{
    if (checker.getStatus() == VersionChecker::upToDate)
    {
        downloadButton.setVisible (false);
        return;
    }

    // Keeps 8 pixels free on each side and puts the button at the right: a width of 800 leaves 784
    // and a button from 632 to 792. A strip 100 wide shrinks it to 84, starting at 8.
    const auto inner = juce::jmax (getWidth() - 16, 0);
    const auto buttonWidth = juce::jmin (inner, 160);
    downloadButton.setBounds (8 + inner - buttonWidth, 6, buttonWidth, juce::jmax (getHeight() - 12, 0));
    downloadButton.setVisible (true);
}

void VersionBanner::versionStatusChanged (VersionChecker::UpdateStatus newStatus)
{
    setVisible (newStatus != VersionChecker::upToDate);
    repaint();
}

//==============================================================================
juce::String VersionBanner::getMessage() const
{
    const auto version = checker.getLatestVersion();

    switch (checker.getStatus())
    {
        case VersionChecker::updateRequired:
            return "Update required - Pelmora " + version
                   + " is now available and this version is no longer supported.";
        case VersionChecker::updateAvailable:
            return "Pelmora " + version + " is available.";
        case VersionChecker::upToDate:
            break;
    }

    return {};
}

bool VersionBanner::isOpenableAddress (const juce::String& address)
{
    // Only a secure address: a plain http:// one could be rewritten on the way.
    if (! address.startsWithIgnoreCase ("https://"))
        return false;

    const auto rest = address.substring (8);

    // A host must follow the scheme.
    if (rest.isEmpty() || juce::String ("/?#:").containsChar (rest[0]))
        return false;

    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isPlainUrlCharacter (*p))
            return false;

    return true;
}

// An empty launcher is accepted; the click then does nothing.
void VersionBanner::setBrowserLauncher (BrowserLauncher newLauncher)
{
    browserLauncher = std::move (newLauncher);
}

void VersionBanner::openUpdateAddress()
{
    const auto address = checker.getUpdateUrl();

    // Empty, or not a plain web address: nothing is handed to the system.
    if (! isOpenableAddress (address) || browserLauncher == nullptr)
        return;

    // Built without parsing, so the URL keeps the very text that was checked.
    browserLauncher (juce::URL::createWithoutParsing (address));
}
