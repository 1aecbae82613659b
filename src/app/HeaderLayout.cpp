/*
 * Computes the bounds of the header's controls from their fixed sizes and gaps. The right group is
 * placed first, since its width shortens the first line; the shown groups are then dealt out to
 * lines at their least widths, and only after that does each line share out its spare room. Growth
 * therefore never changes where a line breaks.
 */
#include "HeaderLayout.h"

int HeaderLayout::widthOf (const Group& group)
{
    int width = 0;
    for (auto& item : group)
        width += item.gapBefore + item.width;
    return width;
}

bool HeaderLayout::isShown (const Group& group)
{
    // One visible component is enough: hidden items beside it keep their room.
    for (auto& item : group)
        if (item.component != nullptr && item.component->isVisible())
            return true;
    return false;
}

int HeaderLayout::layOut (juce::Rectangle<int> firstLine, int titleWidth, const std::vector<Group>& flowing, const Group& right) const
{
    // The right group sits at the right end of the first line.
    const auto rightWidth = widthOf (right);
    auto x = firstLine.getRight() - rightWidth;
    for (auto& item : right)
    {
        x += item.gapBefore;
        if (item.component != nullptr)
            item.component->setBounds (x, firstLine.getY() + item.top, item.width, item.height);
        x += item.width;
    }

    const auto flowLeft = firstLine.getX() + titleWidth + titleGap;
    const auto lineEnd = [&] (int line)
    { return line == 0 ? firstLine.getRight() - rightWidth - rightGap : firstLine.getRight(); };

    // Which line each shown group goes on: the first where it fits whole.
    std::vector<std::vector<const Group*>> lines (1);
    auto used = 0;
    for (auto& group : flowing)
    {
        if (! isShown (group))
            continue;

        const auto needed = (lines.back().empty() ? 0 : groupGap) + widthOf (group);
        // With a line from 16 to 984, a title of 250 and a right group of 368, groups start at 290
        // and the first line ends at 592. A group of 292 fits (582); a next one of 306 would reach
        // 896 and wraps. An empty line takes its group even when too wide, so no line stays blank.
        if (! lines.back().empty() && flowLeft + used + needed > lineEnd ((int) lines.size() - 1))
        {
            lines.emplace_back();
            used = 0;
        }

        used += (lines.back().empty() ? 0 : groupGap) + widthOf (group);
        lines.back().push_back (&group);
    }

    for (size_t line = 0; line < lines.size(); ++line)
    {
        const auto y = firstLine.getY() + (int) line * (lineHeight + lineGap);

        // Negative when a lone group is too wide; its items then keep their least width.
        auto spare = lineEnd ((int) line) - flowLeft;
        for (size_t g = 0; g < lines[line].size(); ++g)
            spare -= (g > 0 ? groupGap : 0) + widthOf (*lines[line][g]);

        x = flowLeft;
        for (size_t g = 0; g < lines[line].size(); ++g)
        {
            if (g > 0)
                x += groupGap;

            for (auto& item : *lines[line][g])
            {
                auto width = item.width;
                if (item.maxWidth > width && spare > 0)
                {
                    // With 388 spare, an item of 120 with a maximum of 320 takes 200 and leaves
                    // 188 for later items.
                    const auto grow = juce::jmin (spare, item.maxWidth - width);
                    width += grow;
                    spare -= grow;
                }

                x += item.gapBefore;
                if (item.component != nullptr)
                    item.component->setBounds (x, y + item.top, width, item.height);
                x += width;
            }
        }
    }

    return (int) lines.size();
}
