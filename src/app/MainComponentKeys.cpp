// The keyboard of the main component: its shortcuts and the window it hears keys
// and shows tooltips on (the tempo typed in is in MainComponentTempo.cpp).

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
