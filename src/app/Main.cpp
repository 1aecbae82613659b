// The program's entry point: the command line is read first, so that --help,
// --version and a mistyped option work without a display; only then does the
// framework start the application and its window.

#include "AppSettings.h"
#include "CommandLine.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "QuitOnSignal.h"

#include "capture/RenderCommand.h"
#include "core/ExitSignals.h"
#include "midi/JuceMidiService.h"

#include <cstdio>
#include <cstdlib>

namespace
{
/** The window's options, parsed in main before the framework creates the application. */
CommandLine::WindowOptions windowOptions;

void print (std::FILE* stream, const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}
} // namespace

/** The application object: one main window over the operating system's MIDI service. */
class PelmoraApplication : public juce::JUCEApplication
{
public:
    explicit PelmoraApplication (CommandLine::WindowOptions o)
        : options (std::move (o)) {}

    const juce::String getApplicationName() override { return "Pelmora"; }
    const juce::String getApplicationVersion() override { return PELMORA_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // SIGINT, SIGTERM and SIGHUP end the program as Quit does, without asking about
        // unsaved changes; the status tells the sender which signal ended it.
        quitOnSignal = std::make_unique<QuitOnSignal> ([this] (int signal)
                                                       {
                                                           setApplicationReturnValue (ExitSignals::exitStatusFor (signal));
                                                           quit();
                                                       });

        // DISPLAY names a display, but no X server answers there (or only Wayland runs).
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
            if (display.isEmpty())
                print (stderr, "Pelmora needs an X display: DISPLAY is not set (on Wayland, XWayland provides one)\n");
            else
                print (stderr, "Pelmora cannot open the graphical display \"" + display + "\"\n");

            setApplicationReturnValue (CommandLine::noDisplayExitCode);
            quit();
            return;
        }

        midiService.openOwnPorts(); // nothing is listed where there is no sequencer

        // Read only: the main component owns the settings from here on and writes them,
        // so that no second copy of the file can overwrite what it saved.
        const auto checkForUpdates = options.updateCheck && AppSettings().updateCheckEnabled();
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), midiService, checkForUpdates);

        auto& content = mainWindow->getMainComponent();

        if (options.setFile != juce::File())
            content.openSetAtStart (options.setFile);
    }

    /** Closing the window's content stops the engine: note-offs, CC 123 on every open
        output and channel, and a Stop to every clock-out target.
    */
    void shutdown() override
    {
        mainWindow = nullptr;
        quitOnSignal = nullptr;
    }

    /** As the window's close button: a take being recorded and unsaved changes are
        offered for saving first.
    */
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->closeButtonPressed();
        else
            quit();
    }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    const CommandLine::WindowOptions options;
    JuceMidiService midiService;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QuitOnSignal> quitOnSignal;
};

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Rendering reads its own options and needs no window.
    if (RenderCommand::isRequested (arguments))
        return RenderCommand::run (arguments);

    const auto commandLine = CommandLine::parse (arguments, juce::File::getCurrentWorkingDirectory());

    switch (commandLine.mode)
    {
        case CommandLine::Mode::help:
            print (stdout, CommandLine::helpText());
            return 0;

        case CommandLine::Mode::version:
            print (stdout, CommandLine::versionText() + "\n");
            return 0;

        case CommandLine::Mode::usageError:
            print (stderr, commandLine.error + "\n" + CommandLine::usageLine() + "\n");
            return CommandLine::usageErrorExitCode;

        case CommandLine::Mode::window:
            break;
    }

    if (! CommandLine::namesADisplay (std::getenv ("DISPLAY"), std::getenv ("WAYLAND_DISPLAY")))
    {
        print (stderr, CommandLine::noDisplayMessage() + "\n");
        return CommandLine::noDisplayExitCode;
    }

    windowOptions = commandLine.window;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return new PelmoraApplication (windowOptions); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
