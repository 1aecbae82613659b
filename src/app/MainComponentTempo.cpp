// The tempo typed in: the box over the tempo display, what it takes, and the message
// beside it that says why it refused a value.

#include "MainComponent.h"

#include "ui/kit/Colors.h"

namespace
{
juce::String tempoText (double tempo)
{
    return tempo == std::floor (tempo) ? juce::String ((int) tempo) : juce::String (tempo, 1);
}
} // namespace

namespace
{
/** Reads a typed tempo once: why it is refused, in the words of the message beside
    the box, or, when it is taken (an empty refusal), the tempo in `bpm`.
*/
juce::String readTypedTempo (const juce::String& typed, float& bpm)
{
    const juce::String range ("20 to 300 BPM");
    const auto text = typed.trim().replaceCharacter (',', '.');
    const auto whole = text.upToFirstOccurrenceOf (".", false, false);
    const auto hasPoint = text.containsChar ('.');
    const auto decimals = text.fromFirstOccurrenceOf (".", false, false);

    // Only digits with at most one point: "1e2", "-50", "12 0" and letters are no
    // tempo, rather than being read as some other number.
    if (whole.isEmpty() || ! whole.containsOnly ("0123456789") || (hasPoint && (decimals.isEmpty() || ! decimals.containsOnly ("0123456789"))))
        return "Not a number: " + range;

    if (decimals.length() > 1)
        return "At most one decimal: " + range;

    if (whole.length() > 3)
        return "Out of range: " + range;

    const auto tenths = whole.getIntValue() * 10 + (hasPoint ? decimals.getIntValue() : 0);
    if (tenths < 200 || tenths > 3000)
        return "Out of range: " + range;

    bpm = (float) tenths / 10.0f;
    return {};
}
} // namespace

std::optional<float> MainComponent::parseTempo (const juce::String& typed)
{
    float bpm = 0.0f;
    if (readTypedTempo (typed, bpm).isNotEmpty())
        return std::nullopt;
    return bpm;
}

juce::String MainComponent::tempoRefusal (const juce::String& typed)
{
    float bpm = 0.0f;
    return readTypedTempo (typed, bpm);
}

void MainComponent::setTempoFromUser (float bpm)
{
    tempoSlider.setValue (juce::jlimit (20.0f, 300.0f, bpm), juce::sendNotificationSync);
}

void MainComponent::beginTempoEntry()
{
    if (! tempoSlider.isEnabled()) // a MIDI clock sets the tempo
        return;

    if (tempoEditor == nullptr)
    {
        tempoEditor = std::make_unique<juce::TextEditor>();
        tempoEditor->setJustification (juce::Justification::centred);
        // Whatever is typed shows as typed: what is not a tempo is refused with a
        // reason, never quietly cut down to some other number.
        tempoEditor->setInputRestrictions (12);
        tempoEditor->setFont (juce::Font (17.0f, juce::Font::bold));
        tempoEditor->setIndents (2, 1);
        tempoEditor->setColour (juce::TextEditor::backgroundColourId, TarnwickDesign::Colors::surface);
        tempoEditor->setColour (juce::TextEditor::textColourId, TarnwickDesign::Colors::primaryText);
        tempoEditor->onReturnKey = [this]
        { commitTempoEntry(); };
        tempoEditor->onEscapeKey = [this]
        { endTempoEntry(); };
        tempoEditor->onFocusLost = [this]
        { leaveTempoEntry(); };
        tempoEditor->onTextChange = [this]
        { tempoEntryEdited(); };
        addChildComponent (*tempoEditor);
    }

    tempoEditor->setBounds (tempoEntryBounds());
    tempoEditor->setText (tempoText (tempoSlider.getValue()), false);
    tempoEntryEdited();
    tempoEditor->setVisible (true);
    tempoEditor->selectAll();

    if (isShowing())
        tempoEditor->grabKeyboardFocus();
}

juce::Rectangle<int> MainComponent::tempoEntryBounds() const
{
    // Over the number only: the "BPM" under it stays in sight.
    const auto display = tempoDisplay.getBounds();
    return display.withHeight (TarnwickDesign::ValueDisplay::valueAreaHeight (display.getHeight()));
}

void MainComponent::tempoEntryEdited()
{
    // The reason was about the text before: a new try starts unmarked.
    hideTempoMessage();
    tempoEditor->setColour (juce::TextEditor::outlineColourId, TarnwickDesign::Colors::outline);
    tempoEditor->setColour (juce::TextEditor::focusedOutlineColourId, TarnwickDesign::Colors::success);
    tempoEditor->repaint();
}

bool MainComponent::isTempoEntryOpen() const
{
    return tempoEditor != nullptr && tempoEditor->isVisible();
}

void MainComponent::endTempoEntry()
{
    hideTempoMessage();

    if (tempoEditor == nullptr)
        return;

    tempoEditor->setVisible (false);

    // Called from the box's own key and focus handlers: it goes once they are done,
    // unless it was opened again meanwhile.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
                                     {
        if (safe != nullptr && safe->tempoEditor != nullptr && ! safe->tempoEditor->isVisible())
            safe->tempoEditor = nullptr; });
}

bool MainComponent::commitTempoEntry()
{
    if (tempoEditor == nullptr)
        return false;

    const auto refusal = tempoRefusal (tempoEditor->getText());

    if (refusal.isNotEmpty())
    {
        // Refused: the tempo stays; the box stays open, marked, to be corrected,
        // with the reason beside it.
        tempoEditor->setColour (juce::TextEditor::focusedOutlineColourId, TarnwickDesign::Colors::error);
        tempoEditor->setColour (juce::TextEditor::outlineColourId, TarnwickDesign::Colors::error);
        tempoEditor->selectAll();
        tempoEditor->repaint();
        showTempoMessage (refusal, false);
        return false;
    }

    setTempoFromUser (*parseTempo (tempoEditor->getText()));
    endTempoEntry();
    return true;
}

void MainComponent::leaveTempoEntry()
{
    // The box loses the focus also when it is being closed: nothing more to do then.
    if (! isTempoEntryOpen())
        return;

    const auto typed = tempoEditor->getText();
    const auto refusal = tempoRefusal (typed);

    if (refusal.isEmpty())
    {
        // A click elsewhere takes a valid tempo, as Return does.
        commitTempoEntry();
        return;
    }

    endTempoEntry();
    showTempoMessage (refusal + ". Kept " + tempoText (tempoSlider.getValue()) + " BPM", true);
}

void MainComponent::showTempoMessage (const juce::String& text, bool forAWhile)
{
    if (tempoMessage.getParentComponent() == nullptr)
    {
        tempoMessage.setFont (juce::Font (13.0f, juce::Font::plain));
        tempoMessage.setJustificationType (juce::Justification::centredLeft);
        tempoMessage.setColour (juce::Label::textColourId, TarnwickDesign::Colors::primaryText);
        tempoMessage.setColour (juce::Label::backgroundColourId, TarnwickDesign::Colors::surface);
        tempoMessage.setColour (juce::Label::outlineColourId, TarnwickDesign::Colors::error);
        tempoMessage.setInterceptsMouseClicks (false, false);
        addChildComponent (tempoMessage);
    }

    tempoMessage.setText (text, juce::dontSendNotification);
    layOutTempoMessage();
    tempoMessage.setVisible (true);
    tempoMessage.toFront (false);

    // Each message cancels the going of the ones before it.
    const auto shown = ++tempoMessageCount;
    if (forAWhile)
        juce::Timer::callAfterDelay (tempoMessageMs, [safe = juce::Component::SafePointer<MainComponent> (this), shown]
                                     {
            if (safe != nullptr && safe->tempoMessageCount == shown)
                safe->hideTempoMessage(); });
}

void MainComponent::hideTempoMessage()
{
    ++tempoMessageCount;
    tempoMessage.setVisible (false);
}

void MainComponent::layOutTempoMessage()
{
    // Just under the box, as wide as its text, inside the window.
    const auto display = tempoDisplay.getBounds();
    const auto width = tempoMessage.getFont().getStringWidth (tempoMessage.getText()) + 14;
    const auto x = juce::jmax (0, juce::jmin (display.getX(), getWidth() - width));
    tempoMessage.setBounds (x, display.getBottom() + 2, width, 22);
}
