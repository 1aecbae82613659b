/*
 * Covers what happens around program start: opening a set named on the command line, and the title
 * menu with its switch for the update check. The first tests call openSetAtStart() right after
 * build() and compare the engine, the rows and any warning box. The menu tests point build() at a
 * test server and count its requests, which shows whether a check was really sent and not just
 * what the menu displays.
 */
#include "MainComponentFixture.h"
#include "update/UpdateFixtures.h"

namespace
{
// Owns a temporary folder for the set files, removed with its contents when the test ends.
struct StartWithSet : public MainComponentFixture
{
    StartWithSet()
    {
        folder = juce::File::createTempFile ("pelmora-start");
        folder.createDirectory();
    }

    ~StartWithSet() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_F (StartWithSet, ASetNamedOnTheCommandLineIsOpened)
{
    build();
    {
        const juce::ScopedLock sl (engine().engineLock);
        // Both values differ from those of a new set, 120 and one voice, so finding them after the
        // second build() proves that they came from the file.
        engine().tempo = 97.0f;
        engine().voices.resize (3);
    }
    const auto set = folder.getChildFile ("three voices.json");
    ASSERT_TRUE (set.replaceWithText (juce::JSON::toString (engine().toJSON(), true)));

    build(); // a new program, started with that set
    main->openSetAtStart (set);
    EXPECT_TRUE (boxes.empty()) << "loaded: nothing to dismiss before the keys work";
    EXPECT_EQ (main->getWindowTitle(), juce::String::fromUTF8 ("Pelmora \xe2\x80\x94 three voices.json"));

    // Taken after the load has finished and held to the end of the test, so the checks below see
    // one consistent state.
    const juce::ScopedLock sl (engine().engineLock);
    EXPECT_EQ (engine().voices.size(), 3u);
    EXPECT_EQ (engine().tempo, 97.0f);
    EXPECT_EQ (main->voiceList.rows.size(), 3u);
    EXPECT_FALSE (engine().isPlaying);
}

TEST_F (StartWithSet, ASetThatIsNotThereOrBrokenIsNamedAndANewSetIsStarted)
{
    const auto broken = folder.getChildFile ("broken set.json");
    // The text breaks off inside an object, so it cannot be parsed as JSON.
    ASSERT_TRUE (broken.replaceWithText ("{\"voices\": [ {\"midiChannel\": "));

    struct Case
    {
        juce::File file;
        const char* title;
        const char* why;
    };
    // The second case passes the test's own folder: the path exists, but it is not a file, so it
    // needs a reason different from the missing one.
    for (const auto& c : { Case { folder.getChildFile ("no such set.json"), "Set Not Found", "does not exist" },
                           Case { folder, "Set Not Found", "is a folder" },
                           Case { broken, "Load Failed", "is not a set Pelmora can read (invalid JSON file)" } })
    {
        SCOPED_TRACE (c.file.getFullPathName());
        // A fresh main for each case, so the checks for one voice and 120 cannot be met or spoiled
        // by the case before.
        build();
        boxes.clear();
        main->openSetAtStart (c.file);

        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (boxes[0].title, juce::String (c.title));
        // The message is the full path in quotes, a space and then the reason, so the user can see
        // which path was tried.
        EXPECT_TRUE (boxes[0].text.contains ("\"" + c.file.getFullPathName() + "\" " + c.why)) << boxes[0].text;
        EXPECT_TRUE (boxes[0].text.endsWith ("Pelmora starts with a new set.")) << boxes[0].text;
        EXPECT_EQ (main->session.currentFile, juce::File());

        const juce::ScopedLock sl (engine().engineLock);
        EXPECT_EQ (engine().voices.size(), 1u);
        EXPECT_EQ (engine().tempo, 120.0f);
        EXPECT_EQ (main->voiceList.rows.size(), 1u);
    }
    EXPECT_EQ (broken.loadFileAsString(), "{\"voices\": [ {\"midiChannel\": ") << "the broken file is left as it was";
}

//==============================================================================
struct TitleMenu : public MainComponentFixture
{
    /** The ticked state of "Check for updates daily" in a freshly built menu. */
    bool updateItemTicked()
    {
        for (juce::PopupMenu::MenuItemIterator it (main->createTitleMenu()); it.next();)
            if (it.getItem().itemID == MainComponent::updateCheckItem)
            {
                EXPECT_EQ (it.getItem().text, juce::String ("Check for updates daily"));
                return it.getItem().isTicked;
            }

        // Reached when no item has the id. Returning false alone would pass for an unticked item,
        // so the failure is recorded as well.
        ADD_FAILURE() << "no update check item";
        return false;
    }

    // The choices passed to onUpdateCheckSwitched, in the order they came.
    std::vector<bool> remembered;
};

TEST_F (TitleMenu, SwitchesTheUpdateCheckAndHandsTheChoiceOnToBeRemembered)
{
    TrustedServer server;
    server.setReply (200, "{}");
    build (server.getBaseAddress());
    main->onUpdateCheckSwitched = [this] (bool on)
    { remembered.push_back (on); };
    // build() alone sets off one request. Waiting until it has been answered keeps a running check
    // from overlapping with the switching below.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    { return server.getRequestCount() == 1 && ! main->versionChecker.isCheckInProgress(); }));

    EXPECT_TRUE (updateItemTicked());
    main->titleMenuItemChosen (MainComponent::updateCheckItem);
    EXPECT_FALSE (main->versionChecker.isEnabled());
    EXPECT_FALSE (updateItemTicked());
    EXPECT_EQ (remembered, (std::vector<bool> { false }));

    // A popup menu reports 0 when it is closed without a choice. Neither that nor the About item
    // may reach the callback, so the count stays at one.
    main->titleMenuItemChosen (0); // the menu was dismissed
    main->titleMenuItemChosen (MainComponent::aboutItem);
    EXPECT_EQ (remembered.size(), 1u);

    main->titleMenuItemChosen (MainComponent::updateCheckItem);
    EXPECT_TRUE (main->versionChecker.isEnabled());
    EXPECT_EQ (remembered, (std::vector<bool> { false, true }));
}

TEST_F (TitleMenu, StartedWithoutTheUpdateCheckNothingIsSent)
{
    TrustedServer server;
    server.setReply (200, "{}");
    build (server.getBaseAddress(), false);
    // The condition never holds, so messages run for the full 200 ms and a request that was
    // wrongly scheduled has time to arrive before the count is read.
    pumpMessagesUntil ([]
                       { return false; },
                       200);

    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_FALSE (main->versionChecker.isEnabled());
    EXPECT_FALSE (updateItemTicked());

    // The area over the painted name opens the menu and keeps clear of the controls.
    const auto area = main->titleMenuArea.getBounds();
    // An empty rectangle intersects nothing, so without this check the loop below would pass even
    // if the area had no size.
    EXPECT_FALSE (area.isEmpty());
    for (auto* c : main->getChildren())
    {
        // Leaves out the area itself, which would overlap with its own bounds, and children that
        // are hidden or have no size.
        if (c != &main->titleMenuArea && c->isVisible() && ! c->getBounds().isEmpty())
        {
            EXPECT_FALSE (area.intersects (c->getBounds())) << c->getName() << " " << c->getBounds().toString();
        }
    }
}
} // namespace
