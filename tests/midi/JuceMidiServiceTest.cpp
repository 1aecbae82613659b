/*
 * Checks how the MIDI service behaves with and without the ALSA sequencer device, whose path is
 * passed in so that a test can choose a missing one. Without the device, lists are empty, opening
 * returns null and the reason is told once for each disappearance. The message is read either from
 * the real stderr or through a callback given to the service.
 */
#include "midi/JuceMidiService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{
/** Everything written to the process's stderr (file descriptor 2) while it lives. */
class StderrCapture
{
public:
    // Works on the descriptor, so output of C libraries is caught too. Text still buffered is
    // flushed first, or it would end up in the capture.
    StderrCapture()
    {
        std::fflush (stderr);
        saved = dup (2);
        dup2 (fileno (file), 2);
    }

    // To be called exactly once: it puts the old stderr back and closes both the saved descriptor
    // and the file.
    juce::String finish()
    {
        // Flushed while descriptor 2 still points at the file; after the switch the rest would go
        // to the real stderr.
        std::fflush (stderr);
        dup2 (saved, 2);
        close (saved);
        // The duplicated descriptor shares its position with the file, which therefore stands at
        // the end of what was written.
        std::rewind (file);
        juce::MemoryOutputStream out;
        char buffer[4096];
        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
            out.write (buffer, n);
        std::fclose (file);
        return out.toString();
    }

private:
    std::FILE* file = std::tmpfile();
    int saved = -1;
};

TEST (JuceMidiService, WithoutTheSequencerItSaysOnceWhyAndAsksNothingOfALSA)
{
    const juce::File missing ("/nonexistent/dev/snd/seq");

    // Starts before the service exists and is read after the inner scope has destroyed it, so
    // messages from its constructor and destructor would count as well.
    StderrCapture capture;
    {
        JuceMidiService service (missing);
        for (int refresh = 0; refresh < 3; ++refresh)
        {
            EXPECT_TRUE (service.getOutputDevices().isEmpty());
            EXPECT_TRUE (service.getInputDevices().isEmpty());
        }
        EXPECT_EQ (service.openOutput ("128:0"), nullptr);
        EXPECT_EQ (service.openInput ("128:0", nullptr), nullptr);
    }
    const auto written = capture.finish();

    // One line, ours; none of the ALSA library's "snd_seq_hw_open ... failed".
    EXPECT_EQ (written, JuceMidiService::noSequencerMessage (missing) + "\n");
    EXPECT_EQ (JuceMidiService::noSequencerMessage (missing),
               "Pelmora: MIDI devices are not available: no ALSA sequencer (/nonexistent/dev/snd/seq): "
               "load the snd-seq module or start a sound server");
}

TEST (JuceMidiService, ASequencerThatAppearsIsUsedAndOneThatGoesIsToldAgain)
{
    // This only picks a path; the file does not exist until create() is called below. An ordinary
    // file is enough here because its presence is what the service goes by.
    juce::TemporaryFile device;
    juce::StringArray told;
    JuceMidiService service (device.getFile(), [&told] (const juce::String& line)
                             { told.add (line); });

    service.getOutputDevices();
    service.getInputDevices();
    EXPECT_EQ (told.size(), 1);

    // The device file is there: the service asks the platform and tells nothing.
    ASSERT_TRUE (device.getFile().create());
    service.getOutputDevices();
    EXPECT_EQ (told.size(), 1);

    ASSERT_TRUE (device.getFile().deleteFile());
    // The device was there in between, so its absence is news again and adds one line, but the
    // second request adds none: 1 + 1 = 2.
    service.getOutputDevices();
    service.getOutputDevices();
    EXPECT_EQ (told.size(), 2);
}

// Runs where the system has the sequencer (the ALSA guest); skipped on the build machines.
TEST (JuceMidiService, WithTheSequencerItListsItsPortsAndTellsNothing)
{
    const juce::File sequencer ("/dev/snd/seq");
    if (! sequencer.exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine";

    juce::StringArray told;
    JuceMidiService service (sequencer, [&told] (const juce::String& line)
                             { told.add (line); });
    EXPECT_FALSE (service.getOutputDevices().isEmpty());
    EXPECT_FALSE (service.getInputDevices().isEmpty());
    EXPECT_TRUE (told.isEmpty()) << told.joinIntoString ("\n");
}

TEST (JuceMidiService, WithoutTheSequencerNoOwnPortIsMadeOrListed)
{
    JuceMidiService service (juce::File ("/nonexistent/dev/snd/seq"), [] (const juce::String&) {});
    EXPECT_FALSE (service.openOwnPorts());
    EXPECT_FALSE (service.openOwnPorts()) << "asking again changes nothing";
    EXPECT_TRUE (service.getOutputDevices().isEmpty());
    EXPECT_TRUE (service.getInputDevices().isEmpty());
    EXPECT_EQ (service.openOutput (MidiService::ownOutputIdentifier()), nullptr);

    // A real callback, so that the refusal below cannot come from passing a null one.
    struct Silent : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    } callback;
    EXPECT_EQ (service.openInput (MidiService::ownInputIdentifier(), &callback), nullptr);
}
} // namespace
