// The Rec button of the main component: a take of what plays, saved as a MIDI file.

#include "MainComponent.h"

#include "capture/TakeWriter.h"
#include "ui/kit/Colors.h"

#include <utility>

// Records what plays while Rec is on and sees each take through until it is saved or discarded.
// setRecording starts and stops the recorder; a take with notes then goes through offerTake,
// takeFileChosen and writeTake, and a cancel, a refusal or a failure leads back to a question
// instead of dropping it. takeAwaitingDecision blocks a new recording in the meantime. The path
// ends in takeSettled, which also runs whatever settleTakeThen left waiting in whenTakeSettled.
juce::String MainComponent::takeFileName (juce::Time started)
{
    return "pelmora-" + started.formatted ("%Y%m%d-%H%M%S") + ".mid";
}

void MainComponent::updateRecButton()
{
    const auto on = takeRecorder.isRecording();
    // Shown without a notification, so that bringing the button up to date does not act as a press
    // of it.
    recButton.setToggleState (on, juce::dontSendNotification);
    recButton.setColour (juce::TextButton::buttonColourId, on ? TarnwickDesign::Colors::error : TarnwickDesign::Colors::surface);
    recButton.setEnabled (! takeAwaitingDecision);
    recButton.setAlpha (takeAwaitingDecision ? 0.5f : 1.0f);
}

void MainComponent::setRecording (bool shouldRecord)
{
    // Nothing to switch, or the last take is still undecided: asking for a new one then leaves the
    // recorder off. The button is still redrawn, to match the recorder and not the request.
    if (shouldRecord == takeRecorder.isRecording() || (shouldRecord && takeAwaitingDecision))
    {
        updateRecButton();
        return;
    }

    if (shouldRecord)
    {
        takeStartedAt = juce::Time::getCurrentTime();
        takeRecorder.start (effectiveTempo());
        recordingPoll.startTimer (50);
        updateRecButton();
        return;
    }

    recordingPoll.stopTimer();
    // Shared, because the take is handed from one dialog callback to the next and has to live as
    // long as one of them may still need it.
    auto take = std::make_shared<Take> (takeRecorder.finish());
    updateRecButton();

    if (take->countNotes() == 0)
    {
        // When something waits for the take to be settled, it goes ahead without this notice.
        // takeSettled() has to be called for an empty take too, or what waits would never run.
        if (whenTakeSettled == nullptr)
            prompts.notify (juce::MessageBoxIconType::InfoIcon, "Nothing Recorded", "No note was played while Rec was on.");
        takeSettled();
        return;
    }

    offerTake (take);
}

void MainComponent::offerTake (std::shared_ptr<Take> take)
{
    // Stays true through every retry; takeSettled() is what clears it.
    takeAwaitingDecision = true;
    updateRecButton();

    // The folder of the last take, else the one sets are saved in (which exists).
    const auto folder = lastTakeFolder.isDirectory() ? lastTakeFolder : dialogFolder();
    prompts.chooseSaveFile ("Save Take", folder.getChildFile (takeFileName (takeStartedAt)), "*.mid",
                            [safe = juce::Component::SafePointer<MainComponent> (this), take] (const juce::File& chosen)
                            {
                                if (auto* self = safe.getComponent())
                                    self->takeFileChosen (take, chosen);
                            });
}

void MainComponent::askToDiscard (std::shared_ptr<Take> take)
{
    // A no goes back to the save dialog, so the take is given up only on a clear yes.
    prompts.confirm ("Discard Take?", "The take has not been saved. Do you want to discard it?",
                     [safe = juce::Component::SafePointer<MainComponent> (this), take] (bool discard)
                     {
                         if (auto* self = safe.getComponent())
                         {
                             if (discard)
                                 self->takeSettled();
                             else
                                 self->offerTake (take);
                         }
                     });
}

void MainComponent::takeFileChosen (std::shared_ptr<Take> take, const juce::File& chosen)
{
    if (chosen == juce::File())
    {
        askToDiscard (take);
        return;
    }

    // A name typed without an extension gets ".mid"; the dialog has not asked about
    // replacing a file of that name, so ask here.
    const auto file = chosen.getFileExtension().isEmpty() ? chosen.getSiblingFile (chosen.getFileName() + ".mid") : chosen;

    // The names differ only when ".mid" was added: "bass" becomes "bass.mid" and is checked here,
    // while "bass.mid" or "bass.v2" is kept as chosen and goes straight to the write.
    if (file != chosen && file.exists())
    {
        prompts.confirm ("Replace File?",
                         "\"" + file.getFileName() + "\" already exists in \"" + file.getParentDirectory().getFullPathName()
                             + "\". Do you want to replace it?",
                         [safe = juce::Component::SafePointer<MainComponent> (this), take, file] (bool replace)
                         {
                             if (auto* self = safe.getComponent())
                             {
                                 if (replace)
                                     self->writeTake (take, file);
                                 else
                                     self->offerTake (take);
                             }
                         });
        return;
    }

    writeTake (take, file);
}

void MainComponent::writeTake (std::shared_ptr<Take> take, const juce::File& file)
{
    // Set before the write, so the writer gets the take with its title: "bass.mid" gives "bass". A
    // retry under another name sets it again.
    take->title = file.getFileNameWithoutExtension();
    const auto written = TakeWriter::write (*take, file);

    if (written.failed())
    {
        // Nothing is lost: the take stays until it is saved or discarded.
        prompts.confirm ("Save Failed",
                         "The take could not be saved to \"" + file.getFullPathName() + "\" (" + written.getErrorMessage()
                             + "). Do you want to choose another file?",
                         [safe = juce::Component::SafePointer<MainComponent> (this), take] (bool again)
                         {
                             if (auto* self = safe.getComponent())
                             {
                                 if (again)
                                     self->offerTake (take);
                                 else
                                     self->askToDiscard (take);
                             }
                         });
        return;
    }

    // Remembered only after a write that worked, so a folder that failed does not become the next
    // suggestion.
    lastTakeFolder = file.getParentDirectory();

    // A take saved whole is told by the note that goes by itself; one that lost events
    // keeps its box, since something is missing from it.
    if (take->droppedEvents > 0)
        prompts.notify (juce::MessageBoxIconType::WarningIcon,
                        "Take Saved",
                        "The take (" + juce::String (take->countNotes()) + " notes) was saved as \"" + file.getFileName() + "\".\n\n"
                            + juce::String (take->droppedEvents) + " note events came too fast to be kept and are missing from it.");
    else
        statusNote.show ("Saved the take \"" + file.getFileName() + "\" (" + juce::String (take->countNotes()) + " notes)");

    takeSettled();
}

void MainComponent::takeSettled()
{
    // The flag and the button are settled first, so what runs next finds no take pending. The
    // exchange empties whenTakeSettled before the call, which makes it run once and leaves room
    // for it to be set again.
    takeAwaitingDecision = false;
    updateRecButton();

    if (auto then = std::exchange (whenTakeSettled, nullptr))
        then();
}

void MainComponent::settleTakeThen (std::function<void()> then)
{
    if (! takeRecorder.isRecording() && ! takeAwaitingDecision)
    {
        then();
        return;
    }

    // Stored before recording stops: a take without notes is settled inside setRecording (false),
    // and would find nothing to run if this came later. With a take already awaiting its answer,
    // the open dialog leads there instead.
    whenTakeSettled = std::move (then);

    if (takeRecorder.isRecording())
        setRecording (false);
}
