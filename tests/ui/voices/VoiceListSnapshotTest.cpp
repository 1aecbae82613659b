// A picture of the voice editor with three rows, for looking at: written to
// voice-list-three-rows.png in the build folder.

#include "VoiceEditorFixture.h"

#include "ui/kit/ComponentProbe.h"
#include "ui/voices/VoiceListComponent.h"

#include <gtest/gtest.h>

namespace
{
struct VoiceListSnapshotTest : public VoiceEditorFixture
{
};
} // namespace

TEST_F (VoiceListSnapshotTest, ThreeRowsAreDrawnAndWrittenToAPicture)
{
    seed (3);
    engine->addVoice();
    engine->addVoice();
    // The device has to be listed before the routing below, because nameAfterDevice looks the name
    // up in the service's list and leaves the voice's name as it was when the identifier is not
    // found.
    service.addOutput ("Bass Synth", "bass");
    outputs->refreshDeviceList();
    routeListed (2, "bass", 4);
    {
        const juce::ScopedLock sl (engine->engineLock);
        auto& v = engine->voices[1];
        v.scale = 10;
        v.rootNote = 9;
        v.division = 4;
        v.sequenceLength = 24;
        v.lock = 0.8f;
        v.mutation = 0.3f;
        v.velocity = 90;
        v.isMuted = true;
        engine->voices[2].isSolo = true;
        engine->voices[2].currentStep = 5;
    }

    VoiceListComponent list (*engine, *outputs);
    list.setBounds (0, 0, 1700, 600);
    const auto image = probe::snapshot (list);

    // Rows where they belong, list background in the gaps and the strip.
    for (int row = 0; row < 3; ++row)
    {
        // Rows are 150 pixels high and start every 166 from y = 16. For row 0 the first probe is
        // at y = 156, inside the row that ends at 166, and the second at y = 174, in the 16-pixel
        // gap before row 1 starts at 182.
        EXPECT_EQ (probe::pixel (image, 20, 16 + 166 * row + 140), probe::stored (juce::Colour (0xff2c2c2c))) << row;
        EXPECT_EQ (probe::pixel (image, 20, 16 + 166 * row + 158), probe::stored (juce::Colour (0xff1a1a1a))) << row;
    }
    EXPECT_EQ (probe::pixel (image, 400, 580), probe::stored (juce::Colour (0xff1a1a1a)));

    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory()
                          .getParentDirectory()
                          .getChildFile ("voice-list-three-rows.png");
    // FileOutputStream appends to an existing file, so a picture left by an earlier run would stay
    // in front of the new one.
    file.deleteFile();
    {
        // The block closes the stream, which flushes it before the size is read.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    EXPECT_GT (file.getSize(), 0);
    std::cout << "wrote " << file.getFullPathName() << "\n";
}
