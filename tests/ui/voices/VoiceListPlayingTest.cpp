// Removing and adding voices while the engine plays them on its own timer thread.
// Build with -DPELMORA_SANITIZE=address to check that no click touches a destroyed
// row or voice, and with thread to check the editor against the engine thread.

#include "VoiceEditorFixture.h"

#include "ui/voices/VoiceListComponent.h"

#include <gtest/gtest.h>

namespace
{
class VoiceListPlayingTest : public VoiceEditorFixture
{
protected:
    VoiceListPlayingTest()
    {
        seed (11);
        for (int i = 1; i < 5; ++i)
            engine->addVoice();

        {
            const juce::ScopedLock sl (engine->engineLock);
            for (auto& v : engine->voices)
                v.division = 5; // 1/32: a step every 62.5 ms at 120 BPM
        }

        for (int i = 0; i < 5; ++i)
            routeListed (i, synth, i + 1);

        list = std::make_unique<VoiceListComponent> (*engine, *outputs);
        list->setBounds (0, 0, 1700, 600);
        list->setVisible (true);
    }

    ~VoiceListPlayingTest() override
    {
        engine->stop();
        list.reset();
        pumpMessages();
    }

    /** A click as the framework delivers it: the button's command message, run by the loop. */
    void clickRemove (size_t row)
    {
        list->rows[row]->trashButton.triggerClick();
        pumpMessages();
    }

    /** Lets the engine thread play for a while, painting the list and running its timers meanwhile. */
    void playFor (double ms)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            pumpMessages();
            list->createComponentSnapshot (list->getLocalBounds());
            juce::Thread::sleep (5);
        }
    }

    std::unique_ptr<VoiceListComponent> list;
};
} // namespace

TEST_F (VoiceListPlayingTest, RemoveClicksWhilePlayingNeverTouchADestroyedRow)
{
    playOnRealTimer();
    playFor (150);

    clickRemove (1);
    ASSERT_EQ (list->rows.size(), 4u);
    playFor (100);

    // Two clicks queued together on the same row: the second finds its row gone.
    list->rows[3]->trashButton.triggerClick();
    list->rows[3]->trashButton.triggerClick();
    pumpMessages();
    ASSERT_EQ (list->rows.size(), 3u);
    playFor (100);

    list->addButton.triggerClick();
    pumpMessages();
    ASSERT_EQ (list->rows.size(), 4u);
    playFor (100);

    while (list->rows.size() > 1)
    {
        clickRemove (0);
        playFor (50);
    }

    clickRemove (0); // the last voice stays
    EXPECT_EQ (engine->voices.size(), 1u);
    ASSERT_EQ (list->rows.size(), 1u);
    EXPECT_EQ (list->rows[0]->voiceLabel.getText(), "voice 1");

    engine->stop();
    EXPECT_TRUE (hanging ({ synth }).empty());
}
