// The text form of a set: what Save writes loads again to the same set and the same
// text, and reading a file is bounded whatever the file is.

#include "engine/ConfigurationFile.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

namespace
{
struct Set
{
    VirtualMidiService service;
    MIDIOutputManager outputs { service };
    SequencerEngine engine { outputs };

    juce::String text() { return ConfigurationFile::toText (engine.toJSON()); }
};

struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("pelmora-set-text");
};
} // namespace

TEST (ConfigurationFile, SixteenVoicesAndEveryKindOfNameComeBackBitExact)
{
    const char* names[] = {
        "Keys \xF0\x9F\x8E\xB9", // outside the Basic Multilingual Plane: a surrogate pair when written
        "Bell \x07 and \x01 controls \x1f\x7f",
        "Quote \" backslash \\ slash / tab \t newline \n",
        "\\a is not an escape here",
        "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC",
    };

    Set saved;
    juce::Random random (1303);
    {
        const juce::ScopedLock sl (saved.engine.engineLock);
        saved.engine.tempo = 133.37f;
        saved.engine.voices.resize (16);
        for (size_t i = 0; i < 16; ++i)
        {
            auto& v = saved.engine.voices[i];
            v.midiDeviceName = juce::String::fromUTF8 (names[i % 5]);
            v.midiDeviceID = juce::String::fromUTF8 (names[(i + 1) % 5]) + juce::String ((int) i);
            v.midiChannel = 1 + (int) i;
            v.lock = random.nextFloat();
            v.humanize = i == 5 ? 1.0e-7f : random.nextFloat();
            v.initializeRandomSequence (saved.engine.rng);
        }
    }

    const auto text = saved.text();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("\\ud83c\\udfb9")) << "the writer's form of the name stays";
    EXPECT_TRUE (text.contains ("\\u0007")) << text;

    Set loaded;
    const auto document = ConfigurationFile::parse (text);
    ASSERT_TRUE (document.isObject());
    loaded.engine.fromJSON (document);

    EXPECT_EQ (loaded.text(), text) << "saved again, the text is the same byte for byte";

    const juce::ScopedLock sl (loaded.engine.engineLock);
    ASSERT_EQ (loaded.engine.voices.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ (loaded.engine.voices[i].midiDeviceName, saved.engine.voices[i].midiDeviceName) << i;
        EXPECT_EQ (loaded.engine.voices[i].midiDeviceID, saved.engine.voices[i].midiDeviceID) << i;
        EXPECT_EQ (loaded.engine.voices[i].sequence, saved.engine.voices[i].sequence) << i;
    }
    EXPECT_EQ (loaded.engine.voices[0].midiDeviceName.length(), 6) << "one character for the keyboard, not two halves";
}

TEST (ConfigurationFile, ReadsAtMostAMegabyteOfAnyFile)
{
    TemporaryFolder temp;
    Set set;
    const auto text = set.text();

    // A set padded with white space to the limit loads; one byte more is no set.
    auto padded = text + juce::String::repeatedString (" ", (int) ConfigurationFile::maxBytes - text.getNumBytesAsUTF8());
    auto file = temp.folder.getChildFile ("padded.json");
    ASSERT_TRUE (file.replaceWithText (padded));
    ASSERT_EQ (file.getSize(), (juce::int64) ConfigurationFile::maxBytes);
    EXPECT_TRUE (ConfigurationFile::read (file).isObject());

    ASSERT_TRUE (file.replaceWithText (padded + " "));
    EXPECT_TRUE (ConfigurationFile::read (file).isVoid());

    EXPECT_TRUE (ConfigurationFile::read (temp.folder.getChildFile ("missing.json")).isVoid());
    EXPECT_TRUE (ConfigurationFile::read (temp.folder).isVoid()) << "a folder";
    EXPECT_TRUE (ConfigurationFile::read (juce::File ("/dev/zero")).isVoid()) << "endless, of unknown size";
}
