#include "RunUntil.h"

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

// The keyboard and the wheel through a real window: events go in through the
// window's peer, so the framework routes them as it does for the user (focus,
// the component under the pointer, bubbling to parents).
namespace
{
void settle()
{
    runUntil ([]
              { return false; },
              40);
}

struct Window
{
    Window()
    {
        service.addOutput ("Synth", "synth");
        window = std::make_unique<MainWindow> ("Pelmora", service);
        main = dynamic_cast<MainComponent*> (window->getContentComponent());
        peer = window->getPeer();
        window->toFront (true);
        // The display's focus arrives on its own time; events before it would
        // see the focus move under them.
        runUntil ([this]
                  { return peer != nullptr && peer->isFocused(); },
                  3000);
        // Asking the display reads its events into a queue that is handled only
        // once it sends something more, and a window at rest sends it nothing:
        // paints (as the moving pattern views did) make it answer meanwhile.
        runUntil ([this]
                  {
                      window->repaint();
                      return false; },
                  150);
    }

    ~Window()
    {
        if (main != nullptr)
            main->sequencerEngine.stop();
        window = nullptr;
        settle();
    }

    juce::Point<float> inWindow (juce::Component& c, juce::Point<int> p) const
    {
        return window->getLocalPoint (&c, p).toFloat();
    }

    void click (juce::Component& c, juce::Point<int> p)
    {
        const auto at = inWindow (c, p);
        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, now + 1);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, now + 2);
        settle();
    }

    void doubleClick (juce::Component& c, juce::Point<int> p)
    {
        const auto at = inWindow (c, p);
        const auto now = juce::Time::currentTimeMillis();
        for (int i = 0; i < 2; ++i)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, now + 2 * i);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, now + 2 * i + 1);
        }
        settle();
    }

    void wheel (juce::Component& c, juce::Point<int> p, float notches)
    {
        const auto at = inWindow (c, p);
        static juce::int64 last = 0;
        const auto now = juce::jmax (last + 10, juce::Time::currentTimeMillis());
        last = now;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, now);
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, now, { 0.0f, notches * 50.0f / 256.0f, false, false, false });
        settle();
    }

    void press (const juce::KeyPress& key)
    {
        peer->handleKeyPress (key);
        settle();
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            press (juce::KeyPress ((int) c, 0, c));
    }

    int numVoices()
    {
        const juce::ScopedLock sl (main->sequencerEngine.engineLock);
        return (int) main->sequencerEngine.voices.size();
    }

    VirtualMidiService service;
    std::unique_ptr<MainWindow> window;
    MainComponent* main = nullptr;
    juce::ComponentPeer* peer = nullptr;
};
} // namespace

TEST (KeysInAWindow, ReturnAfterAClickAddsNothingAndSpacePlays)
{
    Window w;
    ASSERT_NE (w.peer, nullptr);
    auto& add = w.main->voiceList.addButton;

    w.click (add, add.getLocalBounds().getCentre());
    ASSERT_EQ (w.numVoices(), 2);
    w.press (juce::KeyPress (juce::KeyPress::returnKey));
    w.press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (w.numVoices(), 2) << "Return does not repeat the click";

    w.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (w.main->sequencerEngine.isPlaying);
    EXPECT_EQ (w.main->playButton.getButtonText(), "Pause");

    // After a click on Play itself, Space still toggles once, not twice.
    w.click (w.main->playButton, { 10, 10 });
    EXPECT_EQ (w.main->playButton.getButtonText(), "Play");
    w.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (w.main->playButton.getButtonText(), "Pause");
    w.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (w.main->playButton.getButtonText(), "Play");
    EXPECT_FALSE (w.main->sequencerEngine.isPlaying);

    // Ctrl+Z takes the added voice back, wherever the focus is.
    w.press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (w.numVoices(), 1);
}

TEST (KeysInAWindow, AClickedSliderTakesTheWheelAndTheArrowsAndLetsGoOnAClickBeside)
{
    Window w;
    for (int i = 0; i < 3; ++i)
        w.click (w.main->voiceList.addButton, { 16, 16 });
    ASSERT_EQ (w.numVoices(), 4);

    auto* row = w.main->voiceList.rows[0].get();
    auto& slider = row->lengthSlider;
    const juce::Point<int> onTrack (slider.getWidth() - 60, slider.getHeight() / 2);

    // Unclicked, the wheel scrolls the list and leaves the slider alone.
    const auto lengthBefore = slider.getValue();
    w.wheel (slider, onTrack, -1.0f);
    EXPECT_EQ (slider.getValue(), lengthBefore);
    EXPECT_GT (w.main->voiceList.viewport.getViewPositionY(), 0);
    w.wheel (slider, onTrack, 3.0f);
    ASSERT_EQ (w.main->voiceList.viewport.getViewPositionY(), 0);

    // Clicked, it takes the wheel (one step a notch) and the arrows; Space still plays.
    w.click (slider, onTrack);
    ASSERT_TRUE (slider.hasKeyboardFocus (true));
    const auto clicked = slider.getValue();
    w.wheel (slider, onTrack, 1.0f);
    EXPECT_EQ (slider.getValue(), clicked + 1.0);
    w.press (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (slider.getValue(), clicked);
    w.press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (w.main->playButton.getButtonText(), "Pause");
    w.press (juce::KeyPress (juce::KeyPress::spaceKey));

    // A click on the row beside it lets go: the wheel scrolls again.
    w.click (*row, { 60, row->getHeight() - 20 });
    EXPECT_FALSE (slider.hasKeyboardFocus (true));
    w.wheel (slider, onTrack, -1.0f);
    EXPECT_EQ (slider.getValue(), clicked);
    EXPECT_GT (w.main->voiceList.viewport.getViewPositionY(), 0);
}

TEST (KeysInAWindow, ATileTakesTheWheelOnlyOnceClicked)
{
    Window w;
    auto& tile = w.main->voiceList.rows[0]->lockControl;

    const auto before = tile.getValue();
    w.wheel (tile, { 30, 40 }, 1.0f);
    EXPECT_EQ (tile.getValue(), before);

    w.click (tile, { 30, 30 }); // sets the value at the pointer
    ASSERT_TRUE (tile.hasKeyboardFocus (true));
    const auto clicked = tile.getValue();
    w.wheel (tile, { 30, 40 }, 1.0f);
    EXPECT_NEAR (tile.getValue(), clicked + 0.01f, 1.0e-5f);
    const juce::ScopedLock sl (w.main->sequencerEngine.engineLock);
    EXPECT_NEAR (w.main->sequencerEngine.voices[0].lock, clicked + 0.01f, 1.0e-5f);
}

TEST (KeysInAWindow, ATempoIsTypedAfterADoubleClickOnTheNumber)
{
    Window w;
    w.doubleClick (w.main->tempoDisplay, { 40, 10 });
    ASSERT_TRUE (w.main->isTempoEntryOpen());
    ASSERT_TRUE (w.main->tempoEditor->hasKeyboardFocus (false));

    w.type ("133.5");
    EXPECT_EQ (w.main->tempoEditor->getText(), "133.5");
    w.press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (w.main->isTempoEntryOpen());
    {
        const juce::ScopedLock sl (w.main->sequencerEngine.engineLock);
        EXPECT_EQ (w.main->sequencerEngine.tempo, 133.5f);
    }
    EXPECT_EQ (w.main->tempoDisplay.getValueText(), "133.5");

    // Space typed into the box is text, not Play.
    w.doubleClick (w.main->tempoDisplay, { 40, 10 });
    w.press (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '));
    EXPECT_FALSE (w.main->sequencerEngine.isPlaying);
    w.press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (w.main->isTempoEntryOpen());
    EXPECT_FALSE (w.main->sequencerEngine.isPlaying) << "Escape closed the box and stopped nothing";

    // A text editor watches the mouse by polling it for as long as it exists.
    settle();
    EXPECT_EQ (w.main->tempoEditor, nullptr) << "the closed box is gone";
}

// The tooltip window polls the mouse, so it rests with the mouse and comes back
// with it; a tip on the screen is never taken away under the mouse.
TEST (KeysInAWindow, TheTooltipWindowRestsWhileTheMouseIsStill)
{
    Window w;
    ASSERT_NE (w.main->tooltipWindow, nullptr);
    EXPECT_TRUE (w.main->pointerWatch.isTimerRunning());
    EXPECT_EQ (w.main->pointerWatch.getTimerInterval(), MainComponent::tooltipRestMs);

    w.main->pointerWatch.timerCallback(); // the rest has passed
    EXPECT_EQ (w.main->tooltipWindow, nullptr);
    EXPECT_FALSE (w.main->pointerWatch.isTimerRunning());

    // A move over the mute button brings it back, and its tip shows after 700 ms.
    auto& mute = w.main->voiceList.rows[0]->muteButton;
    const auto at = w.inWindow (mute, mute.getLocalBounds().getCentre());
    w.peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    ASSERT_NE (w.main->tooltipWindow, nullptr);
    EXPECT_TRUE (w.main->pointerWatch.isTimerRunning());

    // The framework repeats the move where the pointer stands whenever the components
    // under it change; that is no movement, so the window rests again and stays away.
    w.main->pointerWatch.timerCallback();
    EXPECT_EQ (w.main->tooltipWindow, nullptr);
    w.peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    EXPECT_EQ (w.main->tooltipWindow, nullptr);
    EXPECT_FALSE (w.main->pointerWatch.isTimerRunning());

    w.peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at + juce::Point<float> (1.0f, 0.0f), {}, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    ASSERT_NE (w.main->tooltipWindow, nullptr);

    auto* tips = w.main->tooltipWindow.get();
    runUntil ([tips]
              { return tips->isVisible(); },
              3000);
    ASSERT_TRUE (tips->isVisible());
    w.main->pointerWatch.timerCallback();
    EXPECT_EQ (w.main->tooltipWindow.get(), tips) << "kept while its tip shows";
}

// A tip goes the moment the pointer leaves its control, not at the tooltip window's
// next look at the mouse.
TEST (KeysInAWindow, ATipGoesAsThePointerLeavesItsControl)
{
    Window w;
    auto& row = *w.main->voiceList.rows[0];
    const auto moveTo = [&w] (juce::Component& c, juce::Point<int> p)
    {
        w.peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, w.inWindow (c, p), {}, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };

    moveTo (row.muteButton, row.muteButton.getLocalBounds().getCentre());
    moveTo (row.muteButton, row.muteButton.getLocalBounds().getCentre() + juce::Point<int> (1, 0));
    ASSERT_NE (w.main->tooltipWindow, nullptr);
    auto* tips = w.main->tooltipWindow.get();
    runUntil ([tips]
              { return tips->isVisible(); },
              3000);
    ASSERT_TRUE (tips->isVisible());

    moveTo (row, { row.getWidth() - 20, row.getHeight() - 20 }); // the row's own surface: no tip
    EXPECT_FALSE (tips->isVisible());
}
