/*
 * Checks that a voice row and the engine's voice agree in both directions: a row is built over a
 * voice, its controls are read or operated, and the voice's fields are compared. The tests on
 * devices change the MIDI service first, then refresh the shared output list, then the row, and
 * pump messages before they look, since each step works on the result of the one before. A voice
 * remembers its device by identifier and name, and much of the code tests which of the two decides
 * when they disagree with the list. The last tests compare exact bounds and pixels of a row of
 * 1648 by 150.
 */
#include "VoiceEditorFixture.h"

#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"
#include "ui/voices/VoiceRowComponent.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour rowFill (0xff2c2c2c);
// Partly transparent (alpha 0xb2, about 70%), so an outline pixel is expected as a blend over
// rowFill and not as this colour.
const juce::Colour outline (0xb24a4a4a);

class VoiceRowTest : public VoiceEditorFixture
{
protected:
    // Builds a row over the voice at index and keeps it in the fixture. A second call destroys the
    // earlier row, so references from before are then dangling. The new row is complete before the
    // old one goes, because the assignment comes last; for a moment both refer to the engine's
    // voices.
    VoiceRowComponent& makeRow (int index = 0)
    {
        row = std::make_unique<VoiceRowComponent> (index, &engine->voices[(size_t) index], *outputs, engine->engineLock);
        row->setBounds (0, 0, 1648, 150);
        row->setVisible (true);
        return *row;
    }

    /** What the user does when picking an item: the menu notifies its handler. */
    static void choose (juce::ComboBox& menu, int id) { menu.setSelectedId (id, juce::sendNotificationSync); }

    /** Types text into a slider's text box and confirms it. */
    static void type (juce::Slider& slider, const juce::String& text)
    {
        // A JUCE slider holds its text box as a child Label, which is found here by its type.
        // Changing that label with a notification takes the same path as a confirmed entry,
        // including the slider's parsing and limits.
        for (auto* child : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                return box->setText (text, juce::sendNotificationSync);

        // FAIL returns from this helper only; the calling test continues.
        FAIL() << "the slider has no text box";
    }

    // Presses and releases at one point, so no drag changes the value after the press. Heights
    // count down from the top of the tile: a smaller y gives a larger value.
    static void pressTile (TarnwickDesign::ScaleControl& tile, float y)
    {
        tile.mouseDown (probe::mouseAt (tile, 30.0f, y, probe::leftButton, { 30.0f, y }));
        tile.mouseUp (probe::mouseAt (tile, 30.0f, y, {}, { 30.0f, y }));
    }

    std::unique_ptr<VoiceRowComponent> row;
};
} // namespace

TEST_F (VoiceRowTest, ADefaultVoiceShowsItsSettings)
{
    // The fixture routes voice 0 to Synth; without this the device menu would not show "No
    // Device".
    unroute (0);
    auto& r = makeRow();

    EXPECT_EQ (r.voiceLabel.getText(), "voice 1");
    EXPECT_EQ (r.voiceLabel.findColour (juce::Label::textColourId), juce::Colour (0xff7fb5b5));
    EXPECT_EQ (r.divisionMenu.getText(), "1/8");
    EXPECT_EQ (r.scaleMenu.getText(), "Major");
    EXPECT_EQ (r.rootMenu.getText(), "C");
    EXPECT_EQ (r.lengthSlider.getValue(), 16.0);
    EXPECT_EQ (r.lockControl.getValueText(), "50%");
    EXPECT_EQ (r.mutationControl.getValueText(), "0%");
    EXPECT_EQ (r.gateControl.getValueText(), "100%");
    EXPECT_EQ (r.humanizeControl.getValueText(), "0%");
    EXPECT_EQ (r.velocityControl.getValueText(), "100");
    EXPECT_EQ (r.octMinSlider.getValue(), 3.0);
    EXPECT_EQ (r.octMaxSlider.getValue(), 5.0);
    EXPECT_EQ (r.deviceMenu.getText(), "No Device");
    EXPECT_EQ (r.channelMenu.getText(), "Ch1");
    EXPECT_FALSE (r.muteButton.getToggleState());
    EXPECT_FALSE (r.soloButton.getToggleState());
    EXPECT_EQ (r.muteButton.getTooltip(), "Mute this voice");
    EXPECT_EQ (r.soloButton.getTooltip(), "Solo this voice");
    EXPECT_EQ (r.trashButton.getTooltip(), "Remove voice");

    // The first pair is written out because it fixes the list's element type; the braced ones
    // after it convert to that type.
    for (auto [label, text] : { std::pair (&r.lengthLabel, "pattern length"), { &r.lockLabel, "lock" }, { &r.mutationLabel, "mutation" }, { &r.gateLabel, "gate" }, { &r.humanizeLabel, "humanize" }, { &r.velocityLabel, "velocity" }, { &r.octMinLabel, "oct min" }, { &r.octMaxLabel, "oct max" } })
        EXPECT_EQ (label->getText(), text);

    // Loading the controls wrote nothing back.
    EXPECT_EQ (field (0, &Voice::velocity), 100);
    EXPECT_EQ (field (0, &Voice::sequenceLength), 16);
}

TEST_F (VoiceRowTest, TheSixteenthRowTakesTheLastAccent)
{
    // The index, counted from 0, gives the row its label and accent, while the voice comes from
    // the pointer. Index 15 over voice 0 therefore tests the last accent without sixteen voices.
    VoiceRowComponent sixteenth (15, &engine->voices[0], *outputs, engine->engineLock);
    EXPECT_EQ (sixteenth.voiceLabel.getText(), "voice 16");
    EXPECT_EQ (sixteenth.voiceLabel.findColour (juce::Label::textColourId), juce::Colour (0xffd9b4a8));
    EXPECT_EQ (sixteenth.octMinSlider.findColour (juce::Slider::thumbColourId), juce::Colour (0xffd9b4a8));
}

TEST_F (VoiceRowTest, ValuesOutsideTheControlsRangesAreShownLimitedAndKept)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        auto& v = engine->voices[0];
        // Each value lies outside what its control can show: the slider starts at 4, the division
        // menu has no item for 9, and the tile ends at 100%.
        v.sequenceLength = 2;
        v.division = 9;
        v.lock = 1.5f;
    }

    auto& r = makeRow();
    EXPECT_EQ (r.lengthSlider.getValue(), 4.0);
    EXPECT_EQ (r.divisionMenu.getText(), "");
    EXPECT_EQ (r.lockControl.getValueText(), "100%");
    // The raw values are still there, so the limiting took place in the controls alone and
    // building a row does not alter a loaded voice.
    EXPECT_EQ (field (0, &Voice::sequenceLength), 2);
    EXPECT_EQ (field (0, &Voice::division), 9);
    EXPECT_EQ (field (0, &Voice::lock), 1.5f);
}

TEST_F (VoiceRowTest, MenusWriteTheirFields)
{
    auto& r = makeRow();

    // Item ids start at 1, as JUCE uses 0 for no selection. Division, scale and root are stored as
    // the id less one, so id 5 gives division 4 and id 16 gives scale 15. The channel is stored as
    // the id itself.
    choose (r.divisionMenu, 5);
    choose (r.scaleMenu, 16);
    choose (r.rootMenu, 10);
    choose (r.channelMenu, 12);

    EXPECT_EQ (field (0, &Voice::division), 4);
    EXPECT_EQ (field (0, &Voice::scale), 15);
    EXPECT_EQ (r.scaleMenu.getText(), "Chromatic");
    EXPECT_EQ (field (0, &Voice::rootNote), 9);
    EXPECT_EQ (field (0, &Voice::midiChannel), 12);
}

TEST_F (VoiceRowTest, TilesWriteTheirFields)
{
    auto& r = makeRow();

    // A press sets the value to the pressed height: y 15 of 60 is 0.75.
    pressTile (r.lockControl, 15.0f);
    // The tile is 60 high, so y 45 leaves a quarter below the press, y 30 a half and y 6 nine
    // tenths.
    pressTile (r.mutationControl, 45.0f);
    pressTile (r.gateControl, 30.0f);
    pressTile (r.humanizeControl, 6.0f);

    // Compared with a float tolerance, because the values come from a division and 0.9 has no
    // exact float.
    EXPECT_FLOAT_EQ (field (0, &Voice::lock), 0.75f);
    EXPECT_FLOAT_EQ (field (0, &Voice::mutation), 0.25f);
    EXPECT_FLOAT_EQ (field (0, &Voice::gateProbability), 0.5f);
    EXPECT_FLOAT_EQ (field (0, &Voice::humanize), 0.9f);
}

TEST_F (VoiceRowTest, TheVelocityTileSpansOneTo127)
{
    auto& r = makeRow();

    pressTile (r.velocityControl, 0.0f);
    EXPECT_EQ (field (0, &Voice::velocity), 127);
    EXPECT_EQ (r.velocityControl.getValueText(), "127");

    // The bottom edge gives 1 and not 0, since a MIDI note-on with velocity 0 counts as a
    // note-off.
    pressTile (r.velocityControl, 60.0f);
    EXPECT_EQ (field (0, &Voice::velocity), 1);
    EXPECT_EQ (r.velocityControl.getValueText(), "1");

    // Every velocity is shown as itself when the row is built again.
    for (int velocity : { 1, 2, 63, 64, 100, 126, 127 })
    {
        {
            const juce::ScopedLock sl (engine->engineLock);
            engine->voices[0].velocity = velocity;
        }
        // The tile turns the velocity into a position and back into text. Values beside the ends
        // and around the middle, such as 2, 63 and 126, would show a rounding error of one step.
        EXPECT_EQ (makeRow().velocityControl.getValueText(), juce::String (velocity));
    }
}

TEST_F (VoiceRowTest, TheOctaveSlidersPushEachOther)
{
    auto& r = makeRow();

    // The default range is 3 to 5. A minimum of 7 would pass the maximum, so the maximum is raised
    // to 7 with it, and the voice keeps a minimum no greater than its maximum.
    r.octMinSlider.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (field (0, &Voice::octaveMin), 7);
    EXPECT_EQ (field (0, &Voice::octaveMax), 7);
    EXPECT_EQ (r.octMaxSlider.getValue(), 7.0);

    // The same rule from the other side: the maximum drops from 7 to 2 and takes the minimum down
    // with it.
    r.octMaxSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (field (0, &Voice::octaveMax), 2);
    EXPECT_EQ (field (0, &Voice::octaveMin), 2);
    EXPECT_EQ (r.octMinSlider.getValue(), 2.0);

    // Within the range neither moves the other.
    r.octMaxSlider.setValue (6.0, juce::sendNotificationSync);
    EXPECT_EQ (field (0, &Voice::octaveMin), 2);
    EXPECT_EQ (field (0, &Voice::octaveMax), 6);
}

TEST_F (VoiceRowTest, TypedLengthsAreLimitedToFourTo32)
{
    auto& r = makeRow();

    // 40 is cut to 32 and 3 raised to 4. The entry 7.9 tells rounding from truncation: it must
    // give 8, not 7.
    for (auto [typed, expected] : { std::pair ("40", 32), { "3", 4 }, { "20", 20 }, { "7.9", 8 } })
    {
        type (r.lengthSlider, typed);
        EXPECT_EQ (field (0, &Voice::sequenceLength), expected) << typed;
        // The control has to show the corrected length too, or it would disagree with the voice
        // after the entry.
        EXPECT_EQ (r.lengthSlider.getValue(), (double) expected) << typed;
    }
}

TEST_F (VoiceRowTest, MuteAndSoloSetOnlyTheirFlags)
{
    auto& r = makeRow();

    r.muteButton.setToggleState (true, juce::sendNotification);
    EXPECT_TRUE (field (0, &Voice::isMuted));
    EXPECT_FALSE (field (0, &Voice::isSolo));

    r.soloButton.setToggleState (true, juce::sendNotification);
    // Muting was on when solo was set, so clearing it now shows that each button leaves the
    // other's flag as it is.
    r.muteButton.setToggleState (false, juce::sendNotification);
    EXPECT_FALSE (field (0, &Voice::isMuted));
    EXPECT_TRUE (field (0, &Voice::isSolo));

    // Held while the row below is built on the same thread. A juce::CriticalSection can be entered
    // again by the thread that owns it, so a constructor that takes the lock does not block.
    const juce::ScopedLock sl (engine->engineLock);
    engine->voices[0].isMuted = true;
    engine->voices[0].isSolo = false;
    VoiceRowComponent loaded (0, &engine->voices[0], *outputs, engine->engineLock);
    EXPECT_TRUE (loaded.muteButton.getToggleState());
    EXPECT_FALSE (loaded.soloButton.getToggleState());
}

TEST_F (VoiceRowTest, TheRemoveButtonCallsOnRemoveWithTheRowsIndex)
{
    engine->addVoice();
    engine->addVoice();
    auto& r = makeRow (2);

    // Calling onClick directly runs the handler at once, without a mouse event. onRemove is not
    // set yet, so the handler has to test it before the call.
    r.trashButton.onClick(); // without a callback nothing happens

    std::vector<int> removed;
    r.onRemove = [&removed] (int i)
    { removed.push_back (i); };
    r.trashButton.onClick();
    // The row reports the index it was built with, here 2 for the third voice.
    EXPECT_EQ (removed, std::vector<int> { 2 });
    EXPECT_EQ (engine->voices.size(), 3u); // the row itself removes nothing
}

//==============================================================================
TEST_F (VoiceRowTest, ChoosingADeviceWritesItAndOpensItBeforeAnyNote)
{
    unroute (0);
    const auto drums = service.addOutput ("Drums", "drums-id");
    outputs->refreshDeviceList();
    auto& r = makeRow();

    // Asserted before the items are read by position. getItemText counts from 0 while choose takes
    // ids from 1, so "Drums" is index 2 here and id 3 below.
    ASSERT_EQ (r.deviceMenu.getNumItems(), 3);
    EXPECT_EQ (r.deviceMenu.getItemText (0), "No Device");
    EXPECT_EQ (r.deviceMenu.getItemText (1), "Synth");
    EXPECT_EQ (r.deviceMenu.getItemText (2), "Drums");

    choose (r.deviceMenu, 3);
    EXPECT_EQ (field (0, &Voice::midiDeviceID), drums);
    EXPECT_EQ (field (0, &Voice::midiDeviceName), "Drums");
    // The choice itself opens the device, once, and sends nothing to it, so the first note does
    // not have to wait for the opening.
    EXPECT_TRUE (outputs->isDeviceOpen (drums));
    EXPECT_EQ (service.getOpenCount (drums), 1);
    EXPECT_TRUE (service.getSentMessages (drums).empty());

    choose (r.deviceMenu, 1);
    EXPECT_TRUE (field (0, &Voice::midiDeviceID).isEmpty());
    EXPECT_TRUE (field (0, &Voice::midiDeviceName).isEmpty());
    // Being listed in the menu does not open a device: Synth was offered all along and is not
    // open.
    EXPECT_EQ (service.getOpenCount (synth), 0);
}

TEST_F (VoiceRowTest, AnUnpluggedDeviceStaysTheVoicesShownAsMissingUntilItIsBack)
{
    auto& r = makeRow(); // voice 0 is on "Synth"
    EXPECT_EQ (r.deviceMenu.getText(), "Synth");

    service.removeOutput (synth);
    outputs->refreshDeviceList();
    r.refreshDeviceList();
    // If the refresh added the missing entry each time, the menu would have three items after this
    // one instead of two.
    r.refreshDeviceList(); // a second refresh changes nothing more
    pumpMessages();

    EXPECT_EQ (r.deviceMenu.getText(), "Synth (missing)");
    ASSERT_EQ (r.deviceMenu.getNumItems(), 2);
    EXPECT_EQ (r.deviceMenu.getItemText (1), "Synth (missing)") << "listed in the open menu too";
    // Both fields stay as they were, and they are what the voice is matched with when the device
    // is listed again.
    EXPECT_EQ (field (0, &Voice::midiDeviceID), synth);
    EXPECT_EQ (field (0, &Voice::midiDeviceName), "Synth");

    // Plugged in again, it is the voice's device again without any choice.
    service.addOutput ("Synth", synth);
    outputs->refreshDeviceList();
    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (r.deviceMenu.getText(), "Synth");
    // Still two items: the missing entry has given way to the listed device and does not remain
    // beside it.
    EXPECT_EQ (r.deviceMenu.getNumItems(), 2);
    EXPECT_EQ (field (0, &Voice::midiDeviceID), synth);
}

TEST_F (VoiceRowTest, ARefreshThatFindsNothingNewLeavesTheMenuAlone)
{
    // Refreshed every two seconds: a menu rebuilt each time would repaint a window at rest.
    struct Changes : juce::ComboBox::Listener
    {
        void comboBoxChanged (juce::ComboBox*) override { ++count; }
        int count = 0;
    } changes;

    auto& r = makeRow(); // voice 0 is on "Synth"
    // Added after the row is built, so only later notifications count. One still pending from the
    // construction would arrive with the pump below and be counted as well.
    r.deviceMenu.addListener (&changes);

    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (changes.count, 0) << "listed and chosen already";

    service.removeOutput (synth);
    outputs->refreshDeviceList();
    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (r.deviceMenu.getText(), "Synth (missing)");
    // Going from listed to missing may notify, so the count starts again and covers only the
    // refresh that finds the same state.
    changes.count = 0;
    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (changes.count, 0) << "still missing";

    // A change in the list still rebuilds it.
    service.addOutput ("Synth", synth);
    service.addOutput ("Drums", "drums-id");
    outputs->refreshDeviceList();
    r.refreshDeviceList();
    pumpMessages();
    ASSERT_EQ (r.deviceMenu.getNumItems(), 3);
    EXPECT_EQ (r.deviceMenu.getItemText (2), "Drums");
    EXPECT_EQ (r.deviceMenu.getText(), "Synth");
    // The row belongs to the fixture and outlives this local listener, so the menu must drop its
    // pointer before the function ends.
    r.deviceMenu.removeListener (&changes);
}

TEST_F (VoiceRowTest, ALoadedDeviceThatIsNotListedIsKeptAndShownAsMissing)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        // No output has this identifier or this name, so the menu can take its text only from the
        // voice.
        engine->voices[0].midiDeviceID = "elsewhere";
        engine->voices[0].midiDeviceName = "Studio Rack";
    }

    auto& r = makeRow();
    EXPECT_EQ (r.deviceMenu.getText(), "Studio Rack (missing)");
    // Messages are delivered both before and after the refresh, so a write posted by either step
    // would show in the fields below.
    pumpMessages();
    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (r.deviceMenu.getText(), "Studio Rack (missing)");
    EXPECT_EQ (field (0, &Voice::midiDeviceID), "elsewhere");
    EXPECT_EQ (field (0, &Voice::midiDeviceName), "Studio Rack");

    // Choosing "No Device" still clears it.
    choose (r.deviceMenu, 1);
    EXPECT_TRUE (field (0, &Voice::midiDeviceID).isEmpty());
}

TEST_F (VoiceRowTest, AnIdentifierTakenByAnotherDeviceShowsTheVoicesOwnAsMissing)
{
    auto& r = makeRow();
    ASSERT_EQ (r.deviceMenu.getText(), "Synth");

    service.removeOutput (synth);
    // The same identifier under a different name. Matching by identifier alone would move the
    // voice to a device its user never chose.
    service.addOutput ("Other", synth);
    outputs->refreshDeviceList();
    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (r.deviceMenu.getText(), "Synth (missing)");
    EXPECT_EQ (field (0, &Voice::midiDeviceID), synth);
    EXPECT_EQ (field (0, &Voice::midiDeviceName), "Synth") << "not the newcomer's name";

    // A voice that kept no name (an older set) still takes the listed one's.
    {
        const juce::ScopedLock sl (engine->engineLock);
        engine->voices[0].midiDeviceName = {};
    }
    r.refreshDeviceList();
    pumpMessages();
    // With no name to contradict it, the identifier decides, and the listed device's name is
    // stored for later comparisons.
    EXPECT_EQ (r.deviceMenu.getText(), "Other");
    EXPECT_EQ (field (0, &Voice::midiDeviceName), "Other");
}

TEST_F (VoiceRowTest, ADeviceListedUnderAnotherIdentifierIsAdoptedAtTheFirstRefresh)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        // The reverse case: the name is listed, but under another identifier.
        engine->voices[0].midiDeviceID = "other-computer-id";
        engine->voices[0].midiDeviceName = "Synth";
    }

    auto& r = makeRow();
    EXPECT_EQ (r.deviceMenu.getText(), "Synth");
    // Building the row finds the device by name yet leaves the voice's identifier alone. The first
    // refresh is what writes the listed one and opens the device.
    EXPECT_EQ (field (0, &Voice::midiDeviceID), "other-computer-id");

    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (field (0, &Voice::midiDeviceID), synth);
    EXPECT_EQ (field (0, &Voice::midiDeviceName), "Synth");
    EXPECT_TRUE (outputs->isDeviceOpen (synth));
}

TEST_F (VoiceRowTest, OfTwoDevicesWithOneNameTheFirstListedIsChosen)
{
    const auto second = service.addOutput ("Synth", "synth-2");
    outputs->refreshDeviceList();
    {
        const juce::ScopedLock sl (engine->engineLock);
        // The voice holds the second device's identifier, but the item is found by name, and the
        // first "Synth" has id 2. The refresh then writes that item's device, so the voice moves
        // from the second device to the first.
        engine->voices[0].midiDeviceID = second;
    }

    auto& r = makeRow();
    EXPECT_EQ (r.deviceMenu.getSelectedId(), 2);
    r.refreshDeviceList();
    pumpMessages();
    EXPECT_EQ (field (0, &Voice::midiDeviceID), synth);
}

//==============================================================================
TEST_F (VoiceRowTest, BoundsOfA1648By150Row)
{
    auto& r = makeRow();

    // Columns start at 16, 152, 418, 774 and 1036. The 60-pixel tiles stand 8 apart, which gives
    // 418, 486, 554 and so on. At the right, the remove button ends at 1616, 32 short of the row's
    // width.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &r.voiceLabel, { 16, 16, 120, 30 } },
        { &r.divisionMenu, { 152, 16, 75, 24 } },
        { &r.scaleMenu, { 235, 16, 140, 24 } },
        { &r.rootMenu, { 152, 48, 60, 24 } },
        { &r.lengthSlider, { 152, 80, 220, 26 } },
        { &r.lengthLabel, { 152, 110, 220, 18 } },
        { &r.lockControl, { 418, 16, 60, 60 } },
        { &r.mutationControl, { 486, 16, 60, 60 } },
        { &r.gateControl, { 554, 16, 60, 60 } },
        { &r.humanizeControl, { 622, 16, 60, 60 } },
        { &r.velocityControl, { 690, 16, 60, 60 } },
        { &r.lockLabel, { 418, 80, 60, 20 } },
        { &r.mutationLabel, { 486, 80, 60, 20 } },
        { &r.gateLabel, { 554, 80, 60, 20 } },
        { &r.humanizeLabel, { 622, 80, 60, 20 } },
        { &r.velocityLabel, { 690, 80, 60, 20 } },
        { &r.deviceMenu, { 774, 16, 130, 24 } },
        { &r.channelMenu, { 908, 16, 75, 24 } },
        { &r.octMinSlider, { 774, 48, 100, 24 } },
        { &r.octMaxSlider, { 878, 48, 100, 24 } },
        { &r.octMinLabel, { 774, 76, 100, 18 } },
        { &r.octMaxLabel, { 878, 76, 100, 18 } },
        { &r.visualizer, { 1036, 24, 468, 110 } },
        { &r.muteButton, { 1508, 16, 30, 24 } },
        { &r.soloButton, { 1542, 16, 30, 24 } },
        { &r.trashButton, { 1594, 16, 22, 22 } },
    };

    for (auto& [child, bounds] : expected)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName() << " at index " << r.getIndexOfChildComponent (child);
        EXPECT_TRUE (child->isVisible());
        EXPECT_EQ (child->getParentComponent(), &r);
    }

    // The table must name every direct child. One added to the row without an entry here fails
    // this count, even if its bounds are right.
    EXPECT_EQ (r.getNumChildComponents(), (int) std::size (expected));
}

TEST_F (VoiceRowTest, ANarrowRowKeepsTheButtonsAtTheRightAndNoSizeGoesNegative)
{
    auto& r = makeRow();

    // 248 pixels narrower than before: the remove button moves left by that much, from 1594 to
    // 1346, and the pattern view gives up the same from its width, 468 to 220. The columns on the
    // left stay in place.
    r.setSize (1400, 150);
    EXPECT_EQ (r.trashButton.getBounds(), juce::Rectangle<int> (1346, 16, 22, 22));
    EXPECT_EQ (r.visualizer.getBounds(), juce::Rectangle<int> (1036, 24, 220, 110));
    EXPECT_EQ (r.lockControl.getBounds(), juce::Rectangle<int> (418, 16, 60, 60));

    // Narrower than the left margin of 16 alone, so widths found by subtraction would fall below 0
    // if they were not limited.
    r.setSize (10, 20);
    for (auto* child : r.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

TEST_F (VoiceRowTest, PaintDrawsTheRowAndFourSeparators)
{
    auto& r = makeRow();
    const auto image = probe::snapshot (r);

    const auto separator = probe::stored (rowFill, { outline });
    // In the middle of the 16-pixel gap after each column.
    for (int x : { 144, 410, 766, 1012 })
    {
        // Each line is one pixel wide and runs from y 16 to 133, which is the row's height of 150
        // less 16 at both ends. The pixels beside it and just under it must be plain fill.
        EXPECT_EQ (probe::pixel (image, x, 75), separator) << x;
        EXPECT_EQ (probe::pixel (image, x, 16), separator) << x;
        EXPECT_EQ (probe::pixel (image, x, 133), separator) << x;
        EXPECT_EQ (probe::pixel (image, x, 134), probe::stored (rowFill)) << x;
        EXPECT_EQ (probe::pixel (image, x + 1, 75), probe::stored (rowFill)) << x;
        EXPECT_EQ (probe::pixel (image, x - 1, 75), probe::stored (rowFill)) << x;
    }

    EXPECT_EQ (probe::pixel (image, 5, 140), probe::stored (rowFill));
    EXPECT_EQ (probe::pixel (image, 0, 75), probe::stored (rowFill, { outline }));
    // The pixel's text starts with its alpha, so "00" means that nothing was painted there.
    EXPECT_EQ (probe::pixel (image, 0, 0).substr (0, 2), "00"); // outside the rounded corner
}

// A moving pattern view repaints only its bars: the row under them paints the same
// pixels there as when it is painted whole, its separators included.
TEST_F (VoiceRowTest, APartialRepaintInsideTheRowPaintsWhatTheWholeRowShows)
{
    auto& r = makeRow();
    // Both images start out transparent, so a pixel that is not painted differs from a painted
    // one.
    juce::Image whole (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
    {
        juce::Graphics g (whole);
        r.paintEntireComponent (g, true);
    }

    // The view's lower part; the view with the separator left of it.
    const auto view = r.visualizer.getBounds();
    // The view is at 1036, 24 and is 468 by 110. The first area begins 40 lower, at y 64. The
    // second begins at x 996 and so takes in the separator at 1012.
    for (auto area : { view.withTrimmedTop (40), view.withLeft (view.getX() - 40) })
    {
        juce::Image part (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
        {
            juce::Graphics g (part);
            // Limits painting the way a partial repaint does. Code that took the clip's bounds for
            // the row's own would draw its shapes in the wrong place here.
            g.reduceClipRegion (area);
            r.paintEntireComponent (g, true);
        }

        // Only the area is compared, because the partial image stays empty outside it.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (probe::pixel (part, x, y) != probe::pixel (whole, x, y))
                {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " of " << area.toString() << ": " << probe::pixel (part, x, y) << " against " << probe::pixel (whole, x, y);
                    // One wrong shape can spoil thousands of pixels, so the first difference ends
                    // the test.
                    return;
                }
    }
}
