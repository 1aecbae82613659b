#include "MainWindow.h"

#include "AppIcon.h"
#include "MainComponent.h"

MainWindow::MainWindow (const juce::String& title, MidiService& midiService, bool checkForUpdates)
    : DocumentWindow (title,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent (midiService, {}, PELMORA_UPDATE_HOST, checkForUpdates), true);
    setResizable (true, true);
    setResizeLimits (1200, 400, 4000, 3000);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);

    if (auto* peer = getPeer())
        peer->setIcon (AppIcon::createImage());
}

void MainWindow::closeButtonPressed()
{
    if (onCloseRequested)
        onCloseRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

MainComponent& MainWindow::getMainComponent()
{
    return *static_cast<MainComponent*> (getContentComponent());
}
