// pelmora-bench-gui: what the window costs, playing and at rest.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" pelmora-bench-gui [--seconds N]
//
// The real main component in a real window (1700 x 736) on the X display named by
// DISPLAY, over a virtual MIDI service with four outputs, 16 voices at 1/32 and
// 300 BPM, its update check switched off and its settings in a folder of its own.
// The message loop is the application's own (runDispatchLoop), so nothing polls
// that the program would not. After two seconds to settle:
//
// gui.playing.cpu_percent: the whole process's CPU over N seconds of playing, in
// percent of one core; gui.playing.message_thread_cpu_percent: the message thread's
// share of it; gui.stopped.cpu_percent: the whole process over N seconds after Stop,
// with the mouse still; gui.empty_window.cpu_percent: the whole process over N
// seconds with only an empty component of the same size in the window, measured
// first: the framework's own floor. (A build with PELMORA_RESTING_WINDOW=OFF keeps the
// framework's window refresh timer running at the display rate, 100 Hz where the
// display names none, as Xvfb does: that build shows what the timer costs at rest.)

#include "app/MainComponent.h"
#include "midi/VirtualMidiService.h"
#include "support/BenchArgs.h"
#include "support/BenchSets.h"
#include "support/BenchStats.h"

#include <cstdio>
#include <cstdlib>

namespace
{
double wallSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 1.0e-3;
}

/** Boxes and dialogs that show nothing and never answer. */
MainComponent::Prompts silentPrompts()
{
    MainComponent::Prompts p;
    p.notify = [] (juce::MessageBoxIconType, const juce::String&, const juce::String&) {};
    p.confirm = [] (const juce::String&, const juce::String&, std::function<void (bool)>) {};
    p.askToSave = [] (const juce::String&, const juce::String&, std::function<void (MainComponent::SaveChoice)>) {};
    p.chooseFile = [] (const juce::String&, const juce::File&, bool, std::function<void (const juce::File&)>) {};
    p.chooseSaveFile = [] (const juce::String&, const juce::File&, const juce::String&, std::function<void (const juce::File&)>) {};
    return p;
}

/** A window at the top left of the screen holding c, not owned, shown. */
std::unique_ptr<juce::DocumentWindow> showInWindow (juce::Component& c)
{
    auto window = std::make_unique<juce::DocumentWindow> ("Pelmora", juce::Colours::black, juce::DocumentWindow::allButtons);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (&c, true);
    window->setTopLeftPosition (20, 20);
    window->setVisible (true);
    return window;
}

/** Runs the phases one after another from the message loop, measuring on the message thread. */
struct Phases : private juce::Timer
{
    struct Phase
    {
        int milliseconds;
        std::function<void()> atStart;
        const char* figure; // measured over the phase when set
    };

    explicit Phases (std::vector<Phase> p)
        : phases (std::move (p)) {}

    void begin()
    {
        index = -1;
        next();
    }

private:
    void timerCallback() override
    {
        if (const auto* figure = phases[(size_t) index].figure)
        {
            const auto wall = wallSeconds() - wallAtStart;
            std::printf ("gui.%s.cpu_percent: %.3f\n", figure, 100.0 * (processCpuMs() / 1000.0 - processAtStart) / wall);
            if (juce::String (figure) == "playing")
                std::printf ("gui.%s.message_thread_cpu_percent: %.3f\n", figure, 100.0 * (threadCpuMs() / 1000.0 - threadAtStart) / wall);
            std::fflush (stdout);
        }
        next();
    }

    void next()
    {
        stopTimer();
        if (++index >= (int) phases.size())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        auto& phase = phases[(size_t) index];
        if (phase.atStart)
            phase.atStart();

        wallAtStart = wallSeconds();
        processAtStart = processCpuMs() / 1000.0;
        threadAtStart = threadCpuMs() / 1000.0;
        startTimer (phase.milliseconds);
    }

    std::vector<Phase> phases;
    int index = -1;
    double wallAtStart = 0, processAtStart = 0, threadAtStart = 0;
};
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = benchSeconds (argc, argv, 10.0);

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "pelmora-bench-gui needs an X display: run it under "
                              "xvfb-run -a -s \"-screen 0 1920x1080x24\"\n");
        return 2;
    }

    // Present the process to the framework as a standalone application, as the real
    // one is, so that Xlib is made thread-safe and the X error handler installed.
    juce::JUCEApplicationBase::createInstance = +[]() -> juce::JUCEApplicationBase*
    { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::TemporaryFile settingsFolder;
    settingsFolder.getFile().createDirectory();

    {
        VirtualMidiService service;
        juce::StringArray outputs, names;
        for (int i = 1; i <= 4; ++i)
        {
            const auto id = "bench-synth-" + juce::String (i);
            names.add ("Bench Synth " + juce::String (i));
            service.addOutput (names[i - 1], id);
            outputs.add (id);
        }

        // The floor first: what the framework's own window costs with nothing in it.
        juce::Component empty;
        empty.setSize (1700, 736);
        auto blank = showInWindow (empty);

        std::unique_ptr<MainComponent> main;
        std::unique_ptr<juce::DocumentWindow> window;

        const auto phaseMs = (int) (seconds * 1000.0);
        Phases phases ({
            { 2000, nullptr, nullptr },
            { phaseMs, nullptr, "empty_window" },
            { 2000, [&]
              {
                  blank = nullptr;
                  main = std::make_unique<MainComponent> (service, silentPrompts(), "http://127.0.0.1:9", false, settingsFolder.getFile().getChildFile ("bench.settings"));
                  main->session.applySet (sixteenVoicesAt32nds (32, outputs, names));
                  main->setSize (1700, 736);
                  window = showInWindow (*main);
              },
              nullptr },
            { 4000, [&] // past the tooltip window's rest: the mouse does not move here
              { main->togglePlay(); },
              nullptr },
            { phaseMs, nullptr, "playing" },
            { 2000, [&]
              { main->stopPlayback(); },
              nullptr },
            { phaseMs, nullptr, "stopped" },
        });

        phases.begin();
        juce::MessageManager::getInstance()->runDispatchLoop();

        window = nullptr;
        main = nullptr;
    }

    settingsFolder.getFile().deleteRecursively();
    return 0;
}
