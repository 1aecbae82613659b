/*
 * Builds one row of the voice editor and keeps its controls and one voice in step. The constructor
 * fills the controls from the voice and attaches handlers that turn a user's change into an edit
 * of it. Changes made elsewhere come back through followVoice, which sets the controls without
 * raising those edits again. The voice is shared with the engine, so it is copied under the lock
 * before the controls are set from it. The device menu has a cycle of its own: refreshDeviceList
 * compares, rebuilds if needed, and lets deviceChanged bring the voice in line. The layout derives
 * its sizes from a single scale factor taken from the row's width.
 */
#include "VoiceRowComponent.h"

#include "VoiceEdits.h"

#include "ui/kit/Colors.h"

namespace
{
const juce::Colour rowFill { 0xff2c2c2cu };
const juce::Colour rowOutline { 0xb24a4a4au };
const juce::Colour captionColour { 0xffaaaaaau };
const juce::Colour sliderTrack { 0xff2c2c2cu };

const juce::String noDeviceText ("No Device");
// Ids start at 1 because a ComboBox reports 0 when nothing is selected. Device i of the manager's
// list has the id firstDeviceId + i, so device 2 has id 4.
constexpr int noDeviceId = 1;
constexpr int firstDeviceId = 2;
constexpr int missingDeviceId = 10000; // the voice's device while it is not listed

/** The velocity a tile value 0..1 stands for, 1..127; computed in single precision. */
int velocityFromTile (float value) noexcept
{
    // The cast cuts the fraction off: 0 gives 1, 0.5 gives 63 + 1 = 64 and 1 gives 127. The result
    // stays in 1..127 only for a value within 0..1, the range setupTile gives the tile.
    return (int) (value * 126.0f) + 1;
}
} // namespace

// The lock covers the lookup only. The pointer is used after it is released and refers to an
// element of the engine's list, so it has to be fetched again once that list changes. An index
// outside the list gives null.
Voice* VoiceRowComponent::voiceOf (SequencerEngine& e, int index)
{
    const juce::ScopedLock sl (e.engineLock);
    return juce::isPositiveAndBelow (index, (int) e.voices.size()) ? &e.voices[(size_t) index] : nullptr;
}

VoiceRowComponent::VoiceRowComponent (int index, SequencerEngine& e, MIDIOutputManager& manager)
    : VoiceRowComponent (index, voiceOf (e, index), manager, e.engineLock)
{
    // Set only after the delegated constructor has built the whole row, so the setup code there
    // must not rely on the engine pointer.
    engine = &e;
}

VoiceRowComponent::VoiceRowComponent (int index, Voice* v, MIDIOutputManager& manager, juce::CriticalSection& lock)
    : voiceIndex (index)
    , voice (v)
    , outputManager (manager)
    , voiceLock (lock)
    , accentColour (TarnwickDesign::Colors::streamAccents[(size_t) (((index % 16) + 16) % 16)])
{
    // Voices are counted from 0 in the code and from 1 on screen.
    voiceLabel.setText ("voice " + juce::String (voiceIndex + 1), juce::dontSendNotification);
    voiceLabel.setJustificationType (juce::Justification::centredLeft);
    juce::Font numberFont (22.0f, juce::Font::plain);
    numberFont.setExtraKerningFactor (0.05f);
    voiceLabel.setFont (numberFont);
    voiceLabel.setColour (juce::Label::textColourId, accentColour);
    addAndMakeVisible (voiceLabel);

    // The voice stores the item's position and the menu uses position + 1, since 0 means no
    // selection. "1/4" is stored as 2 and has the id 3. The order of the texts therefore defines
    // the stored numbers.
    setupMenu (divisionMenu, { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }, read (&Voice::division) + 1, [this] (int id)
               { write (&Voice::division, id - 1); });

    // Stored as 0 (Major) to 15 (Chromatic). An item inserted anywhere but at the end would change
    // the scale that existing numbers select.
    setupMenu (scaleMenu,
               { "Major", "Minor", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian", "Pent Maj", "Pent Min", "Blues", "Harm Min", "Mel Min", "Diminished", "Whole Tone", "Chromatic" },
               read (&Voice::scale) + 1,
               [this] (int id)
               { write (&Voice::scale, id - 1); });

    setupMenu (rootMenu, { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, read (&Voice::rootNote) + 1, [this] (int id)
               { write (&Voice::rootNote, id - 1); });

    divisionMenu.setTooltip ("How long each step lasts: from a whole note (1/1) to a 32nd (1/32)");
    scaleMenu.setTooltip ("The scale the notes are drawn from");
    rootMenu.setTooltip ("The note the scale starts on");

    setupSlider (lengthSlider, 4.0, 32.0, read (&Voice::sequenceLength), 40, 22);
    lengthSlider.onValueChange = [this]
    {
        // The slider moves in whole steps, set in setupSlider, so the cast loses nothing.
        const auto n = (int) lengthSlider.getValue();
        write (&Voice::sequenceLength, n);
    };
    setupCaption (lengthLabel, "pattern length", juce::Justification::centredLeft);
    lengthSlider.setTooltip ("How many steps the pattern plays before it repeats (4 to 32)");

    setupTile (lockControl, &Voice::lock);
    setupCaption (lockLabel, "lock", juce::Justification::centred);
    lockControl.setTooltip ("How often a step is kept as it is each pass; the others get a new note");

    setupTile (mutationControl, &Voice::mutation);
    setupCaption (mutationLabel, "mutation", juce::Justification::centred);
    mutationControl.setTooltip ("How often a kept step moves up or down by a semitone or two");

    setupTile (gateControl, &Voice::gateProbability);
    setupCaption (gateLabel, "gate", juce::Justification::centred);
    gateControl.setTooltip ("How often a new step plays a note rather than resting");

    setupTile (humanizeControl, &Voice::humanize);
    setupCaption (humanizeLabel, "humanize", juce::Justification::centred);
    humanizeControl.setTooltip ("How far the notes stray from the beat and from the velocity, as a player's would");

    // Set ahead of setupTile, which already updates the value label, so the function is in place
    // for the first text.
    velocityControl.textFromValue = [] (float value)
    { return juce::String (velocityFromTile (value)); };
    velocityControl.wheelStep = 1.0f / 126.0f; // one velocity step a notch
    // The tile works in 0..1 and the voice in 1..127, so this one cannot use the overload that
    // binds a field directly. Velocity 100 is shown at 99 / 126, about 0.786, and the handler
    // converts back.
    setupTile (velocityControl, (float) (read (&Voice::velocity) - 1) / 126.0f, [this] (float value)
               {
                   const auto velocity = velocityFromTile (value);
                   write (&Voice::velocity, velocity); });
    setupCaption (velocityLabel, "velocity", juce::Justification::centred);
    velocityControl.setTooltip ("How hard the notes are played, 1 (softest) to 127 (hardest)");

    setupSlider (octMinSlider, 0.0, 8.0, read (&Voice::octaveMin), 25, 20);
    // Goes through setOctaveMin instead of a plain write, because raising the lowest octave may
    // have to move the highest one too.
    octMinSlider.onValueChange = [this]
    { setOctaveMin ((int) octMinSlider.getValue()); };
    setupCaption (octMinLabel, "oct min", juce::Justification::centredLeft);
    octMinSlider.setTooltip ("The lowest octave the notes are drawn from");

    setupSlider (octMaxSlider, 0.0, 8.0, read (&Voice::octaveMax), 25, 20);
    octMaxSlider.onValueChange = [this]
    { setOctaveMax ((int) octMaxSlider.getValue()); };
    setupCaption (octMaxLabel, "oct max", juce::Justification::centredLeft);
    octMaxSlider.setTooltip ("The highest octave the notes are drawn from");

    refreshDeviceList(); // no selection yet, so this queues no notification
    deviceMenu.onChange = [this]
    { deviceChanged (deviceMenu.getSelectedId()); };
    deviceMenu.setTooltip ("The MIDI output this voice plays on");
    addAndMakeVisible (deviceMenu);

    // The ids are the channel numbers themselves, 1 to 16, so they are stored and selected without
    // an offset.
    for (int channel = 1; channel <= 16; ++channel)
        channelMenu.addItem ("Ch" + juce::String (channel), channel);
    channelMenu.setSelectedId (read (&Voice::midiChannel), juce::dontSendNotification);
    channelMenu.onChange = [this]
    { channelChanged (channelMenu.getSelectedId()); };
    channelMenu.setTooltip ("The MIDI channel this voice plays on");
    addAndMakeVisible (channelMenu);

    visualizer.setVoice (voice, voiceLock);
    visualizer.setAccentColour (accentColour);
    addAndMakeVisible (visualizer);

    setupToggle (muteButton, "Mute this voice", &Voice::isMuted);
    setupToggle (soloButton, "Solo this voice", &Voice::isSolo);

    trashButton.setTooltip ("Remove voice");
    trashButton.onClick = [this]
    {
        // The last action of the click: the list may rebuild its rows afterwards.
        if (onRemove != nullptr)
            onRemove (voiceIndex);
    };
    addAndMakeVisible (trashButton);

    // A click on the row itself takes the focus away from its slider or tile, which
    // then no longer takes the wheel.
    setWantsKeyboardFocus (true);
}

//==============================================================================
void VoiceRowComponent::followVoice()
{
    Voice v;
    {
        // Held just for the copy. The controls are set from the copy afterwards, so the engine
        // does not wait for the user interface.
        const juce::ScopedLock sl (voiceLock);
        VoiceEdits::copySettings (*voice, v);
    }

    // Sent without notification, here and below: otherwise the handlers would write the values
    // back as new edits.
    divisionMenu.setSelectedId (v.division + 1, juce::dontSendNotification);
    scaleMenu.setSelectedId (v.scale + 1, juce::dontSendNotification);
    rootMenu.setSelectedId (v.rootNote + 1, juce::dontSendNotification);
    lengthSlider.setValue (v.sequenceLength, juce::dontSendNotification);
    lockControl.setValue (v.lock);
    mutationControl.setValue (v.mutation);
    gateControl.setValue (v.gateProbability);
    humanizeControl.setValue (v.humanize);
    velocityControl.setValue ((float) (v.velocity - 1) / 126.0f);
    octMinSlider.setValue (v.octaveMin, juce::dontSendNotification);
    octMaxSlider.setValue (v.octaveMax, juce::dontSendNotification);
    channelMenu.setSelectedId (v.midiChannel, juce::dontSendNotification);
    muteButton.setToggleState (v.isMuted, juce::dontSendNotification);
    soloButton.setToggleState (v.isSolo, juce::dontSendNotification);
    // Reads the device's identifier and name from the voice itself, under the lock, so neither is
    // taken from the copy above. A rebuilt menu may call deviceChanged later.
    refreshDeviceList();
    visualizer.refresh();
}

void VoiceRowComponent::setDeviceMenuShown (bool shouldShow)
{
    if (deviceMenuShown == shouldShow)
        return;

    deviceMenuShown = shouldShow;
    deviceMenu.setVisible (shouldShow);
    // Hiding the menu does not move its neighbours. The new layout lets the channel menu take the
    // free place at the left of the column, or gives it back.
    resized();
}

void VoiceRowComponent::setupMenu (TarnwickDesign::CompactMenu& menu,
                                   const juce::StringArray& items,
                                   int selectedId,
                                   std::function<void (int)> onSelect)
{
    for (int i = 0; i < items.size(); ++i)
        menu.addItem (items[i], i + 1);

    menu.setSelectedId (selectedId, juce::dontSendNotification);
    // The captured reference cannot outlast the menu, because the handler is stored in the menu
    // itself.
    menu.onChange = [&menu, onSelect = std::move (onSelect)]
    { onSelect (menu.getSelectedId()); };
    addAndMakeVisible (menu);
}

void VoiceRowComponent::setupSlider (TarnwickDesign::FlatSlider& slider, double minimum, double maximum, double value, int boxWidth, int boxHeight)
{
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, boxWidth, boxHeight);
    // The range comes before the value: a slider holds its value within its range, which starts as
    // 0 to 10, so a pattern length of 16 set first would be cut to 10.
    slider.setRange (minimum, maximum, 1.0);
    slider.setValue (value, juce::dontSendNotification);
    slider.setColour (juce::Slider::trackColourId, sliderTrack);
    slider.setColour (juce::Slider::thumbColourId, accentColour);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    slider.ensureVisibleTrack (rowFill); // the track colour is the row's own fill
    slider.setFineDragPerPixel (0.1);    // Shift-drag: a step every 10 pixels
    addAndMakeVisible (slider);
}

void VoiceRowComponent::setupTile (TarnwickDesign::ScaleControl& tile, float value, std::function<void (float)> onChange)
{
    tile.setRange (0.0f, 1.0f);
    tile.setValue (value);
    tile.setAccentColour (accentColour);
    tile.updateValueLabel();
    // Attached after the starting value is set, so setting it cannot reach the voice as an edit.
    tile.onValueChange = std::move (onChange);
    addAndMakeVisible (tile);
}

// For fields that already hold 0..1 and need no conversion between the tile and the voice.
void VoiceRowComponent::setupTile (TarnwickDesign::ScaleControl& tile, float Voice::*field)
{
    setupTile (tile, read (field), [this, field] (float value)
               { write (field, value); });
}

void VoiceRowComponent::setupToggle (juce::Button& button, const juce::String& tooltip, bool Voice::*flag)
{
    button.setClickingTogglesState (true);
    button.setTooltip (tooltip);

    button.setToggleState (read (flag), juce::dontSendNotification);

    button.onClick = [this, &button, flag]
    {
        // A click has already flipped the button when this runs, so the state read here is the new
        // one.
        const auto on = button.getToggleState();
        write (flag, on);
    };
    addAndMakeVisible (button);
}

void VoiceRowComponent::setupCaption (juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (13.0f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, captionColour);
    label.setJustificationType (justification);
    addAndMakeVisible (label);
}

//==============================================================================
void VoiceRowComponent::setOctaveMin (int octave)
{
    bool raiseMax = false;
    // Both ends change inside one edit, so the lowest octave does not pass the highest in between.
    // With a range of 3 to 5, a new minimum of 6 gives 6 to 6.
    withVoice ([&] (Voice& x)
               {
                   x.octaveMin = octave;
                   raiseMax = x.octaveMax < octave;
                   if (raiseMax)
                       x.octaveMax = octave; });

    // The other slider follows silently. With a notification its own handler would make a second
    // edit out of the same gesture.
    if (raiseMax)
        octMaxSlider.setValue (octave, juce::dontSendNotification);
}

void VoiceRowComponent::setOctaveMax (int octave)
{
    bool lowerMin = false;
    // The mirror of setOctaveMin: with a range of 4 to 6, a new maximum of 2 pulls the minimum
    // down and gives 2 to 2.
    withVoice ([&] (Voice& x)
               {
                   x.octaveMax = octave;
                   lowerMin = octave < x.octaveMin;
                   if (lowerMin)
                       x.octaveMin = octave; });

    if (lowerMin)
        octMinSlider.setValue (octave, juce::dontSendNotification);
}

// Sets the whole route at once. A caller that changes only the device or only the channel passes
// the voice's present value for the rest.
void VoiceRowComponent::rerouteUnlocked (const juce::String& deviceID, const juce::String& deviceName, int channel)
{
    // Run inside an edit: the engine's rule ends the voice's note where it went out.
    auto& v = *voice;
    v.midiDeviceID = deviceID;
    v.midiDeviceName = deviceName;
    v.midiChannel = channel;
}

// Runs for a choice by the user and also for the notification that refreshDeviceList queues when
// it rebuilds the menu, so it must do no harm when called with the device the voice already has.
void VoiceRowComponent::deviceChanged (int selectedId)
{
    if (selectedId == missingDeviceId || selectedId == 0)
        return; // the voice's own device, absent for now: nothing changes

    if (selectedId == noDeviceId)
    {
        // Without an identifier wantedDeviceSelection picks the "No Device" item. The channel is
        // kept for the next device.
        withVoice ([this] (Voice& x)
                   { rerouteUnlocked ({}, {}, x.midiChannel); });
        return;
    }

    // The device list is read before engineLock is taken: engineLock may be held
    // while calling the manager, never the other way round.
    const auto info = outputManager.getDeviceInfo (selectedId - firstDeviceId);
    // Both identifier and name are stored: the name finds the device again later, and the
    // identifier shows whether the voice still has to adopt the listed one.
    withVoice ([this, &info] (Voice& x)
               { rerouteUnlocked (info.identifier, info.name, x.midiChannel); });

    // Open it now, so the port is ready before the engine's next event for the voice.
    outputManager.openDevice (info.identifier, info.name);
}

void VoiceRowComponent::channelChanged (int channel)
{
    withVoice ([this, channel] (Voice& x)
               { rerouteUnlocked (x.midiDeviceID, x.midiDeviceName, channel); });
}

//==============================================================================
void VoiceRowComponent::refreshDeviceList()
{
    const auto names = outputManager.getDeviceNames();
    // Decided before the menu is touched, so the same answer serves the comparison, the rebuild
    // and the selection.
    const auto wanted = wantedDeviceSelection (names);

    // Called every two seconds: a menu that already shows the list and the voice's
    // device is left alone, so a window at rest does not repaint for it.
    if (deviceMenuShows (names, wanted))
        return;

    // With a selection, clearing queues one asynchronous change notification: the
    // device handler then runs once with whatever is selected below.
    deviceMenu.clear();
    // This item is at position 0, device i at position i + 1 and a missing device at the very end.
    // deviceMenuShows checks for exactly this order, so the two must change together.
    deviceMenu.addItem (noDeviceText, noDeviceId);

    for (int i = 0; i < names.size(); ++i)
        deviceMenu.addItem (names[i], firstDeviceId + i);

    if (wanted.id == missingDeviceId)
        deviceMenu.addItem (wanted.missingText, missingDeviceId);

    // Silent, since the notification queued by clearing is still to come and will report this
    // selection.
    deviceMenu.setSelectedId (wanted.id, juce::dontSendNotification);
}

// Gives the id to select, the text for a missing device, and whether the voice already agrees with
// that choice. Say a voice keeps "Synth" with identifier A, and "Synth" is listed second with
// identifier B: the result is id 3 and false, the menu is rebuilt, and deviceChanged stores B.
VoiceRowComponent::DeviceSelection VoiceRowComponent::wantedDeviceSelection (const juce::StringArray& names) const
{
    juce::String deviceID, deviceName;
    {
        // The strings are copied under the lock and the manager is asked after it is released.
        const juce::ScopedLock sl (voiceLock);
        deviceID = voice->midiDeviceID;
        deviceName = voice->midiDeviceName;
    }

    if (deviceID.isEmpty())
        return { noDeviceId, {}, true };

    // Found by name first: the identifier of the same device may differ between
    // computers, and the device handler then adopts the listed one's.
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == deviceName)
            return { firstDeviceId + i, {}, outputManager.getDeviceInfo (i).identifier == deviceID };

    // By identifier only for a voice that kept no name: an identifier listed under
    // another name is another device, which took the freed number.
    for (int i = 0; deviceName.isEmpty() && i < outputManager.getNumDevices(); ++i)
    {
        // Reached only by a voice without a name. A match still counts as not agreeing, so that
        // deviceChanged runs and stores the name.
        const auto info = outputManager.getDeviceInfo (i);
        if (info.identifier == deviceID)
            return { firstDeviceId + i, {}, false };
    }

    // Not listed now (unplugged, switched off, on another computer, or its number
    // taken by another device): the voice keeps it, sends nothing to it meanwhile
    // and plays on it again once it is back.
    return { missingDeviceId, (deviceName.isNotEmpty() ? deviceName : deviceID) + " (missing)", true };
}

bool VoiceRowComponent::deviceMenuShows (const juce::StringArray& names, const DeviceSelection& wanted) const
{
    // A voice still to adopt the listed device's identifier or name goes through the
    // rebuild, whose change notification brings it in line.
    if (! wanted.voiceMatchesIt || deviceMenu.getSelectedId() != wanted.id)
        return false;

    // Three listed devices make four items with "No Device", and five when the voice's own device
    // is missing.
    const auto items = names.size() + (wanted.id == missingDeviceId ? 2 : 1);
    if (deviceMenu.getNumItems() != items
        || deviceMenu.getItemId (0) != noDeviceId || deviceMenu.getItemText (0) != noDeviceText)
        return false;

    for (int i = 0; i < names.size(); ++i)
        if (deviceMenu.getItemId (i + 1) != firstDeviceId + i || deviceMenu.getItemText (i + 1) != names[i])
            return false;

    // A missing device's item is the last one. Its text is compared as well, because the voice may
    // now be missing a different device under the same id.
    return wanted.id != missingDeviceId || deviceMenu.getItemText (items - 1) == wanted.missingText;
}

//==============================================================================
void VoiceRowComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // A repaint inside the rounded edge (a pattern view's moving bars) needs neither
    // the rounded shape nor the outline: the fill covers every pixel there.
    if (getLocalBounds().reduced (6).contains (g.getClipBounds()))
    {
        // The inset of 6 pixels clears both the corner radius of 4 and the outline of 1.
        g.setColour (rowFill);
        g.fillRect (g.getClipBounds());
    }
    else
    {
        g.setColour (rowFill);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

        g.setColour (rowOutline);
        // Half a pixel inwards, the line covers whole pixels and stays sharp. The limits keep the
        // size from going negative in a row that has no size yet.
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f, 1.0f);
    }

    // Drawn in both cases, since a partial repaint may have filled over a piece of a separator.
    g.setColour (rowOutline);

    // Each separator lies in the middle of the gap after the column it closes.
    for (auto x : separatorX)
        g.drawVerticalLine (x, 16.0f, h - 16.0f);
}

//==============================================================================
namespace
{
// The fixed part of a row (margins, columns, gaps, the buttons) at full width and at
// its narrowest; the pattern view takes the rest.
constexpr int fullFixedWidth = 1180;
// The sum of the narrowest values in resized: margins 32, columns 84 + 214 + 276 + 184, five gaps
// of 10, the button block 104, and 4 at the right of the pattern view. A change to one of them
// there belongs here too.
constexpr int narrowFixedWidth = 948;
} // namespace

float VoiceRowComponent::columnScaleFor (int rowWidth) noexcept
{
    // The columns give way before the pattern view does. At its roomy width plus 1180 the result
    // is 1, at plus 1064 it is 0.5, and at plus 948 or less it is 0; from there on only the
    // pattern view shrinks.
    return juce::jlimit (0.0f, 1.0f, (float) (rowWidth - visualizerRoomyWidth - narrowFixedWidth) / (float) (fullFixedWidth - narrowFixedWidth));
}

void VoiceRowComponent::fitVoiceLabelFont()
{
    // Every row at the same size, that of the longest name, whole within the label.
    constexpr float fullHeight = 22.0f;
    // Measured from the full height each time and not from the present font, so the name grows
    // again when the row widens.
    auto font = voiceLabel.getFont().withHeight (fullHeight);
    const auto longest = font.getStringWidthFloat ("voice " + juce::String (SequencerEngine::maxVoices));
    const auto room = (float) (voiceLabel.getWidth() - voiceLabel.getBorderSize().getLeftAndRight() - 2);
    // Text width grows in proportion to height: a name 100 pixels wide at 22 with room for 80 gets
    // 17.6. Below 12 it is not reduced further.
    const auto height = juce::jlimit (12.0f, fullHeight, fullHeight * room / juce::jmax (1.0f, longest));

    if (voiceLabel.getFont().getHeight() != height)
        voiceLabel.setFont (font.withHeight (height));
}

void VoiceRowComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto t = columnScaleFor (width);

    // A size between its full value (t = 1, the layout of a wide window) and its
    // narrowest usable value (t = 0).
    const auto s = [t] (int full, int narrowest)
    { return narrowest + juce::roundToInt ((float) (full - narrowest) * t); };

    // With t = 0.5 this is 10 + 3 = 13.
    const auto gap = s (16, 10); // between two columns; its middle holds their separator

    // Each column is cut from the left of what remains, so the order of the cuts below is the
    // order on screen. A row smaller than its margins gives an empty area, not a negative one.
    juce::Rectangle<int> r (16, 16, juce::jmax (width - 32, 0), juce::jmax (height - 32, 0));
    const auto h = r.getHeight();

    auto a = r.removeFromLeft (s (labelColumnWidth, 84));
    voiceLabel.setBounds (a.removeFromTop (30));
    fitVoiceLabelFont();
    // Cutting from the top leaves a column's right edge where it was, so it can still be read
    // here. paint draws the lines at these positions.
    separatorX[0] = a.getRight() + gap / 2;
    r.removeFromLeft (gap);

    a = r.removeFromLeft (s (patternColumnWidth, 214));
    separatorX[1] = a.getRight() + gap / 2;
    {
        auto row = a.removeFromTop (24);
        divisionMenu.setBounds (row.removeFromLeft (s (75, 66)));
        row.removeFromLeft (s (8, 6));
        scaleMenu.setBounds (row.removeFromLeft (s (140, 130)));

        a.removeFromTop (8);
        rootMenu.setBounds (a.removeFromTop (24).removeFromLeft (s (60, 56)));

        a.removeFromTop (8);
        const auto lengthWidth = s (220, 210);
        lengthSlider.setBounds (a.removeFromTop (26).removeFromLeft (lengthWidth));

        a.removeFromTop (4);
        lengthLabel.setBounds (a.removeFromTop (18).removeFromLeft (lengthWidth));
    }
    r.removeFromLeft (gap);

    // The narrowest value holds five tiles of 52 and four gaps of 4, which makes 276.
    a = r.removeFromLeft (s (controlsColumnWidth, 276));
    separatorX[2] = a.getRight() + gap / 2;
    {
        auto tiles = a.removeFromTop (60);
        a.removeFromTop (4);
        const auto captions = a.removeFromTop (20);

        const std::pair<juce::Component*, juce::Component*> tileColumns[] = {
            { &lockControl, &lockLabel }, { &mutationControl, &mutationLabel }, { &gateControl, &gateLabel }, { &humanizeControl, &humanizeLabel }, { &velocityControl, &velocityLabel }
        };

        for (auto& [tile, caption] : tileColumns)
        {
            if (tile != &lockControl)
                tiles.removeFromLeft (s (8, 4));

            const auto bounds = tiles.removeFromLeft (s (60, 52));
            tile->setBounds (bounds);
            // Takes its left edge and width from the tile, so the centred caption stays under it
            // at every scale.
            caption->setBounds (bounds.getX(), captions.getY(), bounds.getWidth(), captions.getHeight());
        }
    }
    r.removeFromLeft (gap);

    // The narrowest value is set by the two octave sliders: 90 + 4 + 90 = 184.
    a = r.removeFromLeft (s (deviceColumnWidth, 184));
    separatorX[3] = a.getRight() + gap / 2;
    {
        auto row = a.removeFromTop (24);
        if (deviceMenuShown)
        {
            deviceMenu.setBounds (row.removeFromLeft (s (130, 106)));
            row.removeFromLeft (4);
        }
        channelMenu.setBounds (row.removeFromLeft (s (75, 62)));

        a.removeFromTop (8);
        row = a.removeFromTop (24);
        const auto octaveWidth = s (100, 90);
        const auto minBounds = row.removeFromLeft (octaveWidth);
        row.removeFromLeft (4);
        const auto maxBounds = row.removeFromLeft (octaveWidth);
        octMinSlider.setBounds (minBounds);
        octMaxSlider.setBounds (maxBounds);

        a.removeFromTop (4);
        const auto captions = a.removeFromTop (18);
        octMinLabel.setBounds (minBounds.getX(), captions.getY(), minBounds.getWidth(), captions.getHeight());
        octMaxLabel.setBounds (maxBounds.getX(), captions.getY(), maxBounds.getWidth(), captions.getHeight());
    }
    r.removeFromLeft (gap);

    const auto buttonsGap = s (16, 10);
    // Cut from the right before the pattern view gets the rest, so the buttons keep their place at
    // the row's end. The last term stays empty to the right of the trash button.
    auto b = r.removeFromRight (s (buttonsWidth, 64) + buttonsGap + 22 + s (16, 8));
    {
        auto group = b.removeFromLeft (s (buttonsWidth, 64));
        const auto toggleHeight = juce::jmin (h, 24);
        const auto muteBounds = group.removeFromLeft (30);
        group.removeFromLeft (4);
        const auto soloBounds = group.removeFromLeft (30);
        muteButton.setBounds (muteBounds.getX(), 16, muteBounds.getWidth(), toggleHeight);
        soloButton.setBounds (soloBounds.getX(), 16, soloBounds.getWidth(), toggleHeight);

        b.removeFromLeft (buttonsGap);
        const auto trashBounds = b.removeFromLeft (22);
        trashButton.setBounds (trashBounds.getX(), 16, trashBounds.getWidth(), juce::jmin (h, 22));
    }

    r.removeFromLeft (gap);
    r.removeFromRight (4);
    // Starts at 24 and ends 16 above the bottom edge: in a row 160 high it runs from 24 to 144.
    visualizer.setBounds (r.getX(), 24, r.getWidth(), juce::jmax (height - 40, 0));
}
