/*
 * Runs a real banner on a real checker, which reads its manifest from a loopback server, and
 * compares what the banner paints, lays out and launches with fixed colours, rectangles and
 * addresses. BannerFixture sets the order: finish the first check, build the banner on its result,
 * swap in a launcher that only records, then give the banner its size. Painting is judged on
 * snapshots, by counting pixels that differ from a colour or by comparing with a strip drawn here.
 * Later status changes go through the fixture's checker, whose results arrive while the message
 * loop is pumped.
 */
#include "UpdateFixtures.h"

#include "update/VersionBanner.h"

namespace
{
const juce::Colour teal (0xff1a7070);
const juce::Colour tealLine (0xff135252);
const juce::Colour gold (0xffb8860b);
const juce::Colour goldLine (0xff886308);

// The running version is 1.0.0, so minimum 0.9 with latest 1.1.0 makes an update available. The
// minimum of 1.5 in the next manifest lies above 1.0.0 and makes the update required.
const auto availableManifest = manifestJson ("1.1.0", "0.9", "https://pelmora.example/download");
const auto requiredManifest = manifestJson ("2.0.0", "1.5", "https://pelmora.example/download");

juce::Image snapshot (juce::Component& c)
{
    // Scale 1.0 makes one image pixel one component unit, so layout coordinates can be passed
    // straight to getPixelAt.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Pixels of `image` in `area` that differ from `colour`. */
int pixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Bottom and right are exclusive: { 0, 35, 600, 1 } visits row 35 alone, and an area without
    // width or height counts 0.
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != colour)
                ++count;

    return count;
}

/** The banner's strip without its bottom line and its button. */
int pixelsOtherThanFill (const juce::Image& image, const juce::Component& button, juce::Colour fill)
{
    // The bottom row has its own colour and would count as different from the fill. The button is
    // cut to the strip before its pixels are taken off, so the second count is part of the first
    // and the result can't go below 0.
    const auto strip = image.getBounds().withTrimmedBottom (1);
    return pixelsOtherThan (image, strip, fill) - pixelsOtherThan (image, strip.getIntersection (button.getBounds()), fill);
}

/** A banner on a checker whose first check answered with `manifest`. */
struct BannerFixture
{
    explicit BannerFixture (const std::string& manifest, int width = 600, int height = 36)
        : loopback (200, manifest)
    {
        // The check is finished before the banner exists, so the banner starts from a settled
        // status. A fatal ASSERT can't be used in a constructor, hence EXPECT.
        EXPECT_TRUE (loopback.finishCheck());
        banner = std::make_unique<VersionBanner> (*loopback.checker);
        // Stands in for the browser: the address is recorded with its query parameters, and true
        // reports it as opened.
        banner->setBrowserLauncher ([this] (const juce::URL& url)
                                    {
                                        launched.add (url.toString (true));
                                        return true; });
        // Growing from 0 x 0 makes the framework call resized(), which places the button.
        banner->setSize (width, height);
    }

    // Members die in reverse order, which would take `launched` away before the banner whose
    // launcher writes to it, so the banner goes first by hand.
    ~BannerFixture() { banner.reset(); }

    /** Clicks the button and waits until the click has been handled. */
    void click()
    {
        // triggerClick only posts the click. The message posted after it comes later in the same
        // queue, so once `handled` is set the click has gone through and `launched` can be read.
        banner->getDownloadButton().triggerClick();
        bool handled = false;
        juce::MessageManager::callAsync ([&handled]
                                         { handled = true; });
        EXPECT_TRUE (pumpMessagesUntil ([&handled]
                                        { return handled; }));
    }

    LoopbackChecker loopback;
    std::unique_ptr<VersionBanner> banner;
    juce::StringArray launched;
};

//==============================================================================
TEST (VersionBanner, AvailableIsTealWithItsMessageAndButton)
{
    BannerFixture f (availableManifest);
    const auto image = snapshot (*f.banner);

    EXPECT_TRUE (f.banner->isVisible());
    EXPECT_EQ (f.banner->getMessage(), juce::String ("Pelmora 1.1.0 is available."));
    EXPECT_EQ (image.getPixelAt (2, 2), teal);
    // The top right corner lies beyond the button, which ends at x = 592.
    EXPECT_EQ (image.getPixelAt (599, 0), teal);
    EXPECT_EQ (pixelsOtherThan (image, { 0, 35, 600, 1 }, tealLine), 0);

    const auto& button = f.banner->getDownloadButton();
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), juce::String ("Download Update"));
    // The button keeps 8 px to the right edge and 6 px above and below: x = 600 - 8 - 160 = 432,
    // height = 36 - 12 = 24.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (432, 6, 160, 24));
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0x33ffffff));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colours::white);
}

TEST (VersionBanner, RequiredIsDarkGold)
{
    BannerFixture f (requiredManifest);
    const auto image = snapshot (*f.banner);

    EXPECT_EQ (f.banner->getMessage(),
               juce::String ("Update required - Pelmora 2.0.0 is now available and this version is no longer supported."));
    EXPECT_EQ (image.getPixelAt (2, 2), gold);
    EXPECT_EQ (pixelsOtherThan (image, { 0, 35, 600, 1 }, goldLine), 0);
}

/** The strip as the message should look: `text` in white, 13 px plain, in the text area. */
juce::Image expectedStrip (const juce::String& text, juce::Colour fill, juce::Colour line, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (fill);
    g.setColour (line);
    g.fillRect (0, height - 1, width, 1);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    // The text has a 12 px margin on both sides and leaves 170 px for the button: at width 900 it
    // may run from 12 to 718. The last argument ends a text that doesn't fit with an ellipsis.
    g.drawText (text, juce::Rectangle<int> (12, 0, width - 24 - 170, height), juce::Justification::centredLeft, true);
    return image;
}

TEST (VersionBanner, PaintsTheMessageLeftInTheTextArea)
{
    struct Case
    {
        const std::string& manifest;
        const char* message;
        juce::Colour fill, line;
    };

    const Case cases[] = {
        { availableManifest, "Pelmora 1.1.0 is available.", teal, tealLine },
        { requiredManifest, "Update required - Pelmora 2.0.0 is now available and this version is no longer supported.", gold, goldLine },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        BannerFixture f (c.manifest, 900);
        f.banner->getDownloadButton().setVisible (false); // only the message is compared
        const auto image = snapshot (*f.banner);
        const auto expected = expectedStrip (c.message, c.fill, c.line, 900, 36);

        EXPECT_GT (pixelsOtherThan (image, { 12, 0, 40, 36 }, c.fill), 20); // text starts at the left
        // Stops above row 35, which holds the line in its own colour.
        EXPECT_EQ (pixelsOtherThan (image, { 0, 0, 12, 35 }, c.fill), 0);

        // Differences are summed and checked once, as one EXPECT for each of the 900 x 36 = 32400
        // pixels could flood the log.
        int differing = 0;

        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 900; ++x)
                differing += image.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0);
    }
}

TEST (VersionBanner, LongMessageStaysOutOfTheButtonArea)
{
    BannerFixture f (requiredManifest, 400);
    f.banner->getDownloadButton().setVisible (false);
    const auto image = snapshot (*f.banner);

    // The text area ends at x = 12 + (400 - 24 - 170) = 206; the framework's ellipsis may
    // overhang it by a few pixels, but the message is cut well before the button at 232.
    EXPECT_GT (pixelsOtherThan (image, { 12, 0, 194, 35 }, gold), 0);
    // Starts 10 px past the end of the text area, which is the room allowed for the ellipsis.
    EXPECT_EQ (pixelsOtherThan (image, { 216, 0, 184, 35 }, gold), 0);
}

//==============================================================================
TEST (VersionBanner, NarrowBannersDropTheTextThenNarrowTheButton)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> button;
        bool text;
    };

    // The text gets width - 194: 36 px at 230, nothing from 194 down. The button sits at width -
    // 168 but never left of 8, so it is at 62 for 230 and reaches 8 at 176. Below that it shrinks
    // to width - 16, which is 159 at 175 and is held at 0 for width 10.
    const Case cases[] = {
        { 230, { 62, 6, 160, 24 }, true },
        { 194, { 26, 6, 160, 24 }, false },
        { 176, { 8, 6, 160, 24 }, false },
        { 175, { 8, 6, 159, 24 }, false },
        { 100, { 8, 6, 84, 24 }, false },
        { 10, { 8, 6, 0, 24 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        BannerFixture f (availableManifest, c.width);
        const auto& button = f.banner->getDownloadButton();

        EXPECT_TRUE (button.isVisible());
        EXPECT_EQ (button.getBounds(), c.button);

        const auto image = snapshot (*f.banner);
        // With the button's pixels taken out, another colour left in the strip can only come from
        // the text.
        EXPECT_EQ (pixelsOtherThanFill (image, button, teal) > 0, c.text);
        EXPECT_EQ (pixelsOtherThan (image, { 0, 35, c.width, 1 }, tealLine), 0);
    }
}

TEST (VersionBanner, ButtonFollowsTheStripHeight)
{
    BannerFixture f (availableManifest, 600, 10);
    // The height 10 - 12 = -2 is held at 0, while the top stays at 6.
    EXPECT_EQ (f.banner->getDownloadButton().getBounds(), juce::Rectangle<int> (432, 6, 160, 0));
}

//==============================================================================
TEST (VersionBanner, FollowsStatusChanges)
{
    // Latest and minimum both equal the running version, so there is nothing to report.
    BannerFixture f (manifestJson ("1.0.0", "1.0.0"));

    // Up to date: hidden, nothing painted, no button.
    EXPECT_FALSE (f.banner->isVisible());
    EXPECT_FALSE (f.banner->getDownloadButton().isVisible());
    EXPECT_TRUE (f.banner->getMessage().isEmpty());
    EXPECT_EQ (pixelsOtherThan (snapshot (*f.banner), { 0, 0, 600, 36 }, juce::Colours::transparentBlack), 0);

    ASSERT_TRUE (f.loopback.recheck (200, availableManifest));
    EXPECT_TRUE (f.banner->isVisible());
    f.banner->resized(); // the main component lays the banner out when it appears
    EXPECT_TRUE (f.banner->getDownloadButton().isVisible());
    EXPECT_EQ (snapshot (*f.banner).getPixelAt (2, 2), teal);

    // No resized() follows here: colour and message have to change through the status change
    // alone.
    ASSERT_TRUE (f.loopback.recheck (200, requiredManifest));
    EXPECT_TRUE (f.banner->isVisible());
    EXPECT_EQ (snapshot (*f.banner).getPixelAt (2, 2), gold);
    EXPECT_TRUE (f.banner->getMessage().startsWith ("Update required - Pelmora 2.0.0"));

    ASSERT_TRUE (f.loopback.recheck (200, manifestJson ("1.0.0", "0.9")));
    EXPECT_FALSE (f.banner->isVisible());
    f.banner->resized();
    EXPECT_FALSE (f.banner->getDownloadButton().isVisible());
}

TEST (VersionBanner, StartsVisibleWhenTheCheckerAlreadyReportsAnUpdate)
{
    // The fixture finishes the check before it builds the banner, so no status change is left to
    // show it. The banner must read the checker's status when it is constructed.
    BannerFixture f (requiredManifest);
    EXPECT_TRUE (f.banner->isVisible());
}

//==============================================================================
TEST (VersionBanner, DownloadButtonOpensTheUpdateAddress)
{
    BannerFixture f (availableManifest);
    f.click();
    // The whole list is compared, so a click that launched the address twice would fail too.
    EXPECT_EQ (f.launched, juce::StringArray ("https://pelmora.example/download"));
}

TEST (VersionBanner, DownloadButtonIgnoresAnEmptyOrUnsafeAddress)
{
    // The empty entry makes manifestJson leave update_url out altogether. In each case the update
    // itself is still announced with its button; only the click must come to nothing.
    const char* addresses[] = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "https://pelmora.example/$(touch /tmp/pelmora-owned)",
        "http://pelmora.example/download",
    };

    for (auto* address : addresses)
    {
        SCOPED_TRACE (address);
        BannerFixture f (manifestJson ("1.1.0", "0.9", address));

        EXPECT_TRUE (f.banner->isVisible());
        EXPECT_TRUE (f.banner->getDownloadButton().isVisible());
        f.click();
        EXPECT_TRUE (f.launched.isEmpty());
    }
}

TEST (VersionBanner, OpensOnlyPlainWebAddresses)
{
    // Covers an upper-case scheme and host, a query with a fragment, a port, the punctuation
    // allowed in a path, and a user name before the host.
    const char* openable[] = {
        "https://pelmora.example/download",
        "HTTPS://Pelmora.Example/Get?from=1.0.0&os=linux#top",
        "https://pelmora.example:8443/a/b-c_d.e~f/%20x/(1)/[v]/@me/*!,;=+'",
        "https://user@pelmora.example/",
    };

    // Refused are addresses without a scheme or host, schemes other than https, white space and
    // line breaks, characters with a meaning to a shell or markup, and letters outside ASCII.
    const char* refused[] = {
        "",
        "pelmora.example/download",
        "//pelmora.example/download",
        "https://",
        "https:///path",
        "https://:443/",
        "http:/pelmora.example",
        "http://pelmora.example",
        "HTTP://pelmora.example/download",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "ftp://pelmora.example/",
        "pelmora://update",
        "not a url at all",
        "https://pelmora.example/a b",
        " https://pelmora.example/",
        "https://pelmora.example/\n",
        "https://pelmora.example/\"; rm -rf ~; \"",
        "https://pelmora.example/$(id)",
        "https://pelmora.example/`id`",
        "https://pelmora.example/\\x",
        "https://pelmora.example/<script>",
        "https://pelmora.example/{a}|b^c",
        "https://p\xc3\xa9lmora.example/",
    };

    // fromUTF8 is needed for the address with a non-ASCII letter, since the plain juce::String
    // constructor expects ASCII.
    for (auto* a : openable)
        EXPECT_TRUE (VersionBanner::isOpenableAddress (juce::String::fromUTF8 (a))) << a;

    for (auto* a : refused)
        EXPECT_FALSE (VersionBanner::isOpenableAddress (juce::String::fromUTF8 (a))) << a;
}
} // namespace
