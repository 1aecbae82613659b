#include "MainComponentFixture.h"

#include <unistd.h>

namespace
{
    struct SaveLoad : public MainComponentFixture
    {
        SaveLoad()
        {
            folder = juce::File::createTempFile ("pelmora-save-load");
            folder.createDirectory();
        }

        ~SaveLoad() override { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File folder;
    };
}

TEST_F (SaveLoad, TheJsonNamingRule)
{
    build();
    file ("old.txt").replaceWithText ("keep me");

    struct Case
    {
        const char* chosen;
        const char* written;
    };
    for (auto c : { Case { "set1", "set1.json" }, Case { "set1.txt", "set1.json" }, Case { "old.txt", "old.txt" },
                    Case { ".hidden", ".json" }, Case { "a.b.c", "a.b.json" }, Case { "LOUD.JSON", "LOUD.JSON" } })
        EXPECT_EQ (MainComponent::configurationFileFor (file (c.chosen)).getFileName(), c.written) << c.chosen;
    EXPECT_EQ (MainComponent::configurationFileFor ({}), juce::File());

    boxes.clear();
    main->saveChosenFile (file ("set1.txt"));
    EXPECT_TRUE (file ("set1.json").existsAsFile());
    EXPECT_FALSE (file ("set1.txt").exists());
    main->saveChosenFile (file ("old.txt"));
    EXPECT_TRUE (file ("old.txt").loadFileAsString().startsWith ("{\"version\""));
    EXPECT_EQ (titles(), juce::StringArray ({ "Save Complete", "Save Complete" }));

    auto text = file ("set1.json").loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n')) << "one line";
    EXPECT_TRUE (juce::JSON::parse (text).isObject());

    boxes.clear();
    main->saveChosenFile ({});
    EXPECT_TRUE (boxes.empty()) << "a cancelled dialog writes and shows nothing";
}

TEST_F (SaveLoad, RenamingOntoAnExistingFileAsksFirst)
{
    build();
    boxes.clear();
    file ("set1.json").replaceWithText ("{\"precious\": true}");
    juce::MemoryBlock before;
    file ("set1.json").loadFileAsData (before);

    main->saveChosenFile (file ("set1"));
    ASSERT_EQ (titles(), juce::StringArray ({ "Replace File?" }));
    ASSERT_TRUE (pendingAnswer != nullptr);
    pendingAnswer (false);

    juce::MemoryBlock after;
    file ("set1.json").loadFileAsData (after);
    EXPECT_EQ (before, after) << "Cancel leaves the file byte for byte";
    EXPECT_EQ (boxes.size(), 1u);

    main->saveChosenFile (file ("set1"));
    pendingAnswer (true);
    EXPECT_TRUE (file ("set1.json").loadFileAsString().startsWith ("{\"version\""));
    EXPECT_EQ (boxes.back().title, "Save Complete");
}

TEST_F (SaveLoad, AnUnwritableTargetFailsAndKeepsTheOldFile)
{
    build();
    boxes.clear();

    // A folder that refuses new files; root may write anywhere, so it gets /proc.
    auto target = file ("locked.json");
    target.replaceWithText ("old content");
    folder.setReadOnly (true);
    if (geteuid() == 0)
        target = juce::File ("/proc/version");
    const auto before = target.loadFileAsString();

    main->saveChosenFile (target);
    folder.setReadOnly (false);

    ASSERT_EQ (titles(), juce::StringArray ({ "Save Failed" }));
    EXPECT_EQ (boxes[0].text, "Failed to save configuration.");
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_TRUE (before.isNotEmpty());

    boxes.clear();
    main->saveChosenFile (folder); // a folder is no file to write
    EXPECT_EQ (titles(), juce::StringArray ({ "Save Failed" }));
}

TEST_F (SaveLoad, LoadWhilePlayingKeepsPlayingAndRestartsEveryVoice)
{
    service.addOutput ("Synth", "synth");
    build();
    boxes.clear();
    engine().setTimerEnabled (false);

    {
        const juce::ScopedLock sl (engine().engineLock);
        engine().tempo = 97.0f;
        engine().addVoice();
        engine().voices[1].division = 5;
    }
    main->saveChosenFile (file ("set.json"));
    {
        const juce::ScopedLock sl (engine().engineLock);
        engine().tempo = 140.0f;
        engine().voices.resize (1);
    }
    main->voiceList.refreshVoiceRows();

    click (main->playButton);
    {
        const juce::ScopedLock sl (engine().engineLock);
        engine().voices[0].currentStep = 9;
    }

    main->loadChosenFile (file ("set.json"));
    EXPECT_TRUE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Pause");
    EXPECT_EQ (titles(), juce::StringArray ({ "Save Complete", "Load Complete" }));
    EXPECT_EQ (boxes.back().text, "Configuration loaded successfully.");

    const juce::ScopedLock sl (engine().engineLock);
    ASSERT_EQ (engine().voices.size(), 2u);
    EXPECT_EQ (engine().tempo, 97.0f);
    EXPECT_EQ (main->tempoSlider.getValue(), 97.0);
    EXPECT_EQ (main->voiceList.rows.size(), 2u);
    for (auto& v : engine().voices)
        EXPECT_EQ (v.currentStep, 0) << "every voice starts afresh";
}

TEST (ConfigurationText, NestingIsLimitedOutsideStringsOnly)
{
    EXPECT_TRUE (MainComponent::parseConfigurationText ("{\"a\": [[1]]}").isObject());
    EXPECT_TRUE (MainComponent::parseConfigurationText ("{\"a\": \"" + juce::String::repeatedString ("[", 5000) + "\"}").isObject())
        << "brackets inside a string do not nest";
    EXPECT_TRUE (MainComponent::parseConfigurationText ("{\"a\": \"\\\"[[[\"}").isObject()) << "an escaped quote stays in the string";
    EXPECT_TRUE (MainComponent::parseConfigurationText (juce::String::repeatedString ("[", 256) + juce::String::repeatedString ("]", 256)).isArray());
    EXPECT_TRUE (MainComponent::parseConfigurationText (juce::String::repeatedString ("[", 257) + juce::String::repeatedString ("]", 257)).isVoid());
}

TEST_F (SaveLoad, InvalidJsonLeavesEverythingUntouchedAndLoadWhileStoppedStaysStopped)
{
    build();
    boxes.clear();
    engine().setTimerEnabled (false);
    click (main->playButton);

    const auto deep = juce::String::repeatedString ("[", 200000);
    for (auto content : { juce::String(), juce::String ("not json at all"), juce::String ("{\"version\": "), deep })
    {
        file ("bad.json").replaceWithText (content);
        main->loadChosenFile (file ("bad.json"));
        ASSERT_EQ (boxes.back().title, "Load Failed");
        EXPECT_EQ (boxes.back().text, "Invalid JSON file.");
        EXPECT_TRUE (engine().isPlaying);
    }
    main->loadChosenFile (file ("missing.json"));
    EXPECT_EQ (boxes.back().title, "Load Failed");

    click (main->stopButton);
    file ("empty.json").replaceWithText ("[]");
    main->loadChosenFile (file ("empty.json"));
    EXPECT_EQ (boxes.back().title, "Load Complete");
    EXPECT_FALSE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");

    boxes.clear();
    main->loadChosenFile ({});
    EXPECT_TRUE (boxes.empty());
}
