/*
 * Builds, draws and opens alert boxes that share one look. Both the program's own calls and the
 * framework's requests through Look::createAlertWindow end in create(), which assigns the result
 * numbers and keys and widens the layout; show() adds the modal state and turns the result number
 * back into a button index. The numbering in create() and the decoding in show() must therefore
 * agree.
 */
#include "MessageBoxes.h"

namespace MessageBoxes
{
namespace
{
    /** An alert window in the boxes' look, whose keyboard focus follows its window. */
    class Box : public juce::AlertWindow
    {
    public:
        Box (const juce::String& title, const juce::String& text, juce::MessageBoxIconType icon, juce::Component* near)
            : AlertWindow (title, text, icon, near)
        {
            // Set on the box itself, so drawing comes to Look::drawAlertBox whatever the
            // application's default look is.
            setLookAndFeel (&look.get());
        }

        // The look must be let go before the member that holds it is destroyed, as the base class
        // destructor runs after that and would still refer to it.
        ~Box() override { setLookAndFeel (nullptr); }

        void activeWindowStatusChanged() override
        {
            // The base class goes first; focus is then taken only if neither the box nor a child
            // of it has it, so a button that is already focused keeps it.
            AlertWindow::activeWindowStatusChanged();

            // The display may activate the box after it opened: the keys go to it.
            if (isActiveWindow() && ! hasKeyboardFocus (true))
                grabKeyboardFocus();
        }

    private:
        // One Look serves all boxes open at the same time; it is made for the first holder and
        // deleted with the last.
        juce::SharedResourcePointer<Look> look;
    };
} // namespace

juce::Rectangle<int> Look::iconArea (juce::Rectangle<int> boxBounds)
{
    // The text starts 80 pixels in (the framework's layout leaves that room for an
    // icon) and the title 30 down: the icon sits in that corner, clear of both.
    const auto side = juce::jmin (52, juce::jmax (0, boxBounds.getHeight() - 40));
    // The side leaves 40 pixels of the height free: a box 70 high gets an icon of 30, one of 92 or
    // more the full 52, and one of 40 or less an empty square.
    return { boxBounds.getX() + 16, boxBounds.getY() + 24, side, side };
}

void Look::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    juce::ignoreUnused (textArea);
    constexpr auto cornerSize = 4.0f;

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // The body is kept one pixel inside the edge, so that filling it leaves the outline drawn just
    // before visible around it.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    constexpr auto textIndent = 80;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = iconArea (bounds).toFloat();
        juce::Path icon;
        juce::Colour colour;
        char character;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            // The corners are the top centre, bottom right and bottom left of the icon's square;
            // rounding them comes before the mark is added, so the mark keeps its own shape.
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0x66ff2a00);
            character = '!';
        }
        else
        {
            icon.addEllipse (area);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        }

        // The mark is cut out of the shape, as in the framework's own look.
        juce::GlyphArrangement glyphs;
        // The exclamation mark is set lower because a triangle is narrow at its top: in a square
        // of 52 its area starts 7.8 pixels down and is 44.2 high. The other marks are centred in
        // the whole circle.
        glyphs.addFittedText ({ area.getHeight() * 0.7f, juce::Font::bold },
                              juce::String::charToString ((juce::juce_wchar) (juce::uint8) character),
                              area.getX(),
                              area.getY() + (character == '!' ? area.getHeight() * 0.15f : 0.0f),
                              area.getWidth(),
                              area.getHeight() * (character == '!' ? 0.85f : 1.0f),
                              juce::Justification::centred,
                              false);
        // The glyph's outline is added to the same path as the shape. With the even-odd rule set
        // next, the points inside both count as outside, which leaves the mark as a hole showing
        // the background.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    const juce::Rectangle<int> textBounds (bounds.getX() + (alert.getAlertType() != juce::MessageBoxIconType::NoIcon ? textIndent : 0),
                                           30,
                                           bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

juce::AlertWindow* Look::createAlertWindow (const juce::String& title,
                                            const juce::String& message,
                                            const juce::String& button1,
                                            const juce::String& button2,
                                            const juce::String& button3,
                                            juce::MessageBoxIconType iconType,
                                            int numButtons,
                                            juce::Component* associatedComponent)
{
    // Only the names in use are kept: with numButtons 2 the third is dropped, and 0 still gives
    // one button, since create() needs at least one.
    juce::StringArray buttons;
    for (const auto& name : { button1, button2, button3 })
        if (buttons.size() < juce::jmax (1, numButtons))
            buttons.add (name);

    return create (iconType, title, message, buttons, associatedComponent);
}

juce::AlertWindow* create (juce::MessageBoxIconType icon,
                           const juce::String& title,
                           const juce::String& text,
                           const juce::StringArray& buttons,
                           juce::Component* near)
{
    // The last index decides which button gets 0 and Escape, so an empty list would make a box
    // without buttons or keys.
    jassert (! buttons.isEmpty());
    auto* box = new Box (title, text, icon, near);
    const auto last = buttons.size() - 1;

    for (int i = 0; i <= last; ++i)
    {
        // Return presses the first button, Escape the last; a letter each, as the
        // framework's boxes have, where two buttons do not share it.
        juce::KeyPress first, second;
        // A single button is both first and last: Return goes into the first key and Escape into
        // the second, which leaves no room for a letter. With more buttons, Escape takes the first
        // key of the last one and its second stays free.
        if (i == 0)
            first = juce::KeyPress (juce::KeyPress::returnKey);
        if (i == last)
            (i == 0 ? second : first) = juce::KeyPress (juce::KeyPress::escapeKey);

        // For Save, Discard and Cancel the letters are s, d and c. For Save, Skip and Cancel only
        // c is given, as s would be ambiguous. An empty name has the letter 0 and gets none.
        const auto letter = juce::CharacterFunctions::toLowerCase (buttons[i][0]);
        auto shared = false;
        for (int j = 0; j <= last; ++j)
            shared = shared || (j != i && juce::CharacterFunctions::toLowerCase (buttons[j][0]) == letter);
        if (second == juce::KeyPress() && buttons.size() > 1 && ! shared && letter != 0)
            second = juce::KeyPress ((int) letter, 0, 0);

        // As the framework numbers them: the last button, like Escape, gives 0.
        box->addButton (buttons[i], i == last ? 0 : i + 1, first, second);
    }

    // The dark look's margins, as the framework's own boxes get them.
    box->setBounds (box->getBounds().withSizeKeepingCentre (box->getWidth() + 50, box->getHeight() + 50));
    // This follows the last addButton, which lays the box out anew. Half of the 50 pixels added to
    // the width keeps the buttons centred; moving them 40 down leaves 10 of the added height below
    // them.
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->setBounds (button->getBounds() + juce::Point<int> (25, 40));

    return box;
}

juce::AlertWindow* show (juce::MessageBoxIconType icon,
                         const juce::String& title,
                         const juce::String& text,
                         const juce::StringArray& buttons,
                         juce::Component* near,
                         std::function<void (int)> answer)
{
    auto* box = create (icon, title, text, buttons, near);
    const auto last = buttons.size() - 1;
    // With three buttons the results 1, 2 and 0 become the indexes 0, 1 and 2. The callback holds
    // copies of the answer and the last index, since show() has returned long before it runs. The
    // final argument hands the box's deletion to the modal state, so callers must not delete it.
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create ([answer, last] (int result)
                                                               {
                                                                   if (answer != nullptr)
                                                                       answer (result == 0 ? last : result - 1); }),
                          true);
    return box;
}
} // namespace MessageBoxes
