// The keyboard of the main component: its shortcuts, the tempo typed in, and the
// window it hears keys and shows tooltips on.

#include "MainComponent.h"

#include "ui/kit/Colors.h"

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return handleShortcut (key);
}

bool MainComponent::handleShortcut (const juce::KeyPress& key)
{
    // An open menu or box has the keys to itself.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return false;

    const auto mods = key.getModifiers().withoutMouseButtons();
    const auto command = mods.isCommandDown();
    const auto plain = ! command && ! mods.isAltDown() && ! mods.isCtrlDown();

    if (plain && key.isKeyCode (juce::KeyPress::spaceKey))
    {
        togglePlay();
        return true;
    }

    if (plain && key.isKeyCode (juce::KeyPress::escapeKey))
    {
        stopPlayback();
        return true;
    }

    if (! command || mods.isAltDown())
        return false;

    switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()))
    {
        case 's':
            mods.isShiftDown() ? onSaveAs() : onSave();
            return true;
        case 'o':
            onLoad();
            return true;
        case 'q':
            requestClose();
            return true;
        case 'z':
            mods.isShiftDown() ? redo() : undo();
            return true;
        case 'y':
            redo();
            return true;
        default:
            return false;
    }
}

void MainComponent::parentHierarchyChanged()
{
    auto* window = getTopLevelComponent();
    if (window == this || getPeer() == nullptr)
        window = nullptr;

    if (window != keyWindow.getComponent())
    {
        if (keyWindow != nullptr)
            keyWindow->removeKeyListener (&windowKeys);

        // Keys reach the window itself when no control has the focus.
        keyWindow = window;
        if (window != nullptr)
            window->addKeyListener (&windowKeys);
    }

    // Only once there is a display: the tooltip window follows the mouse on it.
    if (window != nullptr)
        pointerMoved();

    updateWindowTitle();
}

void MainComponent::pointerMoved()
{
    if (getPeer() == nullptr)
        return; // not on the display, so no tips to show

    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);

    pointerWatch.startTimer (tooltipRestMs);
}

void MainComponent::pointerRested()
{
    // A tip on the screen stays until the mouse leaves it, as it always did.
    if (tooltipWindow != nullptr && tooltipWindow->isVisible())
        return;

    pointerWatch.stopTimer();
    tooltipWindow = nullptr;
}

//==============================================================================
std::optional<float> MainComponent::parseTempo (const juce::String& typed)
{
    const auto text = typed.trim().replaceCharacter (',', '.');
    const auto whole = text.upToFirstOccurrenceOf (".", false, false);
    const auto hasPoint = text.containsChar ('.');
    const auto decimals = text.fromFirstOccurrenceOf (".", false, false);

    if (whole.isEmpty() || ! whole.containsOnly ("0123456789") || whole.length() > 3)
        return std::nullopt;

    if (hasPoint && (decimals.length() != 1 || ! decimals.containsOnly ("0123456789")))
        return std::nullopt;

    const auto tenths = whole.getIntValue() * 10 + (hasPoint ? decimals.getIntValue() : 0);
    if (tenths < 200 || tenths > 3000)
        return std::nullopt;

    return (float) tenths / 10.0f;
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
        tempoEditor->setInputRestrictions (5, "0123456789.,");
        tempoEditor->setFont (juce::Font (20.0f, juce::Font::bold));
        tempoEditor->setColour (juce::TextEditor::backgroundColourId, TarnwickDesign::Colors::surface);
        tempoEditor->setColour (juce::TextEditor::textColourId, TarnwickDesign::Colors::primaryText);
        tempoEditor->onReturnKey = [this] { commitTempoEntry(); };
        tempoEditor->onEscapeKey = [this] { endTempoEntry(); };
        tempoEditor->onFocusLost = [this] { endTempoEntry(); };
        addChildComponent (*tempoEditor);
    }

    tempoEditor->setColour (juce::TextEditor::outlineColourId, TarnwickDesign::Colors::outline);
    tempoEditor->setColour (juce::TextEditor::focusedOutlineColourId, TarnwickDesign::Colors::success);
    tempoEditor->setBounds (tempoDisplay.getBounds().withHeight (juce::jmin (tempoDisplay.getHeight(), 30)));
    const auto tempo = tempoSlider.getValue();
    tempoEditor->setText (tempo == std::floor (tempo) ? juce::String ((int) tempo) : juce::String (tempo, 1), false);
    tempoEditor->setVisible (true);
    tempoEditor->selectAll();

    if (isShowing())
        tempoEditor->grabKeyboardFocus();
}

bool MainComponent::isTempoEntryOpen() const
{
    return tempoEditor != nullptr && tempoEditor->isVisible();
}

void MainComponent::endTempoEntry()
{
    if (tempoEditor == nullptr)
        return;

    tempoEditor->setVisible (false);

    // Called from the box's own key and focus handlers: it goes once they are done,
    // unless it was opened again meanwhile.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safe != nullptr && safe->tempoEditor != nullptr && ! safe->tempoEditor->isVisible())
            safe->tempoEditor = nullptr;
    });
}

bool MainComponent::commitTempoEntry()
{
    if (tempoEditor == nullptr)
        return false;

    const auto tempo = parseTempo (tempoEditor->getText());

    if (! tempo.has_value())
    {
        // Refused: the tempo stays; the box stays open, marked, to be corrected.
        tempoEditor->setColour (juce::TextEditor::focusedOutlineColourId, TarnwickDesign::Colors::error);
        tempoEditor->setColour (juce::TextEditor::outlineColourId, TarnwickDesign::Colors::error);
        tempoEditor->selectAll();
        tempoEditor->repaint();
        return false;
    }

    setTempoFromUser (*tempo);
    endTempoEntry();
    return true;
}
