/*
 * Builds the top-level window around a MainComponent that it owns, and routes both ways of ending,
 * the close button and the content's own quit, into quit(). The close button takes the longer
 * path: the content settles a recorded take, then handles its close request, and calls back
 * through onQuit.
 */
#include "MainWindow.h"

#include "AppIcon.h"
#include "MainComponent.h"
#include "WindowPlacement.h"

MainWindow::MainWindow (const juce::String& title, MidiService& midiService, bool checkForUpdates)
    : DocumentWindow (title,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    auto* main = new MainComponent (midiService, {}, PELMORA_UPDATE_HOST, checkForUpdates);
    main->onQuit = [this] { quit(); };
    // The window deletes the content from here on, and takes its size from it.
    setContentOwned (main, true);
    setResizable (true, true);
    setResizeLimits (1200, 400, 4000, 3000);
    WindowPlacement::placeOnScreen (*this);
    setVisible (true);

    if (auto* peer = getPeer())
        peer->setIcon (AppIcon::createImage());
}

void MainWindow::closeButtonPressed()
{
    // A take being recorded is offered for saving first; then the content asks about
    // unsaved changes, and then calls quit().
    if (auto* main = dynamic_cast<MainComponent*> (getContentComponent()))
        main->settleTakeThen ([safe = juce::Component::SafePointer<MainComponent> (main)]
                              {
                                  // Settling the take may outlast the content, in which case there
                                  // is nothing left to close.
                                  if (safe != nullptr)
                                      safe->requestClose();
                              });
    else
        quit();
}

void MainWindow::quit()
{
    if (onCloseRequested)
        onCloseRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->quit();
}

MainComponent& MainWindow::getMainComponent()
{
    // The cast is unchecked: it relies on the content staying the MainComponent set in the
    // constructor.
    return *static_cast<MainComponent*> (getContentComponent());
}
