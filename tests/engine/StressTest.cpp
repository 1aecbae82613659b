// Two hands on the transport at once, on real threads: a "message thread" that plays,
// stops, edits, re-routes, adds and removes voices, loads and unplugs outputs; a second
// thread that plays and stops; and a MIDI clock with Start, Stop, Continue and gaps
// arriving on the virtual input's own thread. Two voices start out sharing one key
// (device, channel and note), and edits and loaded sets make voices share it again.
// Seeded, so a failing seed can be run again. At the end every note-on at every output
// has its note-off, no key got a second note-on while it sounded, and the engine is
// either playing with a timer or stopped without one.
//
// PELMORA_STRESS_SEEDS (default 40), PELMORA_STRESS_OPS (operations per seed, default
// 300) and PELMORA_STRESS_FIRST_SEED (default 1) scale it; scripts/stress.sh runs it
// large.

#include "support/NoteLedger.h"

#include "engine/MIDIClockSync.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <random>
#include <thread>

namespace
{
    using namespace std::chrono_literals;

    // An unset variable gives the fallback. One that is set is parsed as an integer and raised to
    // at least 1, so "0", "-5" or text that isn't a number ("abc" parses as 0) gives 1 and not the
    // fallback.
    int environmentNumber (const char* name, int fallback)
    {
        if (const auto* text = std::getenv (name))
            return juce::jmax (1, juce::String (text).getIntValue());
        return fallback;
    }

    /** Makes a voice hold middle C on every step, on output A, channel 1: any two voices
        so made share one key. Caller holds engineLock.
    */
    void holdMiddleC (Voice& v, const juce::String& outputA)
    {
        v.midiDeviceID = outputA;
        v.midiDeviceName = "Stress A";
        v.midiChannel = 1;
        v.isMuted = false;
        v.lock = 1.0f;
        v.mutation = 0.0f;
        // Both patterns are filled to their ends, so whichever step a voice stands on, it has the
        // same note and an open gate. Division, humanize and gateProbability are left as they
        // were.
        std::fill (v.sequence.begin(), v.sequence.end(), 60);
        std::fill (v.gatePattern.begin(), v.gatePattern.end(), true);
    }

    /** The same, for the first two voices of a set as saved (adding a second where it has one). */
    void holdMiddleC (juce::var& set, const juce::String& outputA)
    {
        // The pointer leads into the array that the set itself holds, so the changes below are
        // made in the caller's set. It is null where "voices" is missing or not an array, and such
        // a set is left alone.
        auto* list = set.getProperty ("voices", {}).getArray();
        if (list == nullptr || list->isEmpty())
            return;
        // A var holding an object shares it by reference. Without the clone both entries would be
        // one object, and an edit to either voice would change both.
        if (list->size() < 2)
            list->add (juce::var (list->getReference (0).getDynamicObject()->clone().get()));

        juce::Array<juce::var> notes, gates;
        for (int i = 0; i < Voice::patternCapacity; ++i)
        {
            notes.add (60);
            gates.add (true);
        }

        for (int i = 0; i < 2; ++i)
        {
            // Each of the two entries has to be an object, since its properties are set directly.
            auto* voice = list->getReference (i).getDynamicObject();
            voice->setProperty ("midiDeviceID", outputA);
            voice->setProperty ("midiDeviceName", "Stress A");
            voice->setProperty ("midiChannel", 1);
            voice->setProperty ("isMuted", false);
            voice->setProperty ("lock", 1.0);
            voice->setProperty ("mutation", 0.0);
            voice->setProperty ("sequence", notes);
            voice->setProperty ("gatePattern", gates);
        }
    }

    // What one seed produced. The defaults describe a run that did nothing and failed nothing, so
    // the test can also start its totals from one. When finished is false, the tallies have not
    // been filled in.
    struct Outcome
    {
        // Adds up all three threads: every turn of the message thread, every start or stop of the
        // second hand, and every clock message other than a plain pulse.
        int operations = 0;
        int noteOns = 0;
        int hanging = 0;
        int doubled = 0;
        int strays = 0;
        int loadsWhilePlaying = 0;
        bool consistent = true;
        bool finished = true;
    };

    // One seed's run, meant to be used once: the constructor builds and wires the engine, run()
    // lets three threads loose on it and tallies what reached the outputs. A seed fixes the
    // numbers each thread draws, but not how the threads interleave.
    class StressRun
    {
    public:
        StressRun (unsigned seedValue, int operationCount) : seed (seedValue), operations (operationCount)
        {
            // The IDs are fixed by hand, so an output that is unplugged can later come back under
            // the same ID.
            outputIDs.add (service.addOutput ("Stress A", "stress-a"));
            outputIDs.add (service.addOutput ("Stress B", "stress-b"));
            clockInput = service.addInput ("Stress Clock", "stress-clock");

            outputs = std::make_unique<MIDIOutputManager> (service);
            engine = std::make_unique<SequencerEngine> (*outputs);

            std::mt19937 setup (seed);
            engine->setTimerDriver (setup() % 4 == 0 ? SequencerEngine::TimerDriver::framework
                                                     : SequencerEngine::TimerDriver::precise);
            // The remainder is 0 to 40, so the offset is -20 to 20 ms; a draw of 5 gives -15. The
            // cast to int comes before the subtraction because an unsigned 5 - 20 would wrap to a
            // huge number.
            engine->setSyncOffsetMs ((float) ((int) (setup() % 41) - 20));
            engine->addVoice();
            {
                // holdMiddleC needs engineLock held. The inner block releases it before the wiring
                // below.
                const juce::ScopedLock sl (engine->engineLock);
                engine->rng.seed (seed);
                for (auto& v : engine->voices)
                {
                    holdMiddleC (v, outputIDs[0]);
                    v.division = 5;
                }
            }

            // Wired as the main component wires the follower.
            sync.onStart = [this]
            {
                // The start is given before engineLock is taken, and the rewind to step 0 follows
                // on its own, so a stop from another thread can fall between the two.
                engine->start();
                const juce::ScopedLock sl (engine->engineLock);
                for (auto& v : engine->voices)
                    v.currentStep = 0;
            };
            sync.onStop = [this] { engine->stop(); };
            sync.onClock = [this] (int pulse) { engine->processClockPulse (pulse); };
            engine->clockSync = &sync;
            engine->setClockSource (SequencerEngine::ClockSource::MidiClock);

            // The input is opened and started last, so no message can arrive before the callbacks
            // and the clock source are in place.
            input = service.openInput (clockInput, &sync);
            input->start();
        }

        // The order matters. The input goes first, so that no clock message reaches an engine
        // being destroyed; then the engine, which uses the output manager; then the manager, which
        // uses the service. Left to the members' own order, sync would be destroyed before the
        // engine, which still points to it.
        ~StressRun()
        {
            input = nullptr;
            engine.reset();
            outputs.reset();
        }

        Outcome run()
        {
            std::atomic<bool> done { false };
            std::atomic<int> count { 0 };

            // The async policy gives each hand a real thread at once. Under the default policy a
            // task could be deferred, and wait_for would then never report it ready.
            auto messageThread = std::async (std::launch::async, [&] { messageHand (count); });
            auto secondHand = std::async (std::launch::async, [&] { transportHand (count, done); });
            auto clock = std::async (std::launch::async, [&] { clockSource (count, done); });

            Outcome outcome;
            // Only the message thread has a fixed amount of work, so it sets the length of the
            // run. The other two loop until done is set.
            if (messageThread.wait_for (60s) != std::future_status::ready)
                outcome.finished = false;
            done = true;
            if (secondHand.wait_for (20s) != std::future_status::ready || clock.wait_for (20s) != std::future_status::ready)
                outcome.finished = false;

            if (! outcome.finished)
                return outcome; // a hang: the caller reports it and gives up

            // Messages already pushed may still be waiting for the input's thread, and a late
            // Start or Stop among them would change the transport while it is being checked.
            service.waitUntilDelivered (clockInput);
            outcome.consistent = engine->isPlaying.load() == engine->isTimerRunning();

            // Whatever was unplugged comes back, then the program shuts down.
            for (auto& id : outputIDs)
                service.addOutput (id == outputIDs[0] ? "Stress A" : "Stress B", id);
            outputs->refreshDeviceList();
            // The input stops before the callbacks are cleared, because its thread calls through
            // them. Only then is the engine stopped, when nothing is left that could start it
            // again.
            input->stop();
            sync.onStart = nullptr;
            sync.onStop = nullptr;
            sync.onClock = nullptr;
            engine->stop();
            outcome.consistent = outcome.consistent && ! engine->isTimerRunning();

            outcome.operations = count.load();
            outcome.loadsWhilePlaying = loadsWhilePlaying.load();
            // Counted after the final stop, so the note-offs that it sends are included.
            const auto synth = NoteLedger::stack (service, outputIDs);
            outcome.noteOns = synth.noteOns;
            outcome.hanging = synth.leftOn;
            outcome.doubled = synth.doubled;
            outcome.strays = synth.strays;
            return outcome;
        }

    private:
        // Sleeps from 0 to maxMicroseconds - 1; the limit must be above zero, as it is a divisor.
        // The length comes from the caller's own generator, so each pause uses up one number of
        // that thread's sequence.
        void pause (std::mt19937& random, int maxMicroseconds)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (random() % (unsigned) maxMicroseconds));
        }

        void messageHand (std::atomic<int>& count)
        {
            // Each thread has its own generator, since one std::mt19937 may not be shared without
            // a lock. The multipliers set the streams apart: seed 1 gives 7920 here, 104732 for
            // the second hand and 15485868 for the clock.
            std::mt19937 random (seed * 7919u + 1u);
            std::vector<bool> unplugged ((size_t) outputIDs.size(), false);

            for (int i = 0; i < operations; ++i, ++count)
            {
                // Operations 0 to 12 have a case below; 13 falls to the default and only pauses.
                const auto op = random() % 14;
                // Counted under the lock, but still true after it is released: of the three
                // threads only this one adds, removes or loads voices.
                const auto voiceCount = [this]
                {
                    const juce::ScopedLock sl (engine->engineLock);
                    return (int) engine->voices.size();
                }();
                const auto voice = (int) (random() % (unsigned) voiceCount);

                switch (op)
                {
                    case 0:
                        // Another thread may start or stop the engine between this test and the
                        // call, so a start can also meet an engine that is already playing.
                        if (engine->isPlaying)
                            engine->stop();
                        else
                            engine->start();
                        break;
                    case 1:
                        // One draw in eight is a multiple of 8, whose remainder by 6 is 0, 2 or 4;
                        // the rest give 3 to 5. So 16 gives division 4, and 7 gives 3 + 1 = 4.
                        engine->editVoice (voice, [r = random()] (Voice& v) { v.division = r % 8 == 0 ? (int) (r % 6) : 3 + (int) (r % 3); });
                        break;
                    case 2:
                        // One number decides both flags: 9 mutes, 10 solos, and 15 does both.
                        engine->editVoice (voice, [r = random()] (Voice& v) { v.isMuted = r % 3 == 0; v.isSolo = r % 5 == 0; });
                        break;
                    case 3:
                    {
                        // A re-route as the device and channel menus make it.
                        const auto which = random() % 3;
                        // A draw of 2 gives an empty ID, which leaves the voice with no output, so
                        // there is no device to open afterwards.
                        const auto id = which < 2 ? outputIDs[(int) which] : juce::String();
                        const auto channel = 1 + (int) (random() % 4);
                        engine->editVoice (voice, [id, channel] (Voice& v)
                                           {
                                               v.midiDeviceID = id;
                                               v.midiDeviceName = id;
                                               v.midiChannel = channel;
                                           });
                        if (id.isNotEmpty())
                            outputs->openDevice (id, id);
                        break;
                    }
                    case 4:
                        engine->addVoice();
                        // voiceCount was taken before the voice was added, so it is now the index
                        // of the new last voice.
                        engine->editVoice (voiceCount, [this] (Voice& v)
                                           {
                                               v.midiDeviceID = outputIDs[1];
                                               v.division = 5;
                                           });
                        break;
                    case 5:
                        engine->removeVoice (voice);
                        break;
                    case 6:
                    {
                        // The set as it is, or with its first two voices on one key.
                        auto set = engine->toJSON();
                        if (random() % 2 == 0)
                            holdMiddleC (set, outputIDs[0]);
                        // Read just before the load, while other threads may still change it, so
                        // the figure is a close count rather than an exact one.
                        if (engine->isPlaying)
                            ++loadsWhilePlaying;
                        engine->loadDocument (set);
                        break;
                    }
                    case 7:
                    {
                        const auto which = (size_t) (random() % (unsigned) outputIDs.size());
                        // Puts back an output that this thread removed earlier, or removes one
                        // that is present. The refresh comes after the change, so that the manager
                        // sees the new list.
                        if (unplugged[which])
                            service.addOutput (which == 0 ? "Stress A" : "Stress B", outputIDs[(int) which]);
                        else
                            service.removeOutput (outputIDs[(int) which]);
                        unplugged[which] = ! unplugged[which];
                        outputs->refreshDeviceList();
                        break;
                    }
                    case 8:
                        // From -30 to 30 ms, a wider range than the one the run starts with.
                        engine->setSyncOffsetMs ((float) ((int) (random() % 61) - 30));
                        break;
                    case 9:
                        engine->setTempo ((float) (40 + random() % 260));
                        break;
                    case 10:
                        // Humanize becomes 0, 0.4 or 0.8 and lock 0, 1/3, 2/3 or 1; a draw of 7
                        // gives 0.4 and 1. A later holdMiddleC puts lock back to 1 but leaves
                        // humanize and gateProbability.
                        engine->editVoice (voice, [r = random()] (Voice& v)
                                           {
                                               v.humanize = (float) (r % 3) * 0.4f;
                                               v.lock = (float) (r % 4) / 3.0f;
                                               v.gateProbability = 0.5f;
                                           });
                        break;
                    case 11:
                        // The clock-source menu between "Internal" and the clock input.
                        engine->setClockSource (engine->clockSource == SequencerEngine::ClockSource::Internal
                                                    ? SequencerEngine::ClockSource::MidiClock
                                                    : SequencerEngine::ClockSource::Internal);
                        break;
                    case 12:
                        // Two voices brought onto one key.
                        if (voiceCount > 1)
                        {
                            // Moves on by 1 to voiceCount - 1 places and wraps, so it never lands
                            // on the same voice. With four voices, voice 3 and a draw of 2 it is
                            // (3 + 1 + 2) % 4 = 2. A single voice would mean a remainder by zero,
                            // hence the test above.
                            const auto other = (voice + 1 + (int) (random() % (unsigned) (voiceCount - 1))) % voiceCount;
                            // These are two separate edits, so the engine may step while only the
                            // first voice has moved.
                            for (auto index : { voice, other })
                                engine->editVoice (index, [this] (Voice& v) { holdMiddleC (v, outputIDs[0]); });
                        }
                        break;
                    default:
                        break;
                }

                pause (random, 400);
            }
        }

        void transportHand (std::atomic<int>& count, std::atomic<bool>& done)
        {
            std::mt19937 random (seed * 104729u + 3u);
            while (! done)
            {
                // Chosen without looking at the state, so starts while playing and stops while
                // stopped come up as well.
                if (random() % 2 == 0)
                    engine->start();
                else
                    engine->stop();
                ++count;
                pause (random, 3000);
            }
        }

        void clockSource (std::atomic<int>& count, std::atomic<bool>& done)
        {
            std::mt19937 random (seed * 15485863u + 5u);
            while (! done)
            {
                // Out of 100 draws, 0 to 2 send Start (0xfa), 3 and 4 Stop (0xfc), 5 and 6
                // Continue (0xfb), and the other 93 a clock pulse (0xf8).
                const auto r = random() % 100;
                juce::uint8 byte = 0xf8;
                if (r < 3)
                    byte = 0xfa;
                else if (r < 5)
                    byte = 0xfc;
                else if (r < 7)
                    byte = 0xfb;

                service.pushMessage (clockInput, juce::MidiMessage (&byte, 1));
                if (byte != 0xf8)
                    ++count;

                // Pulses otherwise come less than 0.6 ms apart plus the sleep's own delay, much
                // denser than a real clock: at 24 pulses a quarter note, 300 BPM needs one about
                // every 8.3 ms.
                if (r == 99)
                    std::this_thread::sleep_for (20ms); // a gap
                else
                    pause (random, 600);
            }
        }

        const unsigned seed;
        const int operations;
        // Declared before the manager and the engine, so it is built before them and outlives
        // them.
        VirtualMidiService service;
        juce::StringArray outputIDs;
        juce::String clockInput;
        std::unique_ptr<MIDIOutputManager> outputs;
        std::unique_ptr<SequencerEngine> engine;
        MIDIClockSync sync;
        std::unique_ptr<MidiInputPort> input;
        std::atomic<int> loadsWhilePlaying { 0 };
    };
}

TEST (Stress, TwoHandsOnTheTransportAndAClockLeaveNoNoteOnAndNoTimerBehind)
{
    const auto seeds = environmentNumber ("PELMORA_STRESS_SEEDS", 40);
    const auto operations = environmentNumber ("PELMORA_STRESS_OPS", 300);
    const auto firstSeed = environmentNumber ("PELMORA_STRESS_FIRST_SEED", 1);

    Outcome total;
    // The first seed is included: a first seed of 7 with 3 seeds runs 7, 8 and 9. To repeat one
    // failing seed, give it as the first and set the number of seeds to 1.
    for (int s = firstSeed; s < firstSeed + seeds; ++s)
    {
        SCOPED_TRACE ("seed " + std::to_string (s));
        Outcome outcome;
        {
            // The inner block destroys the whole rig before the results are checked and the next
            // seed begins, so no two runs overlap.
            StressRun run ((unsigned) s, operations);
            outcome = run.run();

            if (! outcome.finished)
            {
                // The threads are stuck: nothing can be torn down safely.
                std::cerr << "stress: seed " << s << " hangs" << std::endl;
                std::_Exit (3);
            }
        }

        // These are EXPECTs, so a failing seed is reported and the remaining seeds still run and
        // enter the totals.
        EXPECT_EQ (outcome.hanging, 0);
        EXPECT_EQ (outcome.doubled, 0) << "a second note-on of a sounding key";
        EXPECT_EQ (outcome.strays, 0) << "a note-off of a silent key";
        EXPECT_TRUE (outcome.consistent) << "playing exactly while a timer runs";

        total.operations += outcome.operations;
        total.noteOns += outcome.noteOns;
        total.hanging += outcome.hanging;
        total.doubled += outcome.doubled;
        total.strays += outcome.strays;
        total.loadsWhilePlaying += outcome.loadsWhilePlaying;
        total.consistent = total.consistent && outcome.consistent;
    }

    // The last figure is a flag, 1 if any seed ended inconsistent, while the others are sums over
    // all seeds.
    std::cout << "stress_seeds: " << seeds << "\n"
              << "stress_operations: " << total.operations << "\n"
              << "stress_note_ons: " << total.noteOns << "\n"
              << "stress_loads_while_playing: " << total.loadsWhilePlaying << "\n"
              << "stress_notes_left_on: " << total.hanging << "\n"
              << "stress_doubled_note_ons: " << total.doubled << "\n"
              << "stress_stray_note_offs: " << total.strays << "\n"
              << "stress_inconsistent_transports: " << (total.consistent ? 0 : 1) << std::endl;
}
