#include "VoiceEditorFixture.h"

#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"
#include "ui/voices/VoiceListComponent.h"

#include <gtest/gtest.h>

namespace
{
class VoiceListTest : public VoiceEditorFixture
{
protected:
    VoiceListTest()
    {
        list = std::make_unique<VoiceListComponent> (*engine, *outputs);
        list->setBounds (0, 0, 1700, 600);
        list->setVisible (true);
    }

    ~VoiceListTest() override
    {
        list.reset();
        pumpMessages(); // drop any remove still queued for the destroyed list
    }

    void addVoices (int count)
    {
        for (int i = 0; i < count; ++i)
            list->addButton.onClick();
    }

    /** Gives every voice its own velocity, 10 × (position + 1), to follow it through a rebuild. */
    void markVoices()
    {
        const juce::ScopedLock sl (engine->engineLock);
        for (size_t i = 0; i < engine->voices.size(); ++i)
            engine->voices[i].velocity = 10 * ((int) i + 1);
    }

    std::unique_ptr<VoiceListComponent> list;
};
} // namespace

TEST_F (VoiceListTest, StartsWithOneRowAndAPlus)
{
    ASSERT_EQ (list->rows.size(), 1u);
    EXPECT_EQ (list->rows[0]->voiceLabel.getText(), "voice 1");
    EXPECT_EQ (list->rows[0]->getParentComponent(), &list->content);
    EXPECT_FALSE (list->addButton.limitReached);
    EXPECT_EQ (list->viewport.getViewedComponent(), &list->content);
}

TEST_F (VoiceListTest, FifteenAddsReachSixteenRowsAndThePadlock)
{
    for (int i = 1; i <= 15; ++i)
    {
        EXPECT_FALSE (list->addButton.limitReached) << i;
        list->addButton.onClick();
        ASSERT_EQ (list->rows.size(), (size_t) i + 1);
    }

    EXPECT_TRUE (list->addButton.limitReached);
    EXPECT_TRUE (list->addButton.isEnabled());
    EXPECT_EQ (list->rows[15]->voiceLabel.getText(), "voice 16");
    EXPECT_EQ (list->rows[15]->voiceLabel.findColour (juce::Label::textColourId), juce::Colour (0xffd9b4a8));

    // A further click adds nothing and rebuilds nothing.
    const auto* firstRow = list->rows[0].get();
    list->addButton.onClick();
    EXPECT_EQ (engine->voices.size(), 16u);
    EXPECT_EQ (list->rows.size(), 16u);
    EXPECT_EQ (list->rows[0].get(), firstRow);

    for (size_t i = 0; i < list->rows.size(); ++i)
        EXPECT_EQ (list->rows[i]->voiceIndex, (int) i);
}

TEST_F (VoiceListTest, AClickDeliveredByTheMessageLoopAddsAVoice)
{
    list->addButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (engine->voices.size(), 2u);
    ASSERT_EQ (list->rows.size(), 2u);
    EXPECT_EQ (list->rows[1]->voiceLabel.getText(), "voice 2");
    EXPECT_EQ (list->rows[1]->deviceMenu.getText(), "No Device");
}

TEST_F (VoiceListTest, RemovingVoiceTwoOfFourRenumbersAndRecolours)
{
    addVoices (3);
    markVoices();
    list->refreshVoiceRows();

    list->rows[1]->trashButton.onClick();
    pumpMessages();

    ASSERT_EQ (engine->voices.size(), 3u);
    ASSERT_EQ (list->rows.size(), 3u);

    const int velocities[] = { 10, 30, 40 };
    for (int i = 0; i < 3; ++i)
    {
        auto& row = *list->rows[(size_t) i];
        EXPECT_EQ (row.voiceLabel.getText(), "voice " + juce::String (i + 1));
        EXPECT_EQ (row.voiceLabel.findColour (juce::Label::textColourId), TarnwickDesign::Colors::streamAccents[(size_t) i]);
        EXPECT_EQ (row.velocityControl.getValueText(), juce::String (velocities[i]));
    }
}

TEST_F (VoiceListTest, TheRemoveClickDoesNotDestroyItsOwnRow)
{
    addVoices (2);
    juce::Component::SafePointer<VoiceRowComponent> clicked (list->rows[1].get());

    list->rows[1]->trashButton.onClick();

    // The click has returned into the button: its row and the voices are untouched.
    EXPECT_NE (clicked.getComponent(), nullptr);
    EXPECT_EQ (list->rows.size(), 3u);
    EXPECT_EQ (engine->voices.size(), 3u);

    pumpMessages();
    EXPECT_EQ (clicked.getComponent(), nullptr);
    EXPECT_EQ (list->rows.size(), 2u);
    EXPECT_EQ (engine->voices.size(), 2u);
}

TEST_F (VoiceListTest, AClickWhoseRowWasRebuiltAwayRemovesNothing)
{
    addVoices (3);
    markVoices();

    // Two clicks on voice 2 before the loop turns: the second one's row is gone
    // by then, and the voice now at its position is not the one it meant.
    auto& row = *list->rows[1];
    row.trashButton.onClick();
    row.trashButton.onClick();
    pumpMessages();
    EXPECT_EQ (engine->voices.size(), 3u);

    // A load (or an add) rebuilding the rows first cancels a pending remove too.
    list->rows[0]->trashButton.onClick();
    list->refreshVoiceRows();
    pumpMessages();
    EXPECT_EQ (engine->voices.size(), 3u);
    EXPECT_EQ (field (0, &Voice::velocity), 10);
}

TEST_F (VoiceListTest, RemovingTheLastVoiceRebuildsItsRow)
{
    juce::Component::SafePointer<VoiceRowComponent> only (list->rows[0].get());
    list->rows[0]->trashButton.onClick();
    pumpMessages();

    EXPECT_EQ (engine->voices.size(), 1u);
    ASSERT_EQ (list->rows.size(), 1u);
    EXPECT_EQ (only.getComponent(), nullptr);
    EXPECT_EQ (list->rows[0]->voiceLabel.getText(), "voice 1");
}

TEST_F (VoiceListTest, LayoutOfRowsContentAndAddButton)
{
    addVoices (2);

    EXPECT_EQ (list->viewport.getBounds(), juce::Rectangle<int> (0, 0, 1700, 550));
    EXPECT_EQ (list->addButton.getBounds(), juce::Rectangle<int> (834, 559, 32, 32));
    EXPECT_EQ (list->getHeight() - list->addButton.getY(), 41);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list->rows[(size_t) i]->getBounds(), juce::Rectangle<int> (16, 16 + 166 * i, 1648, 150));

    EXPECT_EQ (list->content.getWidth(), 1680);
    EXPECT_EQ (list->content.getHeight(), 530);
    EXPECT_FALSE (list->viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (list->viewport.getHorizontalScrollBar().isVisible());

    list->addButton.onClick(); // 4 rows: 696 pixels in a 550-pixel viewport
    EXPECT_EQ (list->content.getHeight(), 32 + 166 * 4);
    EXPECT_TRUE (list->viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (list->viewport.getHorizontalScrollBar().isVisible());

    // Lower than the strip: the viewport has no height and the button is centred.
    list->setSize (300, 40);
    EXPECT_EQ (list->viewport.getHeight(), 0);
    EXPECT_EQ (list->addButton.getBounds(), juce::Rectangle<int> (134, 4, 32, 32));
}

TEST_F (VoiceListTest, TheAddButtonDrawsAPlusOrAPadlock)
{
    auto& button = list->addButton;
    const auto plus = probe::snapshot (button);
    EXPECT_EQ (probe::pixel (plus, 5, 15), probe::stored (juce::Colour (0xffaaaaaa))); // left arm
    EXPECT_EQ (probe::pixel (plus, 15, 5), probe::stored (juce::Colour (0xffaaaaaa))); // upper arm
    EXPECT_EQ (probe::pixel (plus, 5, 5), "00000000");

    button.limitReached = true;
    const auto padlock = probe::snapshot (button);
    EXPECT_EQ (probe::pixel (padlock, 5, 15), "00000000");
    EXPECT_EQ (probe::pixel (padlock, 16, 20).substr (0, 2), "80"); // the body, half opaque grey
    EXPECT_EQ (probe::pixel (padlock, 19, 10), "00000000"); // where a right half would be
}
