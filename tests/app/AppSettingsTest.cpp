/*
 * Runs the settings class against real files in a temporary folder: what it reads, what it writes,
 * and what it does with a file it cannot use. A test typically puts something at the settings
 * path, constructs the settings and then looks at the values, the folder and the process's stderr.
 * A second instance on the same path stands for the next run, so a value it returns must have come
 * from disk. The last test works without the folder and changes the process environment instead,
 * putting it back at the end.
 */
#include "app/AppSettings.h"

#include "support/FifoGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct AppSettingsTest : public ::testing::Test
{
    AppSettingsTest() { folder.createDirectory(); }
    ~AppSettingsTest() override { folder.deleteRecursively(); }

    // createTempFile picks an unused name but makes nothing there, hence the constructor's
    // createDirectory. The two paths below are built from this member, so it has to be declared
    // before them.
    juce::File folder = juce::File::createTempFile ("pelmora-settings");
    juce::File file = folder.getChildFile ("Pelmora.settings");
    juce::File setAside = folder.getChildFile ("Pelmora.settings.unreadable");
};

/** What the process writes to stderr while it lives. */
struct StderrCapture
{
    // Redirects file descriptor 2 itself, so output is caught whether it is written through stdio
    // or directly to the descriptor.
    StderrCapture()
    {
        // Text buffered before the capture must go to the old target, or it would be counted among
        // the captured lines.
        std::fflush (stderr);
        saved = ::dup (2);
        const int fd = ::open (captured.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2 (fd, 2);
        ::close (fd);
    }

    ~StderrCapture() { restore(); }

    // Ends the capture before reading, so one object gives the output up to the first call; later
    // output goes to the real stderr again. Trailing white space is cut because the final newline
    // would otherwise add an empty line to the count.
    juce::StringArray lines()
    {
        restore();
        return juce::StringArray::fromLines (captured.getFile().loadFileAsString().trimEnd());
    }

    void restore()
    {
        // A negative descriptor means already restored, which lets the destructor run after
        // lines() without closing the descriptor twice.
        if (saved < 0)
            return;
        // Flushed while descriptor 2 still points at the file, so the last buffered text is
        // captured too.
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        saved = -1;
    }

    juce::TemporaryFile captured;
    int saved = -1;
};

// Puts the value into the XML unescaped, so it must hold no quotes or markup. The text has four
// lines, with lastFolder on the fourth; the truncated case below depends on that.
juce::String settingsWith (const juce::String& updateCheck)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"updateCheckEnabled\" val=\"" + updateCheck
           + "\"/>\n  <VALUE name=\"lastFolder\" val=\"/home/someone/sets\"/>\n</PROPERTIES>\n";
}

TEST_F (AppSettingsTest, TheUpdateCheckIsOnUntilSwitchedOffAndStaysOffInTheNextRun)
{
    {
        AppSettings settings (file);
        EXPECT_TRUE (settings.updateCheckEnabled());
        settings.setUpdateCheckEnabled (false);
        EXPECT_FALSE (settings.updateCheckEnabled());
    }
    ASSERT_TRUE (file.existsAsFile()); // written at once, not at the end of the run

    {
        AppSettings nextRun (file);
        EXPECT_FALSE (nextRun.updateCheckEnabled());
        nextRun.setUpdateCheckEnabled (true);
    }
    EXPECT_TRUE (AppSettings (file).updateCheckEnabled());
}

TEST_F (AppSettingsTest, AValueThatIsNoBooleanGivesTheDefault)
{
    // The default is on, so a row that expects false proves the text was understood: " FALSE "
    // shows that case and surrounding spaces do not matter.
    const struct
    {
        const char* written;
        bool enabled;
    } cases[] = {
        { "banana", true },
        { "", true },
        { "2x", true },
        { "1", true },
        { "true", true },
        { "0", false },
        { "false", false },
        { " FALSE ", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        ASSERT_TRUE (file.replaceWithText (settingsWith (c.written), false, false, "\n"));
        const AppSettings settings (file);
        EXPECT_EQ (settings.updateCheckEnabled(), c.enabled);
        EXPECT_EQ (settings.lastFolder(), juce::File ("/home/someone/sets")) << "the rest is read";
    }
}

TEST_F (AppSettingsTest, TheFileIsTheOneTheFrameworksPropertiesFileReadsAndWrites)
{
    // What earlier versions wrote is read, and what this one writes they read.
    juce::PropertiesFile::Options options;
    // With a delay of 0 the framework's class saves on each change instead of starting a timer, so
    // no late write can land on top of what AppSettings stores.
    options.millisecondsBeforeSaving = 0;
    {
        juce::PropertiesFile earlier (file, options);
        earlier.setValue ("updateCheckEnabled", false);
        // The angle brackets, the ampersand and the quotes have to be escaped in XML, so both
        // sides must agree on the escaping for the path to survive.
        earlier.setValue ("lastFolder", "/home/someone/<sets> & \"more\"");
        earlier.setValue ("somethingElse", "kept");
        ASSERT_TRUE (earlier.saveIfNeeded());
    }
    {
        AppSettings settings (file);
        EXPECT_FALSE (settings.updateCheckEnabled());
        EXPECT_EQ (settings.lastFolder(), juce::File ("/home/someone/<sets> & \"more\""));
        settings.setLastFolder (juce::File ("/elsewhere"));
    }
    const juce::PropertiesFile earlier (file, options);
    // The fallback passed here is the opposite of the stored value, so a missing entry would fail
    // the check.
    EXPECT_FALSE (earlier.getBoolValue ("updateCheckEnabled", true));
    EXPECT_EQ (earlier.getValue ("lastFolder"), "/elsewhere");
    EXPECT_EQ (earlier.getValue ("somethingElse"), "kept") << "a setting this version does not know is not lost";
}

TEST_F (AppSettingsTest, AFileThatCannotBeReadIsSetAsideWithOneLineAndTheDefaultsAreUsed)
{
    // The two nested texts hit different limits: 12 + 200,000 * 3 = 600,012 bytes is over the size
    // limit, while 12 + 2,000 * 24 = 48,012 bytes is under 65,536 and has to be stopped by its
    // depth.
    const auto nested = "<PROPERTIES>" + juce::String::repeatedString ("<a>", 200000);
    const auto deepButShort = "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name=\"n\" val=\"1\">", 2000);

    // Expanded, b would be just 10 * 10 = 100 letters, so it is the declaration itself that is
    // refused and not the size of the result.
    const juce::String laughs = "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\">"
                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                "<PROPERTIES><VALUE name=\"lastFolder\" val=\"&b;\"/></PROPERTIES>";

    const struct
    {
        const char* name;
        juce::String content;
        const char* because;
    } cases[] = {
        { "200,000 nested elements (600 KB)", nested, "it is longer than 65536 bytes" },
        { "2,000 nested elements in 50 KB", deepButShort, "nested deeper than 16 levels" },
        { "not XML", "not a settings file \x01\x02 <<<", "syntax error at line 1" },
        { "another root", "<SETTINGS/>", "it is no settings file" },
        { "a document type with entities", laughs, "it holds a document type declaration" },
        { "cut short", settingsWith ("0").dropLastCharacters (20), "unclosed token at line 4" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The explicit "\n" keeps the line ends as they are; the framework's default would write
        // "\r\n" and break the byte comparison below.
        ASSERT_TRUE (file.replaceWithText (c.content, false, false, "\n"));

        StderrCapture err;
        const AppSettings settings (file);
        const auto lines = err.lines();

        EXPECT_TRUE (settings.updateCheckEnabled());
        EXPECT_EQ (settings.lastFolder(), juce::File());
        EXPECT_FALSE (file.exists());
        // Compared inside EXPECT_TRUE, so a mismatch does not print the contents, which reach 600
        // KB.
        EXPECT_TRUE (setAside.loadFileAsString() == c.content) << "kept for the user, byte for byte";
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], "pelmora: the settings file \"" + file.getFullPathName() + "\" cannot be read (" + c.because + "); it was moved to \"" + setAside.getFullPathName() + "\" and the defaults are used");
        // Frees the name for the next case. An occupied one makes the file go to a different name,
        // as the end of this test shows.
        ASSERT_TRUE (setAside.deleteFile());
    }

    // A file set aside before is not replaced by the next.
    ASSERT_TRUE (setAside.replaceWithText ("the first"));
    ASSERT_TRUE (file.replaceWithText ("the second"));
    {
        StderrCapture err;
        const AppSettings settings (file);
    }
    EXPECT_EQ (setAside.loadFileAsString(), "the first");
    // The second file also keeps the .unreadable ending but gets a name of its own, so both are
    // there.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.unreadable"), 2);
}

TEST_F (AppSettingsTest, AFifoOrAFolderInPlaceOfTheFileIsSetAsideAtOnce)
{
    {
        // Opening a FIFO for reading normally blocks until a writer appears, so a plain open at
        // start-up could hang the application.
        const FifoGuard fifo (file);
        ASSERT_TRUE (fifo.wasMade());
        StderrCapture err;
        AppSettings settings (file);
        EXPECT_FALSE (fifo.rescued()) << "start-up waited on the FIFO";
        EXPECT_EQ (err.lines().size(), 1);

        // lstat looks at the directory entry without opening it, so the check cannot block on the
        // FIFO.
        struct stat info;
        ASSERT_EQ (lstat (setAside.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));

        settings.setUpdateCheckEnabled (false); // the name is free again: a real file is written
        EXPECT_FALSE (AppSettings (file).updateCheckEnabled());
        ASSERT_TRUE (file.deleteFile() && setAside.deleteFile());
    }

    // Both names were freed at the end of the block above, so the folder can take the settings
    // path and then be moved aside whole.
    ASSERT_TRUE (file.createDirectory());
    StderrCapture err;
    AppSettings settings (file);
    EXPECT_TRUE (err.lines()[0].contains ("(it is a folder, not a file)"));
    EXPECT_TRUE (setAside.isDirectory());
}

TEST_F (AppSettingsTest, AMissingOrEmptyFileGivesTheDefaultsQuietly)
{
    // The missing file has to come first, because the second pass creates it.
    for (const bool empty : { false, true })
    {
        if (empty)
        {
            ASSERT_TRUE (file.replaceWithText (""));
        }
        StderrCapture err;
        const AppSettings settings (file);
        EXPECT_TRUE (settings.updateCheckEnabled());
        EXPECT_TRUE (err.lines().isEmpty());
        EXPECT_FALSE (setAside.exists());
    }
}

TEST_F (AppSettingsTest, ALinkedSettingsFileIsWrittenThroughItsLink)
{
    // The link dangles at first: its target's folder is made, but the target is not. Saving must
    // therefore create the file at the far end, and a save that renamed a new file over the link
    // would fail the isSymbolicLink check.
    const auto real = folder.getChildFile ("dotfiles/pelmora.xml");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_EQ (symlink (real.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

    AppSettings (file).setUpdateCheckEnabled (false);

    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_FALSE (AppSettings (real).updateCheckEnabled());
}

TEST (AppSettings, LivesInTheConfigurationFolderThatXdgConfigHomeNames)
{
    const char* saved = std::getenv ("XDG_CONFIG_HOME");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves just to tell whether the variable was set.
    const std::string restore = saved != nullptr ? saved : "";
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const struct
    {
        const char* value; // nullptr: not set
        juce::File folder;
    } cases[] = {
        { nullptr, home.getChildFile (".config") },
        { "/srv/config", juce::File ("/srv/config") },
        { "", home.getChildFile (".config") },
        { "relative/config", home.getChildFile (".config") }, // only an absolute path counts
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value != nullptr ? c.value : "(not set)");
        if (c.value != nullptr)
            ::setenv ("XDG_CONFIG_HOME", c.value, 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        EXPECT_EQ (AppSettings::defaultFile(), c.folder.getChildFile ("Pelmora/Pelmora.settings"));
    }

    if (saved != nullptr)
        ::setenv ("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv ("XDG_CONFIG_HOME");
}
} // namespace
