#pragma once

#include "ui/kit/FlatButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The plugin editor's own message line, in place of the window's boxes (a host's
    plugin window is no place for a modal box): a title and a text, with OK, or with
    two answers for a question. A success shows with no button and goes by itself.

    Hidden while there is nothing to say; the editor lays it out above the voices.
    Message thread only.
*/
class EditorMessage : public juce::Component
    , private juce::Timer
{
public:
    EditorMessage();

    /** A failure or a warning: stays until OK. */
    void showProblem (const juce::String& title, const juce::String& text);

    /** A success ("Saved ..."): shown for `noteMs`, then hidden. */
    void showNote (const juce::String& text);

    /** A question with two answers; `answer` gets true for the first. Another message
        in the meantime drops the question unanswered.
    */
    void ask (const juce::String& title, const juce::String& text, const juce::String& yes, const juce::String& no, std::function<void (bool)> answer);

    void dismiss();

    juce::String getTitle() const { return title; }
    juce::String getText() const { return text; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int preferredHeight = 40;
    int noteMs = 3000;

    TarnwickDesign::FlatButton firstButton { "OK" }, secondButton { "Cancel" };

private:
    void timerCallback() override { dismiss(); }
    void showWith (const juce::String& newTitle, const juce::String& newText, int numButtons);

    juce::String title, text;
    std::function<void (bool)> pendingAnswer;
    bool isProblem = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorMessage)
};
