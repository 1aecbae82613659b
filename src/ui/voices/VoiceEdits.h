#pragma once

#include "engine/Voice.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class VoiceListComponent;

/**
    The undoable changes of the voice list: an edit of one voice's settings, an
    added voice and a removed one. Each applies itself through the engine and
    rebuilds the list's rows, so they show the voices as they are afterwards. A step
    may outlive its list (an undo history kept while an editor closes): it then
    changes the engine alone.

    Message thread, like the list.
*/
namespace VoiceEdits
{
/** Copies what the user sets on a voice (everything but its pattern and its
    runtime state) from one voice to another.
*/
void copySettings (const Voice& from, Voice& to);

/** The names of the settings that differ, joined by spaces; empty when none does. */
juce::String changedSettings (const Voice& a, const Voice& b);

/** A change of one voice's settings. The row has already made it when this is
    recorded, so the first perform changes nothing.
*/
juce::UndoableAction* settingsEdit (VoiceListComponent& list, int index, const Voice& before, const Voice& after);

/** The lowest MIDI channel (1 to 16) that none of `voices` plays on; 1 when all
    16 are taken.
*/
int lowestFreeChannel (const std::vector<Voice>& voices);

/** Adds a default voice at the end, on the lowest free channel where the list says
    so (VoiceListComponent::setAddedVoicesTakeAFreeChannel); redone, it brings back
    the very voice undone.
*/
juce::UndoableAction* addVoice (VoiceListComponent& list);

/** Removes voice `index`; undone, it comes back in its place with its settings and
    pattern. Refused (performs nothing) for the last voice.
*/
juce::UndoableAction* removeVoice (VoiceListComponent& list, int index);
} // namespace VoiceEdits
