#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;
class MidiService;

/**
    The single top-level window: native title bar, resizable between 1200 x 400 and
    4000 x 3000, opened centred at a size that fits the screen, holding the
    MainComponent as its owned content. Closing it asks about unsaved changes (the
    content does), then quits the application. Message thread.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    /** Builds the content over the given MIDI service (which must outlive the window),
        shows the window and sets the drawn icon on its native peer. With
        `checkForUpdates` false the content's update checker starts switched off.
    */
    MainWindow (const juce::String& title, MidiService& midiService, bool checkForUpdates = true);

    /** The window's content. */
    MainComponent& getMainComponent();

    /** Lets the content ask about unsaved changes; it then calls quit(). */
    void closeButtonPressed() override;

    /** Asks the running application to quit, or calls onCloseRequested when set. */
    void quit();

    /** Called instead of quitting when set (tests and tools that own the window). */
    std::function<void()> onCloseRequested;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
