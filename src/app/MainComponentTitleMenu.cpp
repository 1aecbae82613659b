// The menu under the program's name at the top left of the main component.

#include "MainComponent.h"

MainComponent::TitleMenuArea::TitleMenuArea()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Pelmora menu");
}

void MainComponent::TitleMenuArea::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

juce::PopupMenu MainComponent::createTitleMenu() const
{
    juce::PopupMenu menu;
    // Disabled, so the version can be read in the menu but not chosen.
    menu.addItem (aboutItem, "Pelmora " + VersionChecker::getRunningVersion(), false);
    menu.addSeparator();
    menu.addItem (updateCheckItem, "Check for updates daily", true, versionChecker.isEnabled());
    menu.addSeparator();
    menu.addSubMenu ("clock out", buildClockOutMenu (clockOutItemBase + 1));
    return menu;
}

void MainComponent::showTitleMenu()
{
    createTitleMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&titleMenuArea),
                                     [safe = juce::Component::SafePointer<MainComponent> (this)] (int itemId)
                                     {
                                         // The menu is answered after showTitleMenu has returned,
                                         // and the component may be deleted before that. The
                                         // pointer is null then, and the choice is dropped.
                                         if (safe != nullptr)
                                             safe->titleMenuItemChosen (itemId);
                                     });
}

void MainComponent::titleMenuItemChosen (int itemId)
{
    // An id of clockOutItemBase + 1 reaches toggleClockOutput as 0 and one of clockOutItemBase + 3
    // as 2. The submenu is built from that same base + 1, so the two offsets must change together.
    if (itemId == updateCheckItem)
        setUpdateCheckEnabled (! versionChecker.isEnabled());
    else if (itemId > clockOutItemBase)
        toggleClockOutput (itemId - clockOutItemBase - 1);
}

void MainComponent::setUpdateCheckEnabled (bool enabled)
{
    // The checker and the settings are both told before the callback runs, so a listener hears of
    // a switch already made.
    versionChecker.setEnabled (enabled);
    settings.setUpdateCheckEnabled (enabled); // for the runs to come

    if (onUpdateCheckSwitched)
        onUpdateCheckSwitched (enabled);
}
