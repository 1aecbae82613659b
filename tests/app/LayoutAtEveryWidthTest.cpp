#include "MainComponentFixture.h"

namespace
{
using LayoutAtEveryWidth = MainComponentFixture;

/** Every visible child of `parent` has a box that is not empty, lies inside the
        parent and overlaps no other visible child's box.
    */
void expectNoLostOrOverlappingChild (juce::Component& parent, const juce::String& what)
{
    std::vector<juce::Component*> shown;
    for (auto* child : parent.getChildren())
        if (child->isVisible())
            shown.push_back (child);

    ASSERT_FALSE (shown.empty()) << what;

    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto box = shown[i]->getBounds();
        const auto name = what + " child " + juce::String (parent.getIndexOfChildComponent (shown[i])) + " (" + typeid (*shown[i]).name() + ")";
        EXPECT_FALSE (box.isEmpty()) << name;
        EXPECT_TRUE (parent.getLocalBounds().contains (box)) << name << " " << box.toString();

        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE (box.intersects (shown[j]->getBounds()))
                << name << " " << box.toString() << " overlaps child " << parent.getIndexOfChildComponent (shown[j]) << " "
                << shown[j]->getBounds().toString();
    }
}
} // namespace

// Every header control and every row's pattern view stays visible and usable at the
// smallest window, a 1366 laptop screen, the opening width and a wide screen, with
// the sync offset shown (a MIDI clock followed) and hidden.
TEST_F (LayoutAtEveryWidth, NoControlIsLostOrOverlapped)
{
    service.addInput ("Clock", "clock-in");
    build();
    click (main->voiceList.addButton);
    click (main->voiceList.addButton);

    for (auto followClock : { false, true })
    {
        main->clockSourceMenu.setSelectedId (followClock ? 2 : 1, juce::sendNotificationSync);
        ASSERT_EQ (main->syncOffsetSlider.isVisible(), followClock);

        for (auto width : { 1200, 1366, 1700, 2560 })
        {
            SCOPED_TRACE (juce::String (width) + (followClock ? " following a clock" : " internal clock"));
            main->setSize (width, 700);

            expectNoLostOrOverlappingChild (*main, "main");
            EXPECT_GE (main->tempoSlider.getWidth(), 120);
            EXPECT_LE (main->getHeaderHeight(), 108) << "at most one extra header line";
            EXPECT_GE (main->voiceList.getHeight(), 400) << "the list keeps the room below the header";

            for (auto& row : main->voiceList.rows)
            {
                expectNoLostOrOverlappingChild (*row, "row " + juce::String (row->voiceIndex));
                EXPECT_GE (row->visualizer.getWidth(), 190);
            }
        }
    }
}

// A row's column separators lie in the gaps between its columns at every window
// width from the smallest up: none runs through a control or touches one, and the
// voice's name is drawn whole, clear of its own.
TEST_F (LayoutAtEveryWidth, SeparatorsStayInTheGapsBetweenTheColumns)
{
    build();
    while (main->voiceList.rows.size() < 16) // "voice 16" is the longest name
        click (main->voiceList.addButton);

    const auto check = [this] (int width)
    {
        if (::testing::Test::HasFailure())
            return; // the first width that fails tells it all

        main->setSize (width, 700);

        for (auto* row : { main->voiceList.rows.front().get(), main->voiceList.rows.back().get() })
        {
            for (int i = 0; i < VoiceRowComponent::numSeparators; ++i)
            {
                const auto x = row->getSeparatorX (i);
                for (auto* child : row->getChildren())
                {
                    if (! child->isVisible())
                        continue;

                    ASSERT_TRUE (x < child->getX() - 1 || x > child->getRight())
                        << "window " << width << ", separator " << i << " at " << x << " touches child "
                        << row->getIndexOfChildComponent (child) << " " << child->getBounds().toString();
                }
            }

            auto& name = row->voiceLabel;
            const auto drawn = name.getFont().getStringWidthFloat (name.getText()) + (float) name.getBorderSize().getLeftAndRight();
            ASSERT_LE (drawn, (float) name.getWidth()) << "window " << width << ": " << name.getText() << " is squeezed";
        }
    };

    for (auto width : { 1200, 1366, 1700, 2560 })
        check (width);

    for (int width = 1201; width <= 2600; ++width)
        check (width);
}

TEST_F (LayoutAtEveryWidth, AHiddenGroupGivesBackItsRoomAndTheListFollowsTheHeader)
{
    service.addInput ("Clock", "clock-in");
    build();
    main->setSize (1366, 700);
    EXPECT_EQ (main->getHeaderHeight(), 60) << "clock and tempo fit on one line at 1366";
    EXPECT_EQ (main->voiceList.getY(), 68);

    main->clockSourceMenu.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (main->getHeaderHeight(), 108) << "the sync offset goes to a second line";
    EXPECT_EQ (main->voiceList.getY(), 116);
    EXPECT_EQ (main->syncOffsetLabel.getY(), 56);

    main->clockSourceMenu.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (main->getHeaderHeight(), 60);
}

#include "app/WindowPlacement.h"

TEST (WindowPlacement, TheWindowOpensAtASizeThatFitsTheScreen)
{
    using WindowPlacement::fit;
    const juce::Point<int> opening (1700, 700);

    EXPECT_EQ (fit ({ 0, 0, 1920, 1080 }, opening).getWidth(), 1700);
    EXPECT_EQ (fit ({ 0, 0, 1920, 1080 }, opening).getHeight(), 700);
    const auto laptop = fit ({ 0, 0, 1366, 740 }, opening); // a panel takes 28 of 768
    EXPECT_EQ (laptop.getWidth(), 1350);
    EXPECT_LE (laptop.getBottom(), 740);
    EXPECT_GE (laptop.getY(), 40) << "room for the title bar above";
    EXPECT_EQ (laptop.getCentreX(), 683);
    const auto small = fit ({ 0, 0, 1024, 600 }, opening); // never below the window's minimum
    EXPECT_EQ (small.getWidth(), 1200);
    EXPECT_EQ (small.getHeight(), 520);
}
