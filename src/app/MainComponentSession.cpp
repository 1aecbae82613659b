// The set as a document: undo and redo, unsaved changes, the window title and the
// question asked before closing over unsaved changes.

#include "MainComponent.h"
#include "ValueEdit.h"

namespace
{
/** A load: the whole set before and after, with the file each came from. */
struct ReplaceSet : public juce::UndoableAction
{
    ReplaceSet (MainComponent& m, juce::var b, juce::File fb, juce::var a, juce::File fa)
        : main (m), before (std::move (b)), after (std::move (a)), fileBefore (std::move (fb)), fileAfter (std::move (fa))
    {
    }

    bool perform() override
    {
        main.applySet (after);
        main.currentFile = fileAfter;
        return true;
    }

    bool undo() override
    {
        main.applySet (before);
        main.currentFile = fileBefore;
        return true;
    }

    int getSizeInUnits() override { return 1000; }

    MainComponent& main;
    const juce::var before, after;
    const juce::File fileBefore, fileAfter;
};

// Steps of one control closer together than this are one gesture (a held key,
// a turned wheel), as are all steps while a mouse button is down (a drag).
constexpr juce::uint32 gestureGapMs = 700;
} // namespace

//==============================================================================
void MainComponent::performEdit (juce::UndoableAction* action, const juce::String& gesture)
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto sameGesture = gesture.isNotEmpty() && gesture == lastGesture
                             && (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || now - lastEditTime < gestureGapMs);

    if (! sameGesture)
        undoManager.beginNewTransaction();

    undoManager.perform (action);
    lastGesture = gesture;
    lastEditTime = now;
    updateWindowTitle();
}

void MainComponent::undo()
{
    lastGesture.clear();
    undoManager.undo();
    updateWindowTitle();
}

void MainComponent::redo()
{
    lastGesture.clear();
    undoManager.redo();
    updateWindowTitle();
}

void MainComponent::recordTempoChange (float bpm)
{
    float before = 0.0f;
    {
        const juce::ScopedLock sl (sequencerEngine.engineLock);
        before = sequencerEngine.tempo;
    }

    // One drag, key or typed value of the internal tempo.
    if (before != bpm)
        performEdit (new ValueEdit<float> ([this] (const float& value) { applyTempo (value); }, before, bpm), "tempo");
}

void MainComponent::recordSyncOffsetChange (float ms)
{
    const auto before = sequencerEngine.syncOffsetMs.load();
    if (before != ms)
        performEdit (new ValueEdit<float> ([this] (const float& value) { applySyncOffset (value); }, before, ms), "sync offset");
}

void MainComponent::recordLoad (const juce::var& document, const juce::File& file)
{
    lastGesture.clear();
    undoManager.beginNewTransaction();
    undoManager.perform (new ReplaceSet (*this, sequencerEngine.toJSON(), currentFile, document, file));
    markSaved();
}

void MainComponent::applyTempo (float bpm)
{
    sequencerEngine.setTempo (bpm);
    tempoSlider.setValue (bpm, juce::dontSendNotification);
    showTempo (effectiveTempo());
}

void MainComponent::applySyncOffset (float ms)
{
    sequencerEngine.setSyncOffsetMs (ms);
    syncOffsetSlider.setValue (ms, juce::dontSendNotification);
}

void MainComponent::applySet (const juce::var& document)
{
    // One transport action: a clock's Start or Stop arriving meanwhile waits for it.
    sequencerEngine.loadDocument (document);
    applyDocumentClockSource();

    tempoSlider.setValue (effectiveTempo(), juce::dontSendNotification);
    syncOffsetSlider.setValue (sequencerEngine.syncOffsetMs.load(), juce::dontSendNotification);
    voiceList.refreshVoiceRows();

    updatePlayButtonText();
}

//==============================================================================
juce::String MainComponent::fingerprint() const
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

void MainComponent::markSaved()
{
    savedFingerprint = fingerprint();
    updateWindowTitle();
}

bool MainComponent::hasUnsavedChanges() const
{
    return fingerprint() != savedFingerprint;
}

juce::String MainComponent::getWindowTitle() const
{
    juce::String title ("Pelmora");

    if (currentFile != juce::File())
        title << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) << currentFile.getFileName();

    if (hasUnsavedChanges())
        title << " *";

    return title;
}

void MainComponent::updateWindowTitle()
{
    if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
    {
        const auto title = getWindowTitle();
        if (window->getName() != title)
            window->setName (title);
    }
}

//==============================================================================
void MainComponent::requestClose()
{
    const auto quit = [this]
    {
        if (onQuit != nullptr)
            onQuit();
        else
            juce::JUCEApplicationBase::quit();
    };

    if (! hasUnsavedChanges())
    {
        quit();
        return;
    }

    if (askingToClose)
        return; // the question is open already

    const auto name = currentFile != juce::File() ? "\"" + currentFile.getFileName() + "\"" : juce::String ("this set");

    askingToClose = true;
    prompts.askToSave ("Unsaved Changes",
                       "Do you want to save the changes to " + name + " before closing?\n\nIf you don't, they are lost.",
                       [safe = juce::Component::SafePointer<MainComponent> (this), quit] (SaveChoice choice)
                       {
                           if (safe == nullptr)
                               return;

                           safe->askingToClose = false;
                           if (choice == SaveChoice::cancel)
                               return;

                           if (choice == SaveChoice::discard)
                           {
                               quit();
                               return;
                           }

                           // Quit once the set is written; a cancelled or failed save keeps the window.
                           if (safe->currentFile != juce::File())
                           {
                               if (safe->writeConfiguration (safe->currentFile, true))
                                   quit();
                               return;
                           }

                           safe->afterSave = quit;
                           safe->onSave();
                       });
}
