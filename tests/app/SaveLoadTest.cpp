/*
 * Tests saving and loading sets through the main component against real files in a temporary
 * folder, including links, FIFOs, devices, lowered size limits and malformed JSON. A save goes
 * from the chosen name through the naming rule, and perhaps a question, to a write that either
 * replaces the whole file or leaves the old one as it was. A load checks what kind of file it has
 * and parses it before it touches the engine, so a refused one changes neither the set nor
 * playback. Success appears in the status note and failure in a box, and the tests read both,
 * often comparing the engine's JSON text before and after.
 */
#include "MainComponentFixture.h"

#include "core/AtomicFileWriter.h"
#include "engine/ConfigurationFile.h"
#include "support/FifoGuard.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct SaveLoad : public MainComponentFixture
    {
        SaveLoad()
        {
            // createTempFile gives a name only; the folder itself is made by the next line and
            // removed with its content by the destructor.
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
    // A name keeps its extension if the file exists, like old.txt, or if it already ends in .json
    // in any case. Otherwise whatever follows the last dot is replaced: a.b.c becomes a.b.json,
    // and .hidden, which is all extension, becomes .json.
    for (auto c : { Case { "set1", "set1.json" }, Case { "set1.txt", "set1.json" }, Case { "old.txt", "old.txt" },
                    Case { ".hidden", ".json" }, Case { "a.b.c", "a.b.json" }, Case { "LOUD.JSON", "LOUD.JSON" } })
        EXPECT_EQ (PelmoraSession::configurationFileFor (file (c.chosen)).getFileName(), c.written) << c.chosen;
    EXPECT_EQ (PelmoraSession::configurationFileFor ({}), juce::File());

    boxes.clear();
    main->saveChosenFile (file ("set1.txt"));
    EXPECT_TRUE (file ("set1.json").existsAsFile());
    EXPECT_FALSE (file ("set1.txt").exists());
    // Here the written name is the chosen one, so the existing file is replaced without a question
    // from the program.
    main->saveChosenFile (file ("old.txt"));
    EXPECT_TRUE (file ("old.txt").loadFileAsString().startsWith ("{\"version\""));
    EXPECT_TRUE (boxes.empty()) << "a success shows no box";
    EXPECT_TRUE (main->statusNote.isVisible());
    EXPECT_EQ (main->statusNote.getText(), "Saved \"old.txt\"");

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

    // "set1" turns into "set1.json", a file the user did not pick in the dialog, and that is why
    // the program asks.
    main->saveChosenFile (file ("set1"));
    ASSERT_EQ (titles(), juce::StringArray ({ "Replace File?" }));
    ASSERT_TRUE (pendingAnswer != nullptr);
    pendingAnswer (false);

    juce::MemoryBlock after;
    file ("set1.json").loadFileAsData (after);
    EXPECT_EQ (before, after) << "Cancel leaves the file byte for byte";
    EXPECT_EQ (boxes.size(), 1u);

    // The declined save is over, so saving again asks a second time instead of remembering the
    // first answer.
    main->saveChosenFile (file ("set1"));
    pendingAnswer (true);
    EXPECT_TRUE (file ("set1.json").loadFileAsString().startsWith ("{\"version\""));
    EXPECT_EQ (boxes.size(), 2u) << "the two questions, no confirmation";
    EXPECT_EQ (main->statusNote.getText(), "Saved \"set1.json\"");
}

TEST_F (SaveLoad, AnUnwritableTargetFailsAndKeepsTheOldFile)
{
    build();
    boxes.clear();

    // A folder that refuses new files; root may write anywhere, so it gets /proc.
    auto target = file ("locked.json");
    target.replaceWithText ("old content");
    // The file itself stays writable, but no new file can be made beside it, so a save that needs
    // one has to fail.
    folder.setReadOnly (true);
    if (geteuid() == 0)
        target = juce::File ("/proc/version");
    // Read after the target is settled, since for root it is another file.
    const auto before = target.loadFileAsString();

    main->saveChosenFile (target);
    // The permission comes back before the first ASSERT, which may leave the test early; the
    // fixture could not empty a read-only folder.
    folder.setReadOnly (false);

    ASSERT_EQ (titles(), juce::StringArray ({ "Save Failed" }));
    EXPECT_TRUE (boxes[0].text.startsWith ("The set could not be saved as \"" + target.getFullPathName() + "\": ")) << boxes[0].text;
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_FALSE (main->statusNote.isVisible());
    EXPECT_EQ (target.loadFileAsString(), before);
    // If both reads had failed, two empty strings would compare equal, so the old content must be
    // non-empty for the check above to mean anything.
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
        // The saved set has two voices and 97 BPM. After the save the engine is moved to one voice
        // and 140 BPM, so each value checked at the end must come from the file.
        engine().addVoice();
        engine().voices[1].division = 5;
    }
    main->saveChosenFile (file ("set.json"));
    {
        const juce::ScopedLock sl (engine().engineLock);
        engine().tempo = 140.0f;
        engine().voices.resize (1);
    }
    // The voices were changed behind the list's back, so its rows are rebuilt to match before
    // playing.
    main->voiceList.refreshVoiceRows();

    click (main->playButton);
    {
        const juce::ScopedLock sl (engine().engineLock);
        // A step other than 0 makes the final check meaningful: a load that kept the old position
        // would leave 9 here.
        engine().voices[0].currentStep = 9;
    }

    main->loadChosenFile (file ("set.json"));
    EXPECT_TRUE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Pause");
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (main->statusNote.getText(), "Loaded \"set.json\"");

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
    // This one nests three deep, an object around two arrays, far below the limit.
    EXPECT_TRUE (ConfigurationFile::parse ("{\"a\": [[1]]}").isObject());
    EXPECT_TRUE (ConfigurationFile::parse ("{\"a\": \"" + juce::String::repeatedString ("[", 5000) + "\"}").isObject())
        << "brackets inside a string do not nest";
    // The parser sees "\"[[[" as one string. Taking the escaped quote for the end of the string
    // would count the three brackets as nesting.
    EXPECT_TRUE (ConfigurationFile::parse ("{\"a\": \"\\\"[[[\"}").isObject()) << "an escaped quote stays in the string";
    // The limit is inclusive: 256 levels still parse, while 257 give a void result although the
    // brackets are balanced.
    EXPECT_TRUE (ConfigurationFile::parse (juce::String::repeatedString ("[", 256) + juce::String::repeatedString ("]", 256)).isArray());
    EXPECT_TRUE (ConfigurationFile::parse (juce::String::repeatedString ("[", 257) + juce::String::repeatedString ("]", 257)).isVoid());
}

TEST_F (SaveLoad, InvalidJsonLeavesEverythingUntouchedAndLoadWhileStoppedStaysStopped)
{
    build();
    boxes.clear();
    engine().setTimerEnabled (false);
    click (main->playButton);

    const auto deep = juce::String::repeatedString ("[", 200000);
    // Empty text, plain words, an object cut off after its key and 200000 open brackets all end in
    // the same message, and the engine has to keep playing through each.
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
    // A bare empty array is valid JSON and counts as a successful load, unlike the empty text
    // above. It must not start an engine that is stopped.
    file ("empty.json").replaceWithText ("[]");
    boxes.clear();
    main->loadChosenFile (file ("empty.json"));
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (main->statusNote.getText(), "Loaded \"empty.json\"");
    EXPECT_FALSE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");

    boxes.clear();
    main->loadChosenFile ({});
    EXPECT_TRUE (boxes.empty());
}

TEST_F (SaveLoad, OnlyARegularFileIsLoadedAndAnythingElseSaysWhatItIs)
{
    build();
    boxes.clear();
    // The whole set as text serves as a fingerprint; comparing it after each refusal shows whether
    // anything in the engine changed.
    const auto before = ConfigurationFile::toText (engine().toJSON());

    // Opening a FIFO for reading normally blocks until somebody writes to it. The guard tells
    // through rescued() at the end whether the load got stuck there.
    const FifoGuard fifo (file ("pipe.json"));
    ASSERT_TRUE (fifo.wasMade());
    ASSERT_TRUE (file ("folder.json").createDirectory());

    // The kind of file has to be known before any reading: the FIFO would block, and /dev/zero
    // delivers bytes without end.
    const struct
    {
        juce::File chosen;
        const char* because;
    } cases[] = {
        { file ("pipe.json"), "it is a FIFO (a named pipe), not a file" },
        { juce::File ("/dev/zero"), "it is a device, not a file" },
        { file ("folder.json"), "it is a folder, not a file" },
        { file ("missing.json"), "it does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        boxes.clear();
        main->loadChosenFile (c.chosen);
        ASSERT_EQ (titles(), juce::StringArray ({ "Load Failed" }));
        EXPECT_EQ (boxes[0].text, "Cannot read \"" + c.chosen.getFileName() + "\": " + c.because + ".");
        EXPECT_EQ (ConfigurationFile::toText (engine().toJSON()), before);
    }
    EXPECT_FALSE (fifo.rescued()) << "the load waited on the FIFO";
}

namespace
{
    /** Lowers this process's file size limit (the soft one) and ignores SIGXFSZ, so a
        write past it fails with EFBIG part way instead of ending the process; both are
        restored at the end of the scope.
    */
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &saved);
            // The signal is ignored before the limit drops. The default action of SIGXFSZ ends the
            // process, so the order leaves no moment at which a write could do that.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            // Starting from the saved values keeps the hard limit as it is, so the soft one can be
            // raised again without special rights.
            rlimit lowered = saved;
            lowered.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &lowered);
        }

        ~FileSizeLimit()
        {
            // Undone in reverse: the limit goes back up first, while the signal is still ignored.
            setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previousHandler);
        }

        rlimit saved {};
        void (*previousHandler) (int) = nullptr;
    };

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        return data;
    }
}

TEST_F (SaveLoad, AWriteThatFailsPartWayKeepsTheOldFileAndSaysSo)
{
    build();
    // The extra voices make the JSON longer than the 4096 bytes allowed below, so the write breaks
    // off after it has begun.
    for (int i = 1; i < 16; ++i)
        engine().addVoice();
    boxes.clear();

    const auto target = file ("set.json");
    ASSERT_TRUE (target.replaceWithText ("{\"the old set\": true}"));
    const auto before = bytesOf (target);
    const auto text = ConfigurationFile::toText (engine().toJSON());
    ASSERT_GT (text.getNumBytesAsUTF8(), 4096u) << "the limit must cut the write part way";

    {
        // The limit holds for the whole process, including a test log written to a file, so the
        // scope ends right after the save and before any check reports.
        const FileSizeLimit limit (4096);
        main->saveChosenFile (target);
    }

    ASSERT_EQ (titles(), juce::StringArray ({ "Save Failed" }));
    EXPECT_TRUE (boxes[0].text.endsWith (": file too large.")) << "the failed write, said as it is: " << boxes[0].text;
    EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (bytesOf (target), before) << "the old set, byte for byte";
    // The one entry is the old set itself; a second would be a leftover of the broken write.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no partial file is left";

    // The same save without the limit writes the whole set.
    main->saveChosenFile (target);
    EXPECT_EQ (boxes.size(), 1u);
    EXPECT_EQ (main->statusNote.getText(), "Saved \"set.json\"");
    EXPECT_EQ (target.loadFileAsString(), text);
}

TEST_F (SaveLoad, ALinkedSetIsReplacedThroughItsLinkAndKeepsItsPermissions)
{
    build();
    boxes.clear();

    const auto sets = file ("sets");
    ASSERT_TRUE (sets.createDirectory());
    const auto real = sets.getChildFile ("real.json");
    ASSERT_TRUE (real.replaceWithText ("old"));
    // 0600 differs from what a new file gets under a usual umask, so a replacement that forgot to
    // copy the mode would show.
    ASSERT_EQ (chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    // Relative targets are resolved from the folder of the link: link-to-link.json leads to
    // link.json, and that to sets/real.json.
    ASSERT_EQ (symlink ("sets/real.json", file ("link.json").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("link.json", file ("link-to-link.json").getFullPathName().toRawUTF8()), 0);

    main->saveChosenFile (file ("link-to-link.json"));

    // No question appears, as the chosen name already exists and ends in .json, and the note
    // speaks of the link the user chose, not of the file behind it.
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (main->statusNote.getText(), "Saved \"link-to-link.json\"");
    EXPECT_EQ (real.loadFileAsString(), ConfigurationFile::toText (engine().toJSON())) << "the set the links name";
    EXPECT_TRUE (file ("link.json").isSymbolicLink() && file ("link-to-link.json").isSymbolicLink()) << "both links kept";
    EXPECT_EQ (sets.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file is left";

    struct stat info;
    ASSERT_EQ (stat (real.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "the set keeps its permissions";
}

TEST_F (SaveLoad, OnlyARegularFileOrANewNameIsWrittenAndAnyLongNameIs)
{
    build();
    const auto text = ConfigurationFile::toText (engine().toJSON());

    // A device (through a link, so that no system file is at stake even on code that
    // would replace it), a FIFO, a folder through a link, a link to itself.
    ASSERT_EQ (symlink ("/dev/full", file ("full.json").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (mkfifo (file ("pipe.json").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (file ("folder").createDirectory());
    // Unlike a folder chosen directly, this one is found by following the link, so the check has
    // to look at the target's kind.
    ASSERT_EQ (symlink ("folder", file ("folder.json").getFullPathName().toRawUTF8()), 0);
    // The link names itself, so following it never reaches a file, and the save must report the
    // loop instead of treating the name as new.
    ASSERT_EQ (symlink ("loop.json", file ("loop.json").getFullPathName().toRawUTF8()), 0);

    const struct
    {
        const char* name;
        const char* because;
    } refused[] = {
        { "full.json", "it is a device, not a file" },
        { "pipe.json", "it is a FIFO (a named pipe), not a file" },
        { "folder.json", "it is a folder, not a file" },
        { "loop.json", "it is a loop of symbolic links" },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        boxes.clear();
        main->saveChosenFile (file (c.name));
        ASSERT_EQ (titles(), juce::StringArray ({ "Save Failed" }));
        EXPECT_EQ (boxes[0].text, "The set could not be saved as \"" + file (c.name).getFullPathName() + "\": " + juce::String (c.because) + ".");
    }

    // The refusals must also leave the objects alone: the link still points to the device, and
    // nothing has taken its place.
    EXPECT_EQ (file ("full.json").getLinkedTarget(), juce::File ("/dev/full"));
    struct stat info;
    // lstat does not follow links, so it describes the entry itself, which must still be the FIFO
    // and not a regular file put in its place.
    ASSERT_EQ (lstat (file ("pipe.json").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_EQ (file ("folder").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".pelmora-*").size(), 0);

    // The longest name the file system takes (255 bytes), new and then replaced.
    const auto longest = file (juce::String::repeatedString ("n", 255 - 5) + ".json");
    // The name is 250 letters plus the 5 of ".json", 255 in all. A temporary name made by adding
    // to it would be too long, so the save cannot work that way. The first round creates the file
    // and the second replaces it.
    for (int round = 0; round < 2; ++round)
    {
        boxes.clear();
        main->saveChosenFile (longest);
        EXPECT_TRUE (boxes.empty());
        EXPECT_EQ (longest.loadFileAsString(), text);
    }
}

TEST_F (SaveLoad, HostileFilesAreRefusedAndChangeNothing)
{
    build();
    engine().setTimerEnabled (false);
    click (main->playButton);
    const auto before = ConfigurationFile::toText (engine().toJSON());

    // Each piece opens another object without closing it, giving 100000 levels. Together with the
    // arrays below, this tests both kinds of nesting.
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "{\"voices\":";

    // 18 bytes repeated 2800000 times make about 50.4 million. The text is well-formed and
    // shallow, so neither syntax nor depth is a reason to refuse it.
    const auto fiftyMegabytes = "{\"voices\":[" + juce::String::repeatedString ("{\"midiChannel\":1},", 2800000) + "{}]}";

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    // The contents stay raw bytes, because the invalid UTF-8 below must reach the file unchanged
    // instead of passing through a string type that could alter it.
    const auto bytes = [] (const std::string& s) { return juce::MemoryBlock (s.data(), s.size()); };
    const Case cases[] = {
        { "a single-quoted string, then 10^5 brackets", bytes ("['\"', " + std::string (100000, '[')) },
        { "10^5 nested arrays, closed", bytes (std::string (100000, '[') + std::string (100000, ']')) },
        { "10^5 nested objects", bytes (nested) },
        { "50 MB", bytes (fiftyMegabytes.toStdString()) },
        { "a lone surrogate in a name", bytes ("{\"voices\":[{\"midiDeviceName\":\"\\ud83c\"}]}") },
        { "an overlong UTF-8 '.'", bytes ("{\"voices\":[{\"midiDeviceName\":\"\xC0\xAE\"}]}") },
        { "text after the set", bytes ("{\"voices\":[]} {") },
        { "single-quoted names", bytes ("{'voices':[]}") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        boxes.clear();
        ASSERT_TRUE (file ("hostile.json").replaceWithData (c.content.getData(), c.content.getSize()));
        main->loadChosenFile (file ("hostile.json"));

        ASSERT_EQ (titles(), juce::StringArray ({ "Load Failed" }));
        EXPECT_EQ (boxes[0].text, "Invalid JSON file.");
        // Playback started before the loop and has to survive each of the files, not just the
        // first.
        EXPECT_TRUE (engine().isPlaying);
        EXPECT_EQ (ConfigurationFile::toText (engine().toJSON()), before);
    }
}

TEST_F (SaveLoad, ANameOutsideTheBasicPlaneComesBackAsItWasSaved)
{
    build();
    // The four bytes are U+1F3B9, which lies above U+FFFF. JSON escapes such a character as two
    // halves: 1F3B9 - 10000 = F3B9, whose upper bits give d83c and whose lower ten give dfb9, the
    // pair expected in the file.
    const auto keys = juce::String::fromUTF8 ("Keys \xF0\x9F\x8E\xB9");
    {
        const juce::ScopedLock sl (engine().engineLock);
        engine().voices[0].midiDeviceName = keys;
        engine().voices[0].midiDeviceID = keys + " 1";
    }
    main->saveChosenFile (file ("keys.json"));
    const auto saved = file ("keys.json").loadFileAsString();
    EXPECT_TRUE (saved.contains ("\"Keys \\ud83c\\udfb9\""));

    {
        const juce::ScopedLock sl (engine().engineLock);
        // With the name cleared, its return after the load must come from the file and not from
        // the engine's old state.
        engine().voices[0].midiDeviceName = {};
    }
    main->loadChosenFile (file ("keys.json"));
    EXPECT_TRUE (boxes.empty());
    {
        const juce::ScopedLock sl (engine().engineLock);
        EXPECT_EQ (engine().voices[0].midiDeviceName, keys);
        EXPECT_EQ (engine().voices[0].midiDeviceID, keys + " 1");
    }

    // Saving the loaded set again must give the same text, which shows that decoding the pair and
    // escaping it once more loses nothing.
    main->saveChosenFile (file ("again.json"));
    EXPECT_EQ (file ("again.json").loadFileAsString(), saved) << "bit-exact";
}

TEST_F (SaveLoad, TheSuccessNoteGoesByItselfAndNeverTakesAClick)
{
    service.addOutput ("Synth");
    build();
    // A short hold keeps the test quick. It is set before the first save, so it applies to both
    // notes.
    main->statusNote.holdMs = 40;

    main->saveChosenFile (file ("first.json"));
    // No messages are pumped between the save and this check, so the note is looked at before its
    // time can run out.
    ASSERT_TRUE (main->statusNote.isVisible());
    const auto note = main->statusNote.getBounds();
    EXPECT_TRUE (main->voiceList.getBounds().contains (note)) << "over the foot of the list";
    EXPECT_EQ (note.getCentreX(), main->getWidth() / 2);
    // getComponentAt finds the component a click would reach, so the note must be passed over
    // although it is visible at that point.
    EXPECT_NE (main->getComponentAt (note.getCentre()), &main->statusNote) << "a click there reaches what is below";

    // A second note replaces the first and starts its time afresh.
    main->loadChosenFile (file ("first.json"));
    EXPECT_EQ (main->statusNote.getText(), "Loaded \"first.json\"");
    // The wait may last far longer than the hold of 40, which leaves room for a slow machine, and
    // it ends as soon as the note is gone.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return ! main->statusNote.isVisible(); }, 1000)) << "it goes by itself";
    EXPECT_TRUE (boxes.empty());
}
