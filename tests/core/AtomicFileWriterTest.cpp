/*
 * Checks that replacing a file either puts the whole new content in place or leaves the old file
 * alone, that links are followed to what they name, and that reading obeys a length limit. The
 * fixture gives each test a folder of its own, made before the test and deleted with its contents
 * afterwards, so no test sees another's files. Tests build their paths with file() and judge the
 * outcome by what is then on the disk.
 */
#include "core/AtomicFileWriter.h"
#include "core/RegularFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct AtomicFileWriterTest : public ::testing::Test
{
    AtomicFileWriterTest() { folder.createDirectory(); }
    ~AtomicFileWriterTest() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    void link (const char* target, const juce::String& name) const
    {
        // The target is stored as given, so a relative one is resolved from the folder that holds
        // the link.
        ASSERT_EQ (::symlink (target, file (name).getFullPathName().toRawUTF8()), 0);
    }

    int entries (const juce::File& f) const { return f.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); }

    // Only picks an unused name. Members are initialised before the constructor's body runs, so
    // the path is ready when the body makes the folder.
    juce::File folder = juce::File::createTempFile ("pelmora-writer");
};

TEST_F (AtomicFileWriterTest, ContentThatCannotBeMadeWritesNothing)
{
    ASSERT_TRUE (file ("take.mid").replaceWithText ("old"));

    // The callback fails after some bytes are already written, so the old text survives only if
    // those bytes never went into take.mid itself.
    const auto result = AtomicFileWriter::replace (file ("take.mid"), [] (juce::OutputStream& out)
                                                   {
                                                       out.writeString ("half of it");
                                                       return false; });

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (file ("take.mid").loadFileAsString(), "old");
    EXPECT_EQ (entries (folder), 1) << "no temporary file is left";
}

TEST_F (AtomicFileWriterTest, LinksAreFollowedAsTheSystemFollowsThem)
{
    // A dangling link names a new file; a relative link in a linked folder is relative
    // to the folder the link is really in, whatever path led to it.
    link ("new.json", "dangling.json");
    ASSERT_TRUE (AtomicFileWriter::replaceContent (file ("dangling.json"), "1", 1).wasOk());
    EXPECT_EQ (file ("new.json").loadFileAsString(), "1");
    EXPECT_TRUE (file ("dangling.json").isSymbolicLink());

    ASSERT_TRUE (file ("real/inner").createDirectory());
    link ("real/inner", "shortcut");
    // The link lies in real/inner, so ../set.json means real/set.json. Resolved from the path as
    // written, shortcut/../set.json, it would land in the test's own folder instead.
    ASSERT_EQ (::symlink ("../set.json", file ("real/inner/up.json").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (AtomicFileWriter::replaceContent (file ("shortcut/up.json"), "2", 1).wasOk());
    EXPECT_EQ (file ("real/set.json").loadFileAsString(), "2");
    EXPECT_FALSE (file ("set.json").exists());

    juce::File named;
    EXPECT_TRUE (AtomicFileWriter::checkTarget (file ("missing/x.json"), named).failed()) << "no such folder";
}

TEST_F (AtomicFileWriterTest, ReadingStopsOneBufferPastTheLimitAndSaysWhy)
{
    ASSERT_TRUE (file ("set.json").replaceWithText (juce::String::repeatedString ("x", 100)));
    juce::MemoryBlock content;

    EXPECT_TRUE (RegularFile::read (file ("set.json"), 100, content).wasOk());
    EXPECT_EQ (content.getSize(), 100u);

    // 100 bytes against a limit of 99. The block still holds the 100 bytes of the read before, so
    // a size of 0 shows that a refusal empties it.
    const auto tooLong = RegularFile::read (file ("set.json"), 99, content);
    EXPECT_TRUE (RegularFile::isTooLong (tooLong));
    EXPECT_EQ (content.getSize(), 0u);

    EXPECT_TRUE (RegularFile::isMissing (RegularFile::read (file ("none.json"), 100, content)));
    // set.json is a file and not a folder, so the system reports a different error here than for
    // an absent name, yet both must count as missing.
    EXPECT_TRUE (RegularFile::isMissing (RegularFile::read (file ("set.json/inside"), 100, content)));
}
} // namespace
