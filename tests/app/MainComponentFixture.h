#pragma once

#include "app/MainComponent.h"
#include "midi/VirtualMidiService.h"
#include "support/ManualLinkSession.h"
#include "update/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

/** Points HOME somewhere else for a scope, and back: the documents folder follows it. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& home)
        : saved (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv ("HOME", saved.toRawUTF8(), 1); }
    const juce::String saved;
};

/** A main component over a virtual MIDI service, whose boxes are recorded instead of
    shown, and whose update check goes to a loopback port that refuses.
*/
struct MainComponentFixture : public ::testing::Test
{
    struct Box
    {
        juce::MessageBoxIconType icon;
        juce::String title, text;
    };

    void build (const juce::String& updateHost = {}, bool checkForUpdates = true)
    {
        settingsFolder.getFile().createDirectory();
        MainComponent::Prompts prompts;
        prompts.notify = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
        { boxes.push_back ({ icon, title, text }); };
        prompts.confirm = [this] (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
        {
            boxes.push_back ({ juce::MessageBoxIconType::QuestionIcon, title, text });
            pendingAnswer = std::move (answer);
        };
        prompts.askToSave = [this] (const juce::String& title, const juce::String& text, std::function<void (MainComponent::SaveChoice)> answer)
        {
            boxes.push_back ({ juce::MessageBoxIconType::QuestionIcon, title, text });
            pendingChoice = std::move (answer);
        };
        prompts.chooseFile = [this] (const juce::String& title, const juce::File& start, bool, std::function<void (const juce::File&)> chosen)
        {
            boxes.push_back ({ juce::MessageBoxIconType::NoIcon, title, start.getFullPathName() });
            pendingFile = std::move (chosen);
        };
        prompts.chooseSaveFile = [this] (const juce::String& title, const juce::File& proposed, const juce::String& wildcard,
                                         std::function<void (const juce::File&)> chosen)
        {
            saveDialogs.push_back ({ title, proposed, wildcard });
            pendingTakeFile = std::move (chosen);
        };
        main = std::make_unique<MainComponent> (service, prompts, updateHost.isNotEmpty() ? updateHost : refusing.getBaseAddress(), checkForUpdates, settingsFile());
        main->onQuit = [this] { ++quits; };
        // No test of the window joins a Link session on the network: Link is the stand-in.
        main->makeLinkSession = [this]
        {
            auto session = std::make_unique<ManualLinkSession> ([] { return juce::Time::getMillisecondCounterHiRes(); });
            linkSession = session.get();
            return session;
        };
        pumpMessagesUntil ([] { return false; }, 20); // what the constructor posted
    }

    ~MainComponentFixture() override
    {
        main = nullptr;
        pumpMessagesUntil ([] { return false; }, 20); // let late hand-backs find nothing
        settingsFolder.getFile().deleteRecursively();
    }

    juce::StringArray titles() const
    {
        juce::StringArray result;
        for (auto& b : boxes)
            result.add (b.title);
        return result;
    }

    SequencerEngine& engine() { return main->sequencerEngine; }

    /** Clicks a button as the user would; the click arrives through the message loop. */
    static void click (juce::Button& button)
    {
        button.triggerClick();
        pumpMessagesUntil ([] { return false; }, 10);
    }

    /** The settings of this test, kept out of the user's own. */
    juce::File settingsFile() const { return settingsFolder.getFile().getChildFile ("test.settings"); }

    juce::TemporaryFile settingsFolder;
    RefusingPort refusing;
    ManualLinkSession* linkSession = nullptr; // the stand-in, once Link was chosen
    VirtualMidiService service;
    std::vector<Box> boxes;
    std::function<void (bool)> pendingAnswer;
    std::function<void (MainComponent::SaveChoice)> pendingChoice;
    std::function<void (const juce::File&)> pendingFile; // the open Save or Load dialog
    int quits = 0;

    struct SaveDialog
    {
        juce::String title;
        juce::File proposed;
        juce::String wildcard;
    };
    std::vector<SaveDialog> saveDialogs;
    std::function<void (const juce::File&)> pendingTakeFile; // the open take dialog
    std::unique_ptr<MainComponent> main;
};
