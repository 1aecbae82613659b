/*
 * Draws a voice's pattern as bars and keeps the picture current with few repaints. `readVoice`
 * copies the voice into a `Snapshot` under the lock; the rest works on such copies. The timer or
 * an outside call runs `refresh`, which compares a new snapshot with `shown`, invalidates what
 * differs and stores the new one. `paint` takes a snapshot of its own and draws bars, outlines and
 * read-out from it. The mouse handlers change just `hoveredStep` and ask for a whole repaint.
 */
#include "MiniVoiceVisualizer.h"

#include "ui/kit/Colors.h"

#include <cmath>

namespace
{
constexpr int refreshPeriodMs = 33;
constexpr int defaultNote = 60;
const juce::Colour viewBackground { 0x992c2c2cu };
const juce::Colour stubColour { 0x4c4a4a4au };
const juce::Colour currentOutline { 0xccffffffu };
const juce::Colour hoverOutline { 0x66ffffffu };
const juce::Colour readoutBackground { 0xee000000u };

struct PitchRange
{
    int lowest = 127, span = 1;
    bool operator!= (const PitchRange& other) const noexcept { return lowest != other.lowest || span != other.span; }
};

/** The lowest note of the gated steps and the span the bar heights divide by. */
template <typename Snapshot>
PitchRange pitchRangeOf (const Snapshot& s)
{
    // The bounds start reversed, so the first gated note replaces both. With no gated step they
    // stay 127 and 0.
    int lo = 127, hi = 0;
    for (int i = 0; i < s.length; ++i)
    {
        if (s.gates[(size_t) i])
        {
            lo = juce::jmin (lo, s.notes[(size_t) i]);
            hi = juce::jmax (hi, s.notes[(size_t) i]);
        }
    }
    // The span is at least 1, so a pattern on a single note (or with no gated step) does not lead
    // to a division by zero.
    return { lo, juce::jmax (hi - lo, 1) };
}
} // namespace

MiniVoiceVisualizer::MiniVoiceVisualizer()
    : accentColour (TarnwickDesign::Colors::streamAccents[0])
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

MiniVoiceVisualizer::~MiniVoiceVisualizer()
{
    stopTimer();
}

void MiniVoiceVisualizer::setVoice (Voice* v, juce::CriticalSection& lock)
{
    voice = v;
    voiceLock = &lock;
    // Taking the snapshot here makes the next `refresh` compare against this voice and not the one
    // before. For a null voice `shown` keeps its old contents, but `hasShown` is false, and
    // `refresh` tests that before it looks at them.
    hasShown = readVoice (shown);
    repaint();
}

void MiniVoiceVisualizer::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
    repaint();
}

// Holds the lock just for the copying, so comparing and drawing do not keep the engine thread
// waiting. Returns false, leaving s untouched, when there is no voice.
bool MiniVoiceVisualizer::readVoice (Snapshot& s) const
{
    if (voice == nullptr || voiceLock == nullptr)
        return false;

    const juce::ScopedLock sl (*voiceLock);

    s.length = voice->sequenceLength;
    s.currentStep = voice->currentStep;
    s.velocity = voice->velocity;

    // Both vectors get exactly n entries whatever the sizes of the voice's own patterns, which
    // lets the other methods index any step below `length`. A negative length gives empty vectors.
    const auto n = juce::jmax (s.length, 0);
    const auto noteCount = (int) voice->sequence.size();
    const auto gateCount = (int) voice->gatePattern.size();
    s.notes.resize ((size_t) n);
    s.gates.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        s.notes[(size_t) i] = i < noteCount ? voice->sequence[(size_t) i] : defaultNote;
        s.gates[(size_t) i] = i < gateCount ? (bool) voice->gatePattern[(size_t) i] : true;
    }

    return true;
}

int MiniVoiceVisualizer::readLength() const
{
    if (voice == nullptr || voiceLock == nullptr)
        return 0;

    // Reads the length alone, which spares each mouse move a copy of the pattern.
    const juce::ScopedLock sl (*voiceLock);
    return voice->sequenceLength;
}

void MiniVoiceVisualizer::setTransportRunning (bool running)
{
    if (running)
    {
        // Starting a running timer again would reset its countdown, so repeated calls leave it
        // alone.
        if (! isTimerRunning())
            startTimer (refreshPeriodMs);
        return;
    }

    refresh();
    stopTimer();
}

void MiniVoiceVisualizer::timerCallback()
{
    refresh();
}

juce::Rectangle<int> MiniVoiceVisualizer::stepArea (int step, int length, float top) const
{
    // The whole width of the step (its bar, the gaps), from a pixel above `top` down.
    const auto stepWidth = (float) getWidth() / (float) length;
    // Rounded outwards to whole pixels, so that no sliver of a bar is missed: at width 100 with 16
    // steps, step 1 spans 6.25 to 12.5 and its area 6 to 13.
    const auto left = (int) std::floor ((float) step * stepWidth);
    const auto right = (int) std::ceil ((float) (step + 1) * stepWidth);
    const auto y = juce::jlimit (0, getHeight(), (int) std::floor (top) - 1);
    return { left, y, right - left, getHeight() - y };
}

// Has to agree with the geometry in `paint`, or a partial repaint would leave part of an old bar
// on screen. With gated notes from 48 to 60, note 54 gives 0.5 * 0.8 + 0.1, so its bar is half the
// height.
float MiniVoiceVisualizer::barTop (const Snapshot& s, int step) const
{
    const auto h = (float) getHeight();
    const auto i = (size_t) step;

    if (! s.gates[i])
        return h - 6.0f; // the stub

    const auto pitches = pitchRangeOf (s);
    return h - (((float) (s.notes[i] - pitches.lowest) / (float) pitches.span) * h * 0.8f + 0.1f * h);
}

// Expects snapshots of the same length and pitch range, which `refresh` has checked by then: in
// another range the same note would have another height.
bool MiniVoiceVisualizer::sameBar (const Snapshot& a, const Snapshot& b, int step) noexcept
{
    const auto i = (size_t) step;

    if (a.gates[i] != b.gates[i])
        return false;

    if (! a.gates[i])
        return true; // a stub looks the same wherever the current step is

    return a.notes[i] == b.notes[i]
           && stepAlpha (step, a.currentStep) == stepAlpha (step, b.currentStep)
           && (step == a.currentStep) == (step == b.currentStep);
}

void MiniVoiceVisualizer::refresh()
{
    Snapshot now;
    const auto hasVoice = readVoice (now);

    if (! hasVoice && ! hasShown)
        return;

    // These changes reach beyond single bars. The read-out is among them because it is drawn in
    // the top left corner, usually away from the bar it describes. The length is compared before
    // anything that relies on both snapshots having the same steps.
    const auto wholeViewChanged = hasVoice != hasShown
                                  || now.length != shown.length
                                  || now.velocity != shown.velocity
                                  || pitchRangeOf (now) != pitchRangeOf (shown)
                                  || (hoveredStep >= 0 && readoutFor (now, hoveredStep) != readoutFor (shown, hoveredStep));

    if (wholeViewChanged)
    {
        repaint();
    }
    else if (now.length > 0 && getWidth() > 0)
    {
        // One area for each run of neighbouring bars that changed.
        for (int first = 0; first < now.length; ++first)
        {
            if (sameBar (now, shown, first))
                continue;

            auto last = first;
            while (last + 1 < now.length && ! sameBar (now, shown, last + 1))
                ++last;

            // Down from the highest of the bars as they were and as they are now.
            auto top = (float) getHeight();
            for (int i = first; i <= last; ++i)
                top = juce::jmin (top, barTop (now, i), barTop (shown, i));

            // The two end areas share one top, so their union covers the bars between them as
            // well. The loop then goes on after the run.
            repaint (stepArea (first, now.length, top).getUnion (stepArea (last, now.length, top)));
            first = last;
        }
    }

    shown = std::move (now);
    hasShown = hasVoice;
}

void MiniVoiceVisualizer::mouseMove (const juce::MouseEvent& e)
{
    const auto n = readLength();

    if (n <= 0 || getWidth() <= 0)
        return;

    const auto stepWidth = (float) getWidth() / (float) n;
    // Truncated to the step that holds the position: at width 100 with 16 steps, x = 30 gives 30 /
    // 6.25 = 4.8, so step 4. A position past the last step leaves the hovered step as it was.
    const auto step = (int) ((float) e.getPosition().x / stepWidth);

    if (step >= 0 && step < n && step != hoveredStep)
    {
        hoveredStep = step;
        repaint();
    }
}

void MiniVoiceVisualizer::mouseExit (const juce::MouseEvent&)
{
    if (hoveredStep != -1)
    {
        hoveredStep = -1;
        repaint();
    }
}

juce::String MiniVoiceVisualizer::noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    if (note < 0 || note > 127)
        return {};

    // Note 61 gives index 1 and octave 61 / 12 - 2 = 3, so "C#3"; the ends of the range are "C-2"
    // and "G8".
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

juce::uint8 MiniVoiceVisualizer::stepAlpha (int step, int currentStep) noexcept
{
    // Widened to 64 bits so that the subtraction cannot overflow. At distance 3 the formula
    // reaches the 0.4 used beyond it, and rounding to a byte makes both 102; `sameBar` counts on
    // such bars comparing equal.
    const auto distance = std::abs ((juce::int64) step - (juce::int64) currentStep);
    const auto opacity = distance == 0   ? 1.0f
                         : distance <= 3 ? 1.0f - 0.2f * (float) distance
                                         : 0.4f;

    if (opacity <= 0.0f)
        return 0;

    if (opacity >= 1.0f)
        return 255;

    return (juce::uint8) juce::roundToInt (opacity * 255.0f);
}

juce::String MiniVoiceVisualizer::readoutFor (const Snapshot& s, int step)
{
    if (step < 0 || step >= s.length)
        return {};

    // The step is counted from 1 for the reader: index 3 of 16 on note 60 reads "C3 (4/16)".
    auto text = noteName (s.notes[(size_t) step])
                + " (" + juce::String (step + 1) + "/" + juce::String (s.length) + ")";

    if (! s.gates[(size_t) step])
        text << " [OFF]";

    return text;
}

juce::String MiniVoiceVisualizer::getReadoutText() const
{
    Snapshot s;
    return readVoice (s) ? readoutFor (s, hoveredStep) : juce::String();
}

void MiniVoiceVisualizer::paint (juce::Graphics& g)
{
    g.fillAll (viewBackground);

    // Reads the voice afresh instead of using `shown`, so a repaint with any other cause, such as
    // hovering, also draws the present state.
    Snapshot s;
    if (! readVoice (s) || s.length <= 0 || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto n = s.length;
    const auto h = (float) getHeight();
    const auto stepWidth = (float) getWidth() / (float) n;
    const auto barWidth = stepWidth - 4.0f;

    const auto pitches = pitchRangeOf (s);
    const auto lo = pitches.lowest;
    const auto range = pitches.span;

    const auto hue = accentColour.getHue();
    const auto saturation = accentColour.getSaturation();
    // Velocity moves the brightness between 0.5 (at 0) and 1 (at 127). It is shared by the gated
    // bars, which is why a new velocity repaints the whole view.
    const auto brightness = 0.5f + 0.5f * ((float) s.velocity / 127.0f);

    // Steps narrower than the 4 pixels of gap between bars have nothing to draw.
    const auto drawable = barWidth > 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto x = (float) i * stepWidth + 2.0f;

        if (! s.gates[(size_t) i])
        {
            if (drawable)
            {
                g.setColour (stubColour);
                g.fillRect (x, h - 6.0f, barWidth, 4.0f);
            }
            continue;
        }

        if (! drawable)
            continue;

        const auto barHeight = ((float) (s.notes[(size_t) i] - lo) / (float) range) * h * 0.8f + 0.1f * h;
        const juce::Rectangle<float> bar (x, h - barHeight, barWidth, barHeight);

        g.setColour (juce::Colour (hue, saturation, brightness, stepAlpha (i, s.currentStep)));
        g.fillRect (bar);

        // The current step keeps its stronger outline even while the mouse is over it.
        if (i == s.currentStep)
        {
            g.setColour (currentOutline);
            g.drawRect (bar, 1.5f);
        }
        else if (i == hoveredStep)
        {
            g.setColour (hoverOutline);
            g.drawRect (bar, 1.0f);
        }
    }

    // Drawn last, so that it lies over the bars.
    const auto readout = readoutFor (s, hoveredStep);
    if (readout.isEmpty())
        return;

    const juce::Font font (11.0f, juce::Font::plain);
    const juce::Rectangle<float> box (4.0f, 4.0f, (float) (font.getStringWidth (readout) + 16), 18.0f);

    g.setColour (readoutBackground);
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (readout, box, juce::Justification::centred, true);
}
