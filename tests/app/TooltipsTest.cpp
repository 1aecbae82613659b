#include "MainComponentFixture.h"

#include "ui/kit/ScaleControl.h"
#include "ui/kit/ValueDisplay.h"

namespace
{
using Tooltips = MainComponentFixture;

bool isControl (juce::Component& c)
{
    return dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::Slider*> (&c) != nullptr
           || dynamic_cast<juce::ComboBox*> (&c) != nullptr || dynamic_cast<TarnwickDesign::ScaleControl*> (&c) != nullptr
           || dynamic_cast<TarnwickDesign::ValueDisplay*> (&c) != nullptr;
}

/** Every shown control under `c`, not looking inside a control or a scroll bar. */
void collectControls (juce::Component& c, std::vector<juce::Component*>& found)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || dynamic_cast<juce::ScrollBar*> (child) != nullptr)
            continue;

        if (isControl (*child))
            found.push_back (child);
        else
            collectControls (*child, found);
    }
}

/** The tip the tooltip window shows with the pointer at `p` of `control`: that of
    the innermost component there, as the framework looks it up.
*/
juce::String tipAt (juce::Component& root, juce::Component& control, juce::Point<int> p)
{
    auto* under = root.getComponentAt (root.getLocalPoint (&control, p));
    auto* client = dynamic_cast<juce::TooltipClient*> (under);
    return client != nullptr ? client->getTooltip() : juce::String();
}
} // namespace

// Wherever the pointer rests on a control (its middle, either end, where a
// slider's number is, and the top, where a tile's value is), the tooltip says
// what the control does.
TEST_F (Tooltips, EveryControlHasOneOverAllOfIt)
{
    service.addInput ("Clock", "clock-in");
    build();
    click (main->voiceList.addButton);
    main->clockSourceMenu.setSelectedId (2, juce::sendNotificationSync); // the sync offset shows
    main->setSize (1700, 700);
    main->setVisible (true); // looked up from the top as on a display

    std::vector<juce::Component*> controls;
    collectControls (*main, controls);
    ASSERT_GE (controls.size(), 40u) << "the header's and two rows' controls";

    for (auto* control : controls)
    {
        const auto name = juce::String (typeid (*control).name()) + " " + main->getLocalArea (control, control->getLocalBounds()).toString();
        const auto b = control->getLocalBounds();
        const auto tip = tipAt (*main, *control, b.getCentre());
        EXPECT_GE (tip.length(), 10) << name << ": \"" << tip << "\"";

        for (auto p : { juce::Point<int> (2, b.getCentreY()), juce::Point<int> (b.getRight() - 3, b.getCentreY()), juce::Point<int> (b.getCentreX(), 3) })
            EXPECT_EQ (tipAt (*main, *control, p), tip) << name << " at " << p.toString();
    }

    auto& row = *main->voiceList.rows[0];
    EXPECT_EQ (row.lockControl.getTooltip(), "How often a step is kept as it is each pass; the others get a new note");
}

// At the most voices, "+" turns into a padlock whose tip says why it adds none;
// with a voice fewer it adds one again.
TEST_F (Tooltips, TheAddButtonSaysWhenSixteenIsTheMost)
{
    build();
    auto& add = main->voiceList.addButton;
    EXPECT_EQ (add.getTooltip(), "Add a voice");

    while (main->voiceList.rows.size() < 16)
        click (add);
    ASSERT_TRUE (add.limitReached);
    EXPECT_EQ (add.getTooltip(), "16 voices is the most: remove one to add another");

    click (main->voiceList.rows.back()->trashButton);
    ASSERT_EQ (main->voiceList.rows.size(), 15u);
    EXPECT_EQ (add.getTooltip(), "Add a voice");
}
