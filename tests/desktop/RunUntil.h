#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Runs the real message loop until the condition holds or `limitMs` have passed;
    returns the condition.
*/
inline bool runUntil (const std::function<bool()>& condition, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return condition();
}
