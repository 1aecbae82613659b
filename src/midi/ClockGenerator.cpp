/*
 * Plays a script of clock pulses, gaps and single-byte messages into a MIDI service input from a
 * thread of its own. play() ends the previous run, clears the records and starts run(), which
 * walks the segments and sleeps in waitUntil() until each pulse or gap is due. The atomic abandon
 * flag carries a stop request to that thread, and recordLock guards the pulse records, the one
 * result read while it runs.
 */
#include "ClockGenerator.h"

#include <random>

namespace
{
    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }
}

ClockGenerator::ClockGenerator (VirtualMidiService& s, juce::String inputIdentifier)
    : service (s), inputID (std::move (inputIdentifier))
{
}

ClockGenerator::~ClockGenerator()
{
    stop();
}

void ClockGenerator::setJitter (double maxMs, juce::uint32 seed)
{
    jitterMs = juce::jmax (0.0, maxMs);
    jitterSeed = seed;
}

void ClockGenerator::play (std::vector<Segment> script)
{
    // Joins the old thread first, because assigning to a std::thread that is still joinable ends
    // the program. It also sets abandon, so the flag can be cleared only afterwards.
    stop();
    abandon = false;

    {
        const std::lock_guard<std::mutex> lock (recordLock);
        pulseRecords.clear();
    }

    thread = std::thread ([this, s = std::move (script)]() mutable { run (std::move (s)); });
}

void ClockGenerator::waitUntilFinished()
{
    if (thread.joinable())
        thread.join();
}

void ClockGenerator::stop()
{
    abandon = true;
    waitUntilFinished();
}

std::vector<ClockGenerator::PulseRecord> ClockGenerator::getPulses() const
{
    const std::lock_guard<std::mutex> lock (recordLock);
    return pulseRecords;
}

bool ClockGenerator::waitUntil (double targetMs) const
{
    // Sleep while the target is far, then yield the last stretch away so the pulse
    // leaves within a few microseconds of its time.
    for (;;)
    {
        if (abandon)
            return false;

        const auto left = targetMs - nowMs();
        if (left <= 0.0)
            return true;

        // With 10 ms left this sleeps 8.5 ms, leaving about 1.5 ms to yield through, which absorbs
        // a late wake-up.
        if (left > 2.0)
            std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) ((left - 1.5) * 1000.0)));
        else
            std::this_thread::yield();
    }
}

void ClockGenerator::run (std::vector<Segment> script)
{
    std::mt19937 random (jitterSeed);
    std::uniform_real_distribution<double> jitter (-jitterMs, jitterMs);

    const auto pushByte = [this] (juce::uint8 byte)
    {
        service.pushMessage (inputID, juce::MidiMessage (&byte, 1));
    };

    auto ideal = nowMs() + 1.0; // where the next pulse belongs
    auto lastPushed = 0.0;

    for (auto& segment : script)
    {
        switch (segment.kind)
        {
            case Segment::Kind::message:
                pushByte (segment.byte);
                break;

            case Segment::Kind::gap:
                ideal += segment.ms;
                if (! waitUntil (ideal))
                    return;
                break;

            case Segment::Kind::pulses:
            {
                // At 120 bpm this is 60000 / (120 * 24), about 20.83 ms; the lower limit keeps a
                // tempo of zero from dividing by zero.
                const auto period = 60000.0 / (juce::jlimit (1.0, 10000.0, segment.bpm) * 24.0);

                for (int i = 0; i < segment.count; ++i)
                {
                    // With a pulse due at 100, an offset of -5 and the last push at 97, the target
                    // is 97, not 95.
                    const auto target = juce::jmax (lastPushed, ideal + (jitterMs > 0.0 ? jitter (random) : 0.0));
                    if (! waitUntil (target))
                        return;

                    lastPushed = nowMs();
                    pushByte (0xf8);

                    {
                        const std::lock_guard<std::mutex> lock (recordLock);
                        pulseRecords.push_back ({ ideal, lastPushed });
                    }

                    // Steps from the ideal time rather than from lastPushed, so a late or jittered
                    // pulse does not shift the ones after it.
                    ideal += period;
                }
                break;
            }
        }
    }
}
