/*
 * Feeds argument lists to the command line parser and checks the mode, the set's path, the update
 * flag and the error text it returns. Nothing is started and no file is needed, since parsing
 * yields a plain result. The texts shown to the user are compared literally or by layout, so a
 * change of wording has to be made here too.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
using Mode = CommandLine::Mode;

const juce::File workingDirectory ("/home/player/sets");

// Fixes the folder that relative paths start from, so the results do not depend on where the tests
// are run.
CommandLine parse (const juce::StringArray& arguments)
{
    return CommandLine::parse (arguments, workingDirectory);
}

TEST (CommandLine, NoArgumentsStartTheWindowWithTheDefaultSetAndTheUpdateCheck)
{
    const auto c = parse ({});
    EXPECT_EQ (c.mode, Mode::window);
    EXPECT_EQ (c.window.setFile, juce::File());
    EXPECT_TRUE (c.window.updateCheck);
    EXPECT_TRUE (c.error.isEmpty());
}

TEST (CommandLine, ReadsEachOption)
{
    // A row is checked in full, including the fields its arguments leave alone. With help or
    // version, the set file and the update flag are expected at their defaults even when other
    // arguments named them.
    struct Case
    {
        juce::StringArray arguments;
        Mode mode;
        const char* setFile; // empty: none
        bool updateCheck;
    };

    const Case cases[] = {
        { { "--help" }, Mode::help, "", true },
        { { "-h" }, Mode::help, "", true },
        { { "--version" }, Mode::version, "", true },
        { { "--no-update-check" }, Mode::window, "", false },
        { { "my set.json" }, Mode::window, "/home/player/sets/my set.json", true },
        { { "../other/set.json" }, Mode::window, "/home/player/other/set.json", true },
        { { "/tmp/a.json", "--no-update-check" }, Mode::window, "/tmp/a.json", false },
        { { "--no-update-check", "/tmp/a.json" }, Mode::window, "/tmp/a.json", false },
        // help and version win wherever they stand
        { { "a.json", "--no-update-check", "--help" }, Mode::help, "", true },
        { { "a.json", "--version" }, Mode::version, "", true },
        // after "--" everything is the set's path
        { { "--", "--help" }, Mode::window, "/home/player/sets/--help", true },
        { { "--no-update-check", "--", "-x.json" }, Mode::window, "/home/player/sets/-x.json", false },
    };

    for (const auto& c : cases)
    {
        const auto what = c.arguments.joinIntoString (" ");
        const auto result = parse (c.arguments);
        EXPECT_EQ (result.mode, c.mode) << what;
        // An empty File has an empty full path, so the "" rows check that no set was chosen.
        // "../other/set.json" is resolved against /home/player/sets and loses its dots.
        EXPECT_EQ (result.window.setFile.getFullPathName(), juce::String (c.setFile)) << what;
        EXPECT_EQ (result.window.updateCheck, c.updateCheck) << what;
    }
}

TEST (CommandLine, AMistakeGivesOneLineNamingIt)
{
    // The "-x", "--help" row limits the rule that help wins: an unknown option in front of it is
    // still an error. Options are matched exactly, so a different case or an added value makes
    // them unknown.
    struct Case
    {
        juce::StringArray arguments;
        const char* error;
    };

    const Case cases[] = {
        { { "--bogus" }, "pelmora: unknown option '--bogus'" },
        { { "-x", "--help" }, "pelmora: unknown option '-x'" },
        { { "-" }, "pelmora: unknown option '-'" },
        { { "--no-update-check=yes" }, "pelmora: unknown option '--no-update-check=yes'" },
        { { "--HELP" }, "pelmora: unknown option '--HELP'" },
        { { "a.json", "b.json" }, "pelmora: one set at a time: 'a.json' and 'b.json' were given" },
        { { "" }, "pelmora: the set's path is empty" },
    };

    for (const auto& c : cases)
    {
        const auto result = parse (c.arguments);
        EXPECT_EQ (result.mode, Mode::usageError) << c.error;
        EXPECT_EQ (result.error, juce::String (c.error));
        EXPECT_FALSE (result.error.containsAnyOf ("\r\n"));
    }

    EXPECT_EQ (CommandLine::usageErrorExitCode, 2);
}

TEST (CommandLine, HelpShowsTheUsageFirstAndEveryOptionOnALineOfItsOwn)
{
    const auto lines = juce::StringArray::fromLines (CommandLine::helpText());
    EXPECT_EQ (lines[0], CommandLine::usageLine());
    EXPECT_EQ (CommandLine::usageLine(), juce::String ("Usage: pelmora [OPTION]... [SET.json]"));

    for (auto option : { "SET.json", "--no-update-check", "-h, --help", "--version", "--", "--render" })
    {
        int found = 0;
        // The space after the option matters: without it, "--" would also match the lines of
        // "--version" and the other long options.
        for (const auto& line : lines)
            if (line.startsWith (juce::String ("  ") + option + " "))
                ++found;
        EXPECT_EQ (found, 1) << option;
    }

    // Keeps the help readable in a terminal 80 columns wide.
    for (const auto& line : lines)
        EXPECT_LE (line.length(), 80) << line;
}

TEST (CommandLine, VersionAndTheDisplayRule)
{
    EXPECT_EQ (CommandLine::versionText(), juce::String ("Pelmora 1.0.0"));

    // Either variable is enough, and an empty value counts the same as one that is not set.
    EXPECT_FALSE (CommandLine::namesADisplay (nullptr, nullptr));
    EXPECT_FALSE (CommandLine::namesADisplay ("", ""));
    EXPECT_TRUE (CommandLine::namesADisplay (":0", nullptr));
    EXPECT_TRUE (CommandLine::namesADisplay (nullptr, "wayland-0"));
    EXPECT_TRUE (CommandLine::namesADisplay ("", "wayland-0"));
    EXPECT_EQ (CommandLine::noDisplayMessage(), juce::String ("Pelmora needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)"));
}
} // namespace
