/*
 * Builds the set in memory as a tree of dynamic objects, voices first, then a root holding them
 * beside the tempo.
 */
#include "BenchSets.h"

juce::var sixteenVoicesAt32nds (int sequenceLength, const juce::StringArray& outputs, const juce::StringArray& names)
{
    juce::Array<juce::var> voices;
    for (int i = 0; i < 16; ++i)
    {
        auto* v = new juce::DynamicObject();
        v->setProperty ("midiChannel", i + 1);
        if (! outputs.isEmpty())
        {
            // Both lists are indexed by the size of outputs, so names must match it entry for
            // entry: with 3 outputs, i = 4 takes entry 1 of each.
            v->setProperty ("midiDeviceID", outputs[i % outputs.size()]);
            v->setProperty ("midiDeviceName", names[i % outputs.size()]);
        }
        v->setProperty ("active", true);
        v->setProperty ("division", 5);
        v->setProperty ("sequenceLength", sequenceLength);
        v->setProperty ("lock", 0.5);
        v->setProperty ("mutation", 0.2);
        v->setProperty ("humanize", 0.0);
        // The var holds a counted reference, so the raw object needs no delete.
        voices.add (juce::var (v));
    }

    auto* globals = new juce::DynamicObject();
    globals->setProperty ("tempo", 300.0);
    auto* root = new juce::DynamicObject();
    root->setProperty ("globalParameters", juce::var (globals));
    root->setProperty ("voices", voices);
    return juce::var (root);
}
