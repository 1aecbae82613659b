#pragma once

#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/MidiService.h"

#include <juce_data_structures/juce_data_structures.h>

/**
    The running set as a document, apart from any window: the output manager over
    the given MIDI service, the engine that plays the voices, undo and redo of the
    user's edits, the set's file, whether it has unsaved changes, and Load and Save.

    The window's main component and the plugin's processor each own one. What to do
    with a result (a box, a note, a line in the editor) is the front end's: the
    session hands back what happened, in the words the user reads.

    Message thread, except where a member of the engine says otherwise. The MIDI
    service must outlive the session.
*/
class PelmoraSession
{
public:
    explicit PelmoraSession (MidiService& midiService);

    /** Clears the undo history, then stops the engine. */
    ~PelmoraSession();

    /** Told on the message thread, at once, what the session changed by itself (an
        undo, a redo, a load) so that a front end can show it.
    */
    struct Listener
    {
        virtual ~Listener() = default;

        /** The whole set was replaced (a load, its undo or redo, a restored state):
            every voice is another object now, so anything that holds one goes.
        */
        virtual void setReplaced() {}

        /** Undo or redo set the tempo or the sync offset. */
        virtual void tempoApplied (float) {}
        virtual void syncOffsetApplied (float) {}

        /** After every edit, undo, redo, save and load: the file, and whether the set
            has unsaved changes, may differ.
        */
        virtual void documentChanged() {}
    };

    void addListener (Listener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (Listener* listener) { listeners.removeFirstMatchingValue (listener); }

    //==============================================================================
    /** Records one user edit for undo and applies it. Steps of one gesture (a drag, a
        held key, a turned wheel) with the same non-empty gesture key form one undo step.
    */
    void performEdit (juce::UndoableAction* action, const juce::String& gesture);

    void undo();
    void redo();

    /** Undo steps for a change the user made: the tempo or sync offset about to be
        applied (the engine still holds the old one), a loaded set (before it is
        applied; it then counts as saved).
    */
    void recordTempoChange (float bpm);
    void recordSyncOffsetChange (float ms);
    void recordLoad (const juce::var& document, const juce::File& file);

    /** Replaces the whole set as Load does: playback goes on with it if it ran. */
    void applySet (const juce::var& document);

    /** The tempo and the sync offset as an undo step sets them (no new undo step). */
    void applyTempo (float bpm);
    void applySyncOffset (float ms);

    //==============================================================================
    /** True when the set differs from what was last saved or loaded: in tempo, sync
        offset, voices or any voice setting (not in the patterns, which change by
        themselves while playing).
    */
    bool hasUnsavedChanges() const;

    /** What is there now counts as saved (a new set, a written file). */
    void markSaved();

    /** What a Save or a Load came to: on failure the title and text of the message
        to show; on success the few words that say what was done ("Saved "x.json"").
    */
    struct FileOutcome
    {
        bool succeeded = false;
        juce::String title, text;
    };

    /** Writes the set to the file (ConfigurationFile: whole or not at all); it is
        then the set's file and the set counts as saved.
    */
    FileOutcome saveSet (const juce::File& file);

    /** Reads a set file and applies it as a load that can be undone; on failure
        nothing changes.
    */
    FileOutcome loadSet (const juce::File& file);

    /** What loadSet does, with the reader's own result: a failed one when the file
        is no set (ConfigurationFile::read), and then nothing changed.
    */
    juce::Result readSetFile (const juce::File& file);

    /** The file Save writes for a chosen file: an existing file keeps its name; a new
        name without the ".json" extension is cut at its last dot and gets it.
    */
    static juce::File configurationFileFor (const juce::File& chosen);

    /** The question before replacing a file that the naming rule's renaming lands
        on: empty when the chosen file is written as it is or the new name is free.
    */
    static juce::String replaceQuestionFor (const juce::File& chosen);

    /** Where a Save or Load dialog opens when nothing better is known: the documents
        folder where it exists, else home (a dialog opened on a folder that is not
        there would offer the folder's name as the file's).
    */
    static juce::File documentsFolder();

    //==============================================================================
    /** The set as its file holds it (ConfigurationFile::toText), for a host's project. */
    juce::String getStateText() const;

    /** The same set as the document getStateText writes, for a front end that keeps
        more of its own beside it before writing it.
    */
    juce::var getStateDocument() const;

    /** Reads a set saved by getStateText (or a set file's bytes) through the strict
        reader and applies it as a set of no file that counts as saved, clearing the
        undo history (its steps were made on another set); anything
        that is not such a set changes nothing. Returns whether it was taken.
    */
    bool restoreState (const void* data, size_t sizeInBytes);

    /** As restoreState, from a document the strict reader has already read
        (ConfigurationFile::parse).
    */
    bool restoreState (const juce::var& document);

    //==============================================================================
    MIDIOutputManager midiOutputManager;
    SequencerEngine sequencerEngine;
    juce::UndoManager undoManager;

    /** The file the set was last saved to or loaded from; empty for a new set. */
    juce::File currentFile;

private:
    /** The set without its patterns, as JSON text: what "unsaved" compares. */
    juce::String fingerprint() const;
    void tellDocumentChanged();

    /** Calls f for each listener; one may remove itself (or another) meanwhile. */
    template <typename Function>
    void callListeners (Function&& f)
    {
        for (int i = listeners.size(); --i >= 0;)
            if (i < listeners.size())
                f (*listeners.getUnchecked (i));
    }

    juce::Array<Listener*> listeners;
    juce::String savedFingerprint;
    juce::String lastGesture;
    juce::uint32 lastEditTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmoraSession)
};
