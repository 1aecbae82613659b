#include "MainComponent.h"
#include "MainWindow.h"

#include "capture/RenderCommand.h"
#include "midi/JuceMidiService.h"

#include <iostream>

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
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), midiService);
    }

    void shutdown() override { mainWindow = nullptr; }

    /** A take being recorded is offered for saving first. */
    void systemRequestedQuit() override
    {
        auto* main = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
        if (main == nullptr)
            quit();
        else
            main->settleTakeThen ([] { quit(); });
    }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    JuceMidiService midiService;
    std::unique_ptr<MainWindow> mainWindow;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StocharaApplication(); }

// The commands that need no window run before the application object exists, so
// they work without a display.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help"))
    {
        std::cout << "Usage: pelmora [options]\n"
                     "  (no options)   Start the application.\n"
                  << RenderCommand::helpText().toStdString()
                  << "  --help         Show this text.\n";
        return 0;
    }

    if (RenderCommand::isRequested (args))
        return RenderCommand::run (args, &MainComponent::parseConfigurationText);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
