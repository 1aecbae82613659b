/*
 * Shows one message at a time in a bar with up to two buttons. showProblem, showNote and ask go
 * through showWith, which drops the earlier message's timer and unanswered question, and then set
 * what is their own. A button click or a note's timer ends in dismiss, which hides the bar.
 */
#include "EditorMessage.h"

#include "ui/kit/Colors.h"

EditorMessage::EditorMessage()
{
    firstButton.onClick = [this]
    {
        // The answer is taken out first because dismiss clears it, and called last so that it may
        // show a new message, which a later dismiss would hide.
        auto answer = std::exchange (pendingAnswer, nullptr);
        dismiss();
        if (answer != nullptr)
            answer (true);
    };

    secondButton.onClick = [this]
    {
        auto answer = std::exchange (pendingAnswer, nullptr);
        dismiss();
        if (answer != nullptr)
            answer (false);
    };

    addChildComponent (firstButton);
    addChildComponent (secondButton);
}

void EditorMessage::showWith (const juce::String& newTitle, const juce::String& newText, int numButtons)
{
    stopTimer();
    pendingAnswer = nullptr;
    title = newTitle;
    text = newText;
    firstButton.setVisible (numButtons >= 1);
    secondButton.setVisible (numButtons >= 2);
    setVisible (true);
    // Called directly, since the bar's size may be unchanged while the visible buttons decide the
    // layout.
    resized();
    repaint();
}

void EditorMessage::showProblem (const juce::String& newTitle, const juce::String& newText)
{
    firstButton.setButtonText ("OK");
    showWith (newTitle, newText, 1);
    isProblem = true;
}

void EditorMessage::showNote (const juce::String& newText)
{
    showWith ({}, newText, 0);
    isProblem = false;
    startTimer (noteMs);
}

void EditorMessage::ask (const juce::String& newTitle, const juce::String& newText, const juce::String& yes, const juce::String& no, std::function<void (bool)> answer)
{
    firstButton.setButtonText (yes);
    secondButton.setButtonText (no);
    showWith (newTitle, newText, 2);
    isProblem = true;
    // Stored only now, because showWith clears any pending answer.
    pendingAnswer = std::move (answer);
}

void EditorMessage::dismiss()
{
    stopTimer();
    pendingAnswer = nullptr;
    setVisible (false);
}

void EditorMessage::paint (juce::Graphics& g)
{
    g.fillAll (isProblem ? juce::Colour (0xff3a2a1eu) : juce::Colour (0xff22302au));

    auto area = getLocalBounds().reduced (12, 0);
    area.removeFromRight (firstButton.isVisible() ? (secondButton.isVisible() ? 190 : 90) : 0);

    if (title.isNotEmpty())
    {
        g.setColour (isProblem ? TarnwickDesign::Colors::warning : juce::Colours::white);
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        // A title measuring 100 takes 112, which leaves a gap of 12 before the text, but never
        // more than the area has.
        const auto width = juce::jmin (area.getWidth(), g.getCurrentFont().getStringWidth (title) + 12);
        g.drawText (title, area.removeFromLeft (width), juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawFittedText (text, area, juce::Justification::centredLeft, 2, 0.9f);
}

void EditorMessage::resized()
{
    auto area = getLocalBounds().reduced (8, 6);
    // Laid out from the right: in a bar 400 wide with both buttons, the second spans 302 to 392
    // and the first 204 to 294.
    if (secondButton.isVisible())
        secondButton.setBounds (area.removeFromRight (90));
    area.removeFromRight (8);
    if (firstButton.isVisible())
        firstButton.setBounds (area.removeFromRight (90));
}
