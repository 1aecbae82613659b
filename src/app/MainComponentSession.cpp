// The window's side of the session: what an undo or a load changed, the window
// title and the question asked before closing over unsaved changes.

#include "MainComponent.h"

// Brings the controls and the window title in line with the session, and asks before a close would
// lose changes. The sliders are set without notification, so a value that comes from the session
// is not taken for a new edit by the user. requestClose quits at once or after the answer; when
// the set has no file yet, it leaves the quit in afterSave for writeConfiguration to run.
void MainComponent::tempoApplied (float bpm)
{
    tempoSlider.setValue (bpm, juce::dontSendNotification);
    showTempo (effectiveTempo());
}

void MainComponent::syncOffsetApplied (float ms)
{
    syncOffsetSlider.setValue (ms, juce::dontSendNotification);
}

void MainComponent::setReplaced()
{
    applyDocumentClockSource();

    tempoSlider.setValue (effectiveTempo(), juce::dontSendNotification);
    syncOffsetSlider.setValue (sequencerEngine.syncOffsetMs.load(), juce::dontSendNotification);
    voiceList.refreshVoiceRows();

    updatePlayButtonText();
}

//==============================================================================
juce::String MainComponent::getWindowTitle() const
{
    juce::String title ("Pelmora");

    if (session.currentFile != juce::File())
        title << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) << session.currentFile.getFileName();

    // A new set with changes reads "Pelmora *".
    if (session.hasUnsavedChanges())
        title << " *";

    return title;
}

void MainComponent::updateWindowTitle()
{
    // Outside a window this component is its own top level, and would otherwise rename itself.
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
    // Holds a plain this, so the callback below must test safe before it calls quit.
    const auto quit = [this]
    {
        if (onQuit != nullptr)
            onQuit();
        else
            juce::JUCEApplicationBase::quit();
    };

    if (! session.hasUnsavedChanges())
    {
        quit();
        return;
    }

    // A second request while the question is open is ignored, not stacked on top of it.
    if (askingToClose)
        return; // the question is open already

    const auto name = session.currentFile != juce::File() ? "\"" + session.currentFile.getFileName() + "\"" : juce::String ("this set");

    askingToClose = true;
    prompts.askToSave ("Unsaved Changes",
                       "Do you want to save the changes to " + name + " before closing?\n\nIf you don't, they are lost.",
                       [safe = juce::Component::SafePointer<MainComponent> (this), quit] (SaveChoice choice)
                       {
                           if (safe == nullptr)
                               return;

                           // Reset before the choice is looked at, so that after a cancel or a
                           // failed save the next close asks again.
                           safe->askingToClose = false;
                           if (choice == SaveChoice::cancel)
                               return;

                           if (choice == SaveChoice::discard)
                           {
                               quit();
                               return;
                           }

                           // Quit once the set is written; a cancelled or failed save keeps the window.
                           if (safe->session.currentFile != juce::File())
                           {
                               // Quits on the returned value, so afterSave is left unset here;
                               // setting it too would quit twice. After a failure,
                               // writeConfiguration has already told why.
                               if (safe->writeConfiguration (safe->session.currentFile, true))
                                   quit();
                               return;
                           }

                           // Must be set before onSave(), which opens the file dialog here.
                           // Cancelling it, or refusing to replace a file, clears afterSave and
                           // the window stays.
                           safe->afterSave = quit;
                           safe->onSave();
                       });
}
