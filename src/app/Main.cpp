#include "MainWindow.h"

#include "midi/JuceMidiService.h"

/** The application object: one main window over the operating system's MIDI service. */
class StocharaApplication : public juce::JUCEApplication
{
public:
    StocharaApplication() = default;

    const juce::String getApplicationName() override { return "Pelmora"; }
    const juce::String getApplicationVersion() override { return PELMORA_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        midiService.openOwnPorts(); // nothing is listed where there is no sequencer
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), midiService);
    }

    void shutdown() override { mainWindow = nullptr; }

    void systemRequestedQuit() override { quit(); }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    JuceMidiService midiService;
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (StocharaApplication)
