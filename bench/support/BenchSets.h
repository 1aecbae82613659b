#pragma once

#include <juce_core/juce_core.h>

/** The heavy set the benches play, as a set file holds it: 16 voices at 1/32 and
    300 BPM, lock 0.5 and mutation 0.2, voice i on channel i + 1, each pattern
    `sequenceLength` steps long. With `outputs` (identifiers) and their listed `names`,
    the voices go to them in turn; without, they have no device.
*/
juce::var sixteenVoicesAt32nds (int sequenceLength, const juce::StringArray& outputs = {}, const juce::StringArray& names = {});
