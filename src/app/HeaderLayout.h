#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    Lays out the header of the main window so that no control is ever lost: the
    painted title at the left of the first line, one group of controls (the buttons)
    at its right end, and between them the other groups, left to right, each kept
    whole. A group that does not fit on a line goes to the next line, which starts
    under the first group, so a narrow window gets a taller header instead of
    controls with no width.

    Groups whose components are all hidden take no room. Within a line, the room
    left over widens the items that may grow (up to their `maxWidth`), in order.

    Adding a control to the header is one more item in a group, or one more group.
    Message thread.
*/
struct HeaderLayout
{
    struct Item
    {
        juce::Component* component = nullptr;
        int width = 0; // the width it always gets
        int height = 0;
        int gapBefore = 0; // space before it within its group
        int maxWidth = 0; // when above width, the item may grow up to it
        int top = 0; // its offset below the line's top
    };

    using Group = std::vector<Item>;

    int lineHeight = 44;
    int lineGap = 4; // between two lines
    int groupGap = 8; // between two groups on a line
    int titleGap = 24; // between the title and the first group
    int rightGap = 24; // between the last group of the first line and the right group

    /** Places every item and returns the number of lines used (1 or more).
        firstLine is the first line's box; titleWidth the room the title keeps.
    */
    int layOut (juce::Rectangle<int> firstLine, int titleWidth, const std::vector<Group>& flowing, const Group& right) const;

    /** The width of a group with every item at its least width. */
    static int widthOf (const Group& group);

    /** True when at least one of the group's components is visible. */
    static bool isShown (const Group& group);
};
