#include "PelmoraSession.h"

#include "ValueEdit.h"
#include "engine/ConfigurationFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** A load: the whole set before and after, with the file each came from. */
struct ReplaceSet : public juce::UndoableAction
{
    ReplaceSet (PelmoraSession& s, juce::var b, juce::File fb, juce::var a, juce::File fa)
        : session (s), before (std::move (b)), after (std::move (a)), fileBefore (std::move (fb)), fileAfter (std::move (fa))
    {
    }

    bool perform() override
    {
        session.applySet (after);
        session.currentFile = fileAfter;
        return true;
    }

    bool undo() override
    {
        session.applySet (before);
        session.currentFile = fileBefore;
        return true;
    }

    int getSizeInUnits() override { return 1000; }

    PelmoraSession& session;
    const juce::var before, after;
    const juce::File fileBefore, fileAfter;
};

// Steps of one control closer together than this are one gesture (a held key,
// a turned wheel), as are all steps while a mouse button is down (a drag).
constexpr juce::uint32 gestureGapMs = 700;

juce::String quoted (const juce::File& file)
{
    return "\"" + file.getFileName() + "\"";
}
} // namespace

PelmoraSession::PelmoraSession (MidiService& midiService)
    : midiOutputManager (midiService)
    , sequencerEngine (midiOutputManager)
{
    markSaved(); // a new set has nothing to lose yet
}

PelmoraSession::~PelmoraSession()
{
    // The steps hold sets and voices, and may refer to the engine: they go first.
    undoManager.clearUndoHistory();
    sequencerEngine.stop();
}

//==============================================================================
void PelmoraSession::performEdit (juce::UndoableAction* action, const juce::String& gesture)
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto sameGesture = gesture.isNotEmpty() && gesture == lastGesture
                             && (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || now - lastEditTime < gestureGapMs);

    if (! sameGesture)
        undoManager.beginNewTransaction();

    undoManager.perform (action);
    lastGesture = gesture;
    lastEditTime = now;
    tellDocumentChanged();
}

void PelmoraSession::undo()
{
    lastGesture.clear();
    undoManager.undo();
    tellDocumentChanged();
}

void PelmoraSession::redo()
{
    lastGesture.clear();
    undoManager.redo();
    tellDocumentChanged();
}

void PelmoraSession::recordTempoChange (float bpm)
{
    float before = 0.0f;
    {
        const juce::ScopedLock sl (sequencerEngine.engineLock);
        before = sequencerEngine.tempo;
    }

    // One drag, key or typed value of the internal tempo.
    if (before != bpm)
        performEdit (new ValueEdit<float> ([this] (const float& value)
                                           { applyTempo (value); },
                                           before,
                                           bpm),
                     "tempo");
}

void PelmoraSession::recordSyncOffsetChange (float ms)
{
    const auto before = sequencerEngine.syncOffsetMs.load();
    if (before != ms)
        performEdit (new ValueEdit<float> ([this] (const float& value)
                                           { applySyncOffset (value); },
                                           before,
                                           ms),
                     "sync offset");
}

void PelmoraSession::recordLoad (const juce::var& document, const juce::File& file)
{
    lastGesture.clear();
    undoManager.beginNewTransaction();
    undoManager.perform (new ReplaceSet (*this, sequencerEngine.toJSON(), currentFile, document, file));
    markSaved();
}

void PelmoraSession::applyTempo (float bpm)
{
    sequencerEngine.setTempo (bpm);
    callListeners ([bpm] (Listener& l)
                   { l.tempoApplied (bpm); });
}

void PelmoraSession::applySyncOffset (float ms)
{
    sequencerEngine.setSyncOffsetMs (ms);
    callListeners ([ms] (Listener& l)
                   { l.syncOffsetApplied (ms); });
}

void PelmoraSession::applySet (const juce::var& document)
{
    // One transport action: a clock's Start or Stop arriving meanwhile waits for it.
    sequencerEngine.loadDocument (document);
    callListeners ([] (Listener& l)
                   { l.setReplaced(); });
}

//==============================================================================
juce::String PelmoraSession::fingerprint() const
{
    auto document = sequencerEngine.toJSON();

    if (auto* voices = document.getProperty ("voices", {}).getArray())
        for (auto& voice : *voices)
            if (auto* o = voice.getDynamicObject())
            {
                o->removeProperty ("sequence");
                o->removeProperty ("gatePattern");
            }

    return juce::JSON::toString (document, true);
}

void PelmoraSession::markSaved()
{
    savedFingerprint = fingerprint();
    tellDocumentChanged();
}

bool PelmoraSession::hasUnsavedChanges() const
{
    return fingerprint() != savedFingerprint;
}

void PelmoraSession::tellDocumentChanged()
{
    callListeners ([] (Listener& l)
                   { l.documentChanged(); });
}

//==============================================================================
juce::File PelmoraSession::configurationFileFor (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.exists() || chosen.hasFileExtension (".json"))
        return chosen;

    auto name = chosen.getFileName();
    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);

    return chosen.getSiblingFile (name + ".json");
}

juce::String PelmoraSession::replaceQuestionFor (const juce::File& chosen)
{
    // A dialog confirms the name that was typed, not the one the ".json" rule makes
    // of it: a file that is there under the new name is replaced only when asked.
    const auto file = configurationFileFor (chosen);
    if (file == chosen || ! file.exists())
        return {};

    return quoted (file) + " already exists in \"" + file.getParentDirectory().getFullPathName() + "\". Do you want to replace it?";
}

juce::File PelmoraSession::documentsFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

PelmoraSession::FileOutcome PelmoraSession::saveSet (const juce::File& file)
{
    if (const auto written = ConfigurationFile::write (file, sequencerEngine.toJSON()); written.failed())
        return { false, "Save Failed", "The set could not be saved as \"" + file.getFullPathName() + "\": " + written.getErrorMessage() + "." };

    currentFile = file;
    markSaved();
    return { true, {}, "Saved " + quoted (file) };
}

PelmoraSession::FileOutcome PelmoraSession::loadSet (const juce::File& file)
{
    const auto read = readSetFile (file);

    if (read.failed())
    {
        // A file that is there but no JSON keeps the message it always had; anything
        // else (a FIFO, a device, a folder, an unreadable file) says what it is.
        return { false,
                 "Load Failed",
                 ConfigurationFile::isNotJson (read) ? juce::String ("Invalid JSON file.")
                                                     : "Cannot read " + quoted (file) + ": " + read.getErrorMessage() + "." };
    }

    return { true, {}, "Loaded " + quoted (file) };
}

juce::Result PelmoraSession::readSetFile (const juce::File& file)
{
    juce::var parsed;
    const auto read = ConfigurationFile::read (file, parsed);
    if (read.failed())
        return read;

    recordLoad (parsed, file); // applies it, and can be undone
    sequencerEngine.followRenumberedDevices(); // its devices found by name where their numbers changed
    return read;
}

//==============================================================================
juce::String PelmoraSession::getStateText() const
{
    return ConfigurationFile::toText (getStateDocument());
}

juce::var PelmoraSession::getStateDocument() const
{
    return sequencerEngine.toJSON();
}

bool PelmoraSession::restoreState (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0)
        return false;

    return restoreState (ConfigurationFile::parse (data, sizeInBytes));
}

bool PelmoraSession::restoreState (const juce::var& document)
{
    if (! document.isObject())
        return false;

    // The host's project holds the set now: the steps before it belong to another.
    lastGesture.clear();
    undoManager.clearUndoHistory();
    currentFile = juce::File();
    applySet (document);
    markSaved();
    return true;
}
