#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/**
    An undoable change of one value: performing applies the value after, undoing
    applies the value before, both through the same function. Message thread.
*/
template <typename Value>
struct ValueEdit : public juce::UndoableAction
{
    ValueEdit (std::function<void (const Value&)> applyValue, Value valueBefore, Value valueAfter)
        : apply (std::move (applyValue)), before (std::move (valueBefore)), after (std::move (valueAfter))
    {
    }

    bool perform() override
    {
        apply (after);
        return true;
    }

    bool undo() override
    {
        apply (before);
        return true;
    }

    const std::function<void (const Value&)> apply;
    const Value before, after;
};
