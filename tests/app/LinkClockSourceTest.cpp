// "Link" in the clock-source menu, over the stand-in session (no network): choosing
// and leaving it, the indicator, the tempo both ways, the start/stop option, a
// peer's Play, and a set that names its clock source.

#include "MainComponentFixture.h"

#include "ui/kit/Colors.h"

#include <thread>

namespace
{
// Helpers for driving the window the way a user, the poll or a loaded set would. Each one goes
// through main, so build() has to come first. linkSession stays null until the window asks its
// factory for a session, hence the ASSERT_NE before a test reads through it.
struct LinkMenu : public MainComponentFixture
{
    // The synchronous notification runs the menu's handler before this returns, so a test can
    // check the result on the next line. Id 1 is the internal clock and 2 the first MIDI input.
    void choose (int id) { main->clockSourceMenu.setSelectedId (id, juce::sendNotificationSync); }

    // Calls the poll by hand instead of waiting for it. The condition is never true, so the pump
    // runs its full 30 ms and work posted by the callback gets its turn.
    void tick()
    {
        main->timerCallback();
        pumpMessagesUntil ([]
                           { return false; },
                           30);
    }

    // Starts from the engine's own JSON, so the set differs from the current state in these two
    // keys alone. getDynamicObject() hands out the object that document holds, not a copy, so the
    // edits end up in the returned value.
    juce::var setNaming (const char* clockSource, bool startStopSync)
    {
        auto document = engine().toJSON();
        auto* globals = document["globalParameters"].getDynamicObject();
        globals->setProperty ("clockSource", clockSource);
        globals->setProperty ("linkStartStopSync", startStopSync);
        return document;
    }
};
} // namespace

TEST_F (LinkMenu, ChoosingLinkJoinsTheSessionAndTheIndicatorCountsThePeers)
{
    service.addInput ("A");
    build();
    EXPECT_EQ (linkSession, nullptr) << "no session until Link is chosen";

    choose (MainComponent::linkItemId);
    ASSERT_NE (linkSession, nullptr);
    EXPECT_TRUE (linkSession->isEnabled());
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::Link);
    EXPECT_TRUE (main->syncOffsetSlider.isVisible());
    EXPECT_EQ (main->midiInput, nullptr);

    linkSession->peers = 2;
    tick();
    EXPECT_EQ (main->syncIndicator.state, MainComponent::SyncIndicator::linked);
    EXPECT_EQ (main->syncIndicator.peers, 2);

    // An input plugged in rebuilds the menu; Link stays chosen and the session joined.
    service.addInput ("B");
    tick();
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), MainComponent::linkItemId);
    EXPECT_TRUE (linkSession->isEnabled());
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::Link);

    // Another clock source leaves the session.
    choose (1);
    // The session is still read after Link is left, so leaving has to disable it and not destroy
    // it: linkSession is a raw pointer to an object main owns.
    EXPECT_FALSE (linkSession->isEnabled());
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::Internal);
    tick();
    EXPECT_EQ (main->syncIndicator.state, MainComponent::SyncIndicator::off);

    choose (2);
    EXPECT_FALSE (linkSession->isEnabled());
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::MidiClock);
}

TEST_F (LinkMenu, TheIndicatorReadsLinkAndThePeerCount)
{
    // The indicator is painted alone, without build(). In a box 20 high, the pixel at (10, 10)
    // falls inside the dot.
    MainComponent::SyncIndicator indicator;
    indicator.setSize (90, 20);
    indicator.state = MainComponent::SyncIndicator::linked;
    indicator.peers = 3;
    const auto image = indicator.createComponentSnapshot (indicator.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), TarnwickDesign::Colors::success.getARGB()) << "the dot";

    // peers stays at 3, so the state alone has to take the dot away.
    indicator.state = MainComponent::SyncIndicator::off;
    const auto blank = indicator.createComponentSnapshot (indicator.getLocalBounds());
    EXPECT_NE (blank.getPixelAt (10, 10).getARGB(), TarnwickDesign::Colors::success.getARGB());
}

TEST_F (LinkMenu, TheTempoGoesBothWays)
{
    build();
    // Set before Link is chosen, because the session made by that choice takes its first tempo
    // from here.
    main->setTempoFromUser (128.0f);
    choose (MainComponent::linkItemId);
    ASSERT_NE (linkSession, nullptr);
    EXPECT_DOUBLE_EQ (linkSession->get().tempo, 128.0) << "alone, the session starts at our tempo";

    // A peer's change shows at once, not at the next poll.
    linkSession->changeTempo (133.0, juce::Time::getMillisecondCounterHiRes());
    // 500 ms is well short of the two-second poll, so the change has to arrive through the message
    // loop.
    pumpMessagesUntil ([this]
                       { return main->tempoDisplay.getValue() == 133.0f; },
                       500);
    EXPECT_FLOAT_EQ (main->tempoDisplay.getValue(), 133.0f);
    EXPECT_DOUBLE_EQ (main->tempoSlider.getValue(), 133.0);

    // The tempo control moves the session's tempo.
    main->tempoSlider.setValue (97.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (linkSession->get().tempo, 97.0);

    // Back on the internal clock, the tempo is the one set here.
    choose (1);
    EXPECT_FLOAT_EQ (main->tempoDisplay.getValue(), engine().tempo);
}

TEST_F (LinkMenu, TheStartStopOptionAndAPeersPlay)
{
    build();
    EXPECT_FALSE (engine().linkStartStopSync.load());
    // Switched on before a session exists: the engine keeps the option, and the session must pick
    // it up on joining.
    main->titleMenuItemChosen (MainComponent::linkStartStopItem);
    EXPECT_TRUE (engine().linkStartStopSync.load());

    choose (MainComponent::linkItemId);
    ASSERT_NE (linkSession, nullptr);
    EXPECT_TRUE (linkSession->isStartStopSyncEnabled());

    // A peer's Play and Stop, on the session's thread.
    std::thread ([this]
                 { linkSession->peerStartStop (true, juce::Time::getMillisecondCounterHiRes()); })
        .join();
    // join() has returned but no message has been pumped, so the engine must have started on the
    // peer's thread. The button's text may follow later.
    EXPECT_TRUE (engine().isPlaying.load());
    pumpMessagesUntil ([this]
                       { return main->playButton.getButtonText() == "Pause"; },
                       500);
    EXPECT_EQ (main->playButton.getButtonText(), "Pause");

    std::thread ([this]
                 { linkSession->peerStartStop (false, juce::Time::getMillisecondCounterHiRes()); })
        .join();
    EXPECT_FALSE (engine().isPlaying.load());

    main->titleMenuItemChosen (MainComponent::linkStartStopItem);
    EXPECT_FALSE (linkSession->isStartStopSyncEnabled());
}

TEST_F (LinkMenu, ASetThatNamesItsClockSourceIsFollowedOnLoad)
{
    build();
    main->session.applySet (setNaming ("link", true));
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), MainComponent::linkItemId);
    ASSERT_NE (linkSession, nullptr);
    EXPECT_TRUE (linkSession->isEnabled());
    EXPECT_TRUE (linkSession->isStartStopSyncEnabled());

    main->session.applySet (setNaming ("internal", false));
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), 1);
    EXPECT_FALSE (linkSession->isEnabled());
    EXPECT_FALSE (engine().linkStartStopSync.load());

    // An older set, without the keys, leaves the choice as it is.
    choose (MainComponent::linkItemId);
    // Link is chosen first, so that keeping the choice can be told apart from falling back to the
    // internal clock.
    auto older = engine().toJSON();
    older["globalParameters"].getDynamicObject()->removeProperty ("clockSource");
    main->session.applySet (older);
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), MainComponent::linkItemId);
}
