// pelmora-demo: plays the default voice for a few seconds into a virtual MIDI output
// and prints every message that output receives.

#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Messages reach the console through a callback installed on the service before the engine exists.
// The first voice is then pointed at the virtual output, the engine runs while this thread sleeps,
// and the service's own record is counted at the end.
int main (int argc, char** argv)
{
    double seconds = 4.0;
    // The bound i + 1 < argc ignores a trailing --seconds without a value, so 4 s stays. Text that
    // is no number reads as 0 and is raised to 0.1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--seconds") == 0)
            seconds = juce::jlimit (0.1, 600.0, std::atof (argv[i + 1]));

    VirtualMidiService service;
    const auto outputID = service.addOutput ("Pelmora Demo Synth");

    const auto origin = juce::Time::getMillisecondCounterHiRes();
    // The callback captures this lock and origin by reference. The manager and engine are declared
    // later, so they are destroyed while both still exist.
    juce::CriticalSection printLock;

    service.onMessageSent = [&] (const juce::String&, const VirtualMidiService::SentMessage& sent)
    {
        const auto& m = sent.message;
        const juce::ScopedLock sl (printLock);

        if (m.isNoteOn())
            std::printf ("%9.2f ms  ch %2d  note-on   %-4s velocity %3d\n",
                         sent.timeMs - origin, m.getChannel(),
                         juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 3).toRawUTF8(),
                         (int) m.getVelocity());
        else if (m.isNoteOff())
            std::printf ("%9.2f ms  ch %2d  note-off  %-4s velocity %3d\n",
                         sent.timeMs - origin, m.getChannel(),
                         juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 3).toRawUTF8(),
                         (int) m.getVelocity());
        else
            std::printf ("%9.2f ms  ch %2d  %s\n", sent.timeMs - origin, m.getChannel(),
                         m.getDescription().toRawUTF8());

        // Flushing shows each message at once even when stdout is a pipe, which is otherwise
        // buffered in blocks.
        std::fflush (stdout);
    };

    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);

    {
        // Voice fields are changed under the engine's lock, released again before start().
        const juce::ScopedLock sl (engine.engineLock);
        engine.voices[0].midiDeviceID = outputID;
        engine.voices[0].midiDeviceName = "Pelmora Demo Synth";
    }

    std::printf ("Playing the default voice (1/8 at %.0f BPM) for %.1f s on \"Pelmora Demo Synth\"\n",
                 (double) engine.tempo, seconds);

    engine.start();
    juce::Thread::sleep ((int) (seconds * 1000.0));
    engine.stop();

    // Read after stop(), so messages sent while stopping are in the count.
    const auto sent = service.getSentMessages (outputID);
    int noteOns = 0;
    for (auto& s : sent)
        noteOns += s.message.isNoteOn() ? 1 : 0;

    std::printf ("Sent %d messages, %d note-ons; the last note was switched off on stop.\n",
                 (int) sent.size(), noteOns);
    return 0;
}
