/*
 * Opens the main window and the program's dialogs on a live display and checks how keys, focus,
 * painting and the title behave there. The Window fixture holds the MIDI service, the main window
 * and its peer, and its showBox() puts up a box whose chosen button ends up in `answer`. Showing,
 * closing and painting need the message loop, so a test acts first, then waits with runUntil() for
 * a condition or lets time pass with settle(), and only then looks. A box can be deleted during
 * such a wait, which is why it is held by a SafePointer that turns null.
 */
#include "RunUntil.h"
#include "ScreenReader.h"

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/MessageBoxes.h"
#include "app/SetFileDialog.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

// Boxes, the Save dialog and the title on a real display: keys go in through the
// windows' peers, and what the screen shows is read from outside the program.
namespace
{
// The condition is never true, so the wait can end only when its time is up.
void settle (int ms = 40)
{
    runUntil ([]
              { return false; },
              ms);
}

struct Window
{
    // The service has its output before the window is built on it. The peer is a raw pointer that
    // belongs to the window, so it may be used only while the window exists and keeps that peer.
    Window()
    {
        service.addOutput ("Synth", "synth");
        window = std::make_unique<MainWindow> ("Pelmora", service);
        main = &window->getMainComponent();
        peer = window->getPeer();
        window->toFront (true);
        settle (100);
    }

    ~Window()
    {
        // The window goes first, and the loop then runs on while the service still exists, so that
        // what the closing leaves in the queue is handled before the next test.
        window = nullptr;
        settle();
    }

    /** Shows a box near the window and waits until it is on the screen. */
    juce::Component::SafePointer<juce::AlertWindow> showBox (juce::MessageBoxIconType icon, const juce::StringArray& buttons)
    {
        // No button has the index -1, so the answer to an earlier box cannot pass for the answer
        // to this one.
        answer = -1;
        // The callback writes into this Window, so a box must be closed before its Window is
        // destroyed.
        juce::Component::SafePointer<juce::AlertWindow> box (MessageBoxes::show (icon, "Load Failed", "Invalid JSON file.", buttons, main, [this] (int a)
                                                                                 { answer = a; }));
        runUntil ([&box]
                  { return box != nullptr && box->isShowing() && box->getPeer() != nullptr; },
                  2000);
        return box;
    }

    VirtualMidiService service;
    std::unique_ptr<MainWindow> window;
    MainComponent* main = nullptr;
    juce::ComponentPeer* peer = nullptr;
    int answer = -1;
};

// Drops the alpha byte, so that a colour can be compared with a pixel of the screen: 0xff203040
// becomes 0x203040.
std::uint32_t rgb (juce::Colour c)
{
    return (std::uint32_t) c.getARGB() & 0xffffffu;
}
} // namespace

TEST (BoxesInAWindow, ReturnPressesTheFirstButtonAndEscapeTheLastWhicheverWindowHasTheKeys)
{
    Window w;
    ASSERT_NE (w.peer, nullptr);

    struct Case
    {
        juce::StringArray buttons;
        int key;
        int answer;
    };
    // The last number is the index of the button expected to answer, counted from 0. Return gives
    // 0 throughout; Escape gives 0, 1 or 2 for one, two or three buttons, and so also answers a
    // box with a single button.
    const Case cases[] = {
        { { "OK" }, juce::KeyPress::returnKey, 0 },
        { { "OK" }, juce::KeyPress::escapeKey, 0 },
        { { "OK", "Cancel" }, juce::KeyPress::returnKey, 0 },
        { { "OK", "Cancel" }, juce::KeyPress::escapeKey, 1 },
        { { "Save", "Discard", "Cancel" }, juce::KeyPress::returnKey, 0 },
        { { "Save", "Discard", "Cancel" }, juce::KeyPress::escapeKey, 2 },
    };

    for (int throughMain = 0; throughMain < 2; ++throughMain)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.buttons.joinIntoString ("/") + (c.key == juce::KeyPress::returnKey ? " Return" : " Escape")
                          + (throughMain ? " to the main window" : " to the box"));
            auto box = w.showBox (juce::MessageBoxIconType::QuestionIcon, c.buttons);
            ASSERT_NE (box, nullptr);

            // The display may leave its focus on the main window: the keys still close the box.
            auto* target = throughMain ? w.peer : box->getPeer();
            // The key is handed straight to the peer, so the test does not depend on which window
            // the display has given the focus.
            target->handleKeyPress (juce::KeyPress (c.key));

            // The pointer turns null when the box is deleted, so this waits for more than a box
            // that is merely hidden.
            EXPECT_TRUE (runUntil ([&box]
                                   { return box == nullptr; },
                                   2000))
                << "the box closed";
            EXPECT_EQ (w.answer, c.answer);
        }
}

TEST (BoxesInAWindow, TheIconIsDrawnInsideTheBox)
{
    Window w;

    for (auto icon : { juce::MessageBoxIconType::WarningIcon, juce::MessageBoxIconType::InfoIcon, juce::MessageBoxIconType::QuestionIcon })
    {
        auto box = w.showBox (icon, { "OK" });
        ASSERT_NE (box, nullptr);
        // The box paints itself into this image, so whatever else is on the screen cannot disturb
        // the count.
        const auto image = box->createComponentSnapshot (box->getLocalBounds());
        const auto background = box->findColour (juce::AlertWindow::backgroundColourId);

        // A margin along the left and top edges, inside the outline, is the bare box.
        int strayPixels = 0;
        // Looks at columns 4 to 13, and the second pair of loops at rows 4 to 13. The corner they
        // share is counted twice, which does no harm as the sum must be 0.
        for (int y = 4; y < image.getHeight() - 4; ++y)
            for (int x = 4; x < 14; ++x)
                strayPixels += rgb (image.getPixelAt (x, y)) != rgb (background) ? 1 : 0;
        for (int x = 4; x < image.getWidth() - 4; ++x)
            for (int y = 4; y < 14; ++y)
                strayPixels += rgb (image.getPixelAt (x, y)) != rgb (background) ? 1 : 0;
        EXPECT_EQ (strayPixels, 0) << "nothing of the icon on the box's edge (icon " << (int) icon << ")";

        int iconPixels = 0;
        const auto area = MessageBoxes::Look::iconArea (box->getLocalBounds().reduced (1));
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                iconPixels += rgb (image.getPixelAt (x, y)) != rgb (background) ? 1 : 0;
        // A quarter is enough because an icon need not fill its area: 40 by 40 pixels, for
        // example, would need more than 400 that differ from the background.
        EXPECT_GT (iconPixels, area.getWidth() * area.getHeight() / 4) << "the icon is there (icon " << (int) icon << ")";

        // Closed without a key, and waited for, so that the next icon's box does not open while
        // this one is still up.
        box->exitModalState (0);
        runUntil ([&box]
                  { return box == nullptr; },
                  2000);
    }
}

TEST (BoxesInAWindow, WhatAClosedBoxCoveredIsRepaintedAtOnce)
{
    const ScreenReader screen;
    ASSERT_TRUE (screen.isOpen());
    Window w;

    auto box = w.showBox (juce::MessageBoxIconType::InfoIcon, { "OK" });
    ASSERT_NE (box, nullptr);

    // A point of the box's own ground, over the window's empty voice list.
    const auto spot = box->getScreenBounds().getBottomLeft() + juce::Point<int> (12, -12);
    // Outside the main window the closing box would uncover nothing of it, and the wait at the end
    // would have no window colour to find.
    ASSERT_TRUE (w.window->getScreenBounds().contains (spot));

    // Both windows come to rest: nothing left to paint, the refresh timer stopped.
    settle (3500);
    const auto boxColour = screen.pixel (spot.x, spot.y);
    ASSERT_EQ (boxColour, rgb (box->findColour (juce::AlertWindow::backgroundColourId))) << "the box is on the screen";

    // What the window paints there.
    const auto local = w.main->getLocalPoint (nullptr, spot);
    // The box still covers this spot on the screen, so the expected colour comes from the
    // component, painted into an image of a single pixel.
    const auto windowColour = rgb (w.main->createComponentSnapshot ({ local.x, local.y, 1, 1 }).getPixelAt (0, 0));
    // With equal colours the last check would pass even if the box's picture stayed on the screen.
    ASSERT_NE (windowColour, boxColour);

    box->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runUntil ([&box]
                           { return box == nullptr; },
                           2000));

    // Nothing else happens meanwhile: only the closing itself can bring the window
    // back there, and it must not wait for other news from the display.
    EXPECT_TRUE (runUntil ([&]
                           { return screen.pixel (spot.x, spot.y) == windowColour; },
                           2500))
        << "the box's picture stays: " << juce::String::toHexString ((int) screen.pixel (spot.x, spot.y));
}

TEST (SetFileDialogInAWindow, TheProposedNameIsFocusedAndSelectedAndTypingReplacesIt)
{
    // This supplies an unused path only. The test makes the folder there itself and removes it,
    // with its contents, at the end.
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());

    SetFileDialog dialog ("Save Set", folder.getChildFile ("Untitled.json"), "*.json", true, false, false);
    juce::File chosen;
    auto answered = false;
    dialog.open ([&] (const juce::File& f)
                 {
                     chosen = f;
                     answered = true; });

    auto* window = dialog.getWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (runUntil ([window]
                           { return window->isShowing() && window->getPeer() != nullptr; },
                           2000));
    auto* nameBox = dialog.getNameBox();
    ASSERT_NE (nameBox, nullptr);

    const auto focusedAndSelected = [nameBox]
    {
        // "Untitled.json" has 13 characters, so the range from 0 to 13 is the whole name with its
        // extension.
        return nameBox->hasKeyboardFocus (false) && nameBox->getText() == "Untitled.json"
               && nameBox->getHighlightedRegion() == juce::Range<int> (0, 13);
    };
    EXPECT_TRUE (focusedAndSelected()) << "as it opens";

    // The display activates the new window on its own time: the name box keeps the keys.
    window->getPeer()->handleFocusLoss();
    window->getPeer()->handleFocusGain();
    settle();
    EXPECT_TRUE (focusedAndSelected()) << "once the display activated it";

    // The first letter takes the place of the selected text and the others follow it. Had the
    // selection been lost, letters of the old name would remain beside the new ones.
    for (auto c : juce::String ("mine"))
        window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, 0, c));
    EXPECT_EQ (nameBox->getText(), "mine") << "typing replaces the proposal";

    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runUntil ([&answered]
                           { return answered; },
                           2000));
    // The answer is the name as typed: no ".json" is added to it.
    EXPECT_EQ (chosen, folder.getChildFile ("mine"));
    settle();
    EXPECT_FALSE (window->isShowing()) << "the dialog is gone once answered";
    folder.deleteRecursively();
}

TEST (SetFileDialogInAWindow, ReplacingAFileAsksInTheProgramsOwnBox)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto existing = folder.getChildFile ("take.mid");
    ASSERT_TRUE (existing.replaceWithText ("the old take"));

    SetFileDialog dialog ("Save Take", existing, "*.mid", true, true, false);
    // A count and not a flag, so that an answer given too early or given twice shows up.
    auto answers = 0;
    juce::File chosen;
    dialog.open ([&] (const juce::File& f)
                 {
                     chosen = f;
                     ++answers; });
    auto* window = dialog.getWindow();
    ASSERT_TRUE (runUntil ([window]
                           { return window->isShowing() && window->getPeer() != nullptr; },
                           2000));

    // Looks the box up afresh on each call, as each round has its own and it goes away once
    // answered. The result is null while no alert box is modal, so the waits test for that first.
    const auto question = []
    { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };

    // Escape has to come first: it leaves the dialog open, so Return can ask the same question
    // again. The other way round, the dialog would be answered before Escape had its turn.
    for (auto key : { juce::KeyPress::escapeKey, juce::KeyPress::returnKey })
    {
        window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (runUntil ([&]
                               { return question() != nullptr && question()->isShowing(); },
                               2000));
        EXPECT_NE (dynamic_cast<MessageBoxes::Look*> (&question()->getLookAndFeel()), nullptr) << "its icon inside it";

        question()->getPeer()->handleKeyPress (juce::KeyPress (key));
        ASSERT_TRUE (runUntil ([&]
                               { return question() == nullptr; },
                               2000));
        // Gives an answer time to arrive after the box has gone. After Escape this matters just as
        // much, since a wrong answer that came late would otherwise be missed.
        settle();
        EXPECT_EQ (answers, key == juce::KeyPress::escapeKey ? 0 : 1) << "Escape goes back to the dialog; Return replaces";
    }
    EXPECT_EQ (chosen, existing);
    settle();
    folder.deleteRecursively();
}

TEST (WindowTitle, IsSetAsUtf8ForTheWindowManager)
{
    const ScreenReader screen;
    ASSERT_TRUE (screen.isOpen());
    Window w;

    // The session is given the file directly and nothing is loaded, so the file need not exist.
    w.main->session.currentFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("my set.json");
    w.main->timerCallback(); // the poll brings the title in line
    w.window->repaint();
    settle (200);

    // On X11 the native handle is the window's id, which is what a reader outside the toolkit
    // needs to ask for its properties.
    const auto handle = (unsigned long) (juce::pointer_sized_uint) w.peer->getNativeHandle();
    // The three bytes e2 80 94 are the long dash in UTF-8. It lies outside Latin-1, so a title
    // stored in that encoding could not match.
    EXPECT_EQ (juce::String::fromUTF8 (screen.utf8Property (handle, "_NET_WM_NAME").c_str()),
               juce::String::fromUTF8 ("Pelmora \xe2\x80\x94 my set.json"));
}
