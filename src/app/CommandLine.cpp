/*
 * Turns the program's arguments into one CommandLine value and supplies the texts printed for it.
 * Parsing runs through the window options, reading left to right: help, version or a faulty
 * argument ends it at once, otherwise the update switch and the set's path are gathered into
 * `window`. The caller then acts on the returned mode.
 */
#include "CommandLine.h"

namespace
{
CommandLine usageError (const juce::String& message)
{
    CommandLine result;
    result.mode = CommandLine::Mode::usageError;
    // No newline here: main adds it, and the usage line, when printing.
    result.error = "pelmora: " + message;
    return result;
}

CommandLine withMode (CommandLine::Mode mode)
{
    CommandLine result;
    result.mode = mode;
    return result;
}
} // namespace

CommandLine CommandLine::parse (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    // A mode of its own is named by the first argument and parses the rest itself, e.g.
    //     if (arguments[0] == "--some-mode") return parseSomeMode (arguments, workingDirectory);
    return parseWindowOptions (arguments, workingDirectory);
}

CommandLine CommandLine::parseWindowOptions (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    CommandLine result;
    bool optionsEnded = false;

    for (const auto& argument : arguments)
    {
        // A lone "-" lands here too and is refused. A set whose name starts with a dash needs "--"
        // first: `-- -a.json` opens -a.json.
        if (! optionsEnded && argument.startsWithChar ('-'))
        {
            // The first deciding argument wins: "--help --bogus" shows the help, "--bogus --help"
            // is a usage error.
            if (argument == "--")
                optionsEnded = true;
            else if (argument == "-h" || argument == "--help")
                return withMode (Mode::help);
            else if (argument == "--version")
                return withMode (Mode::version);
            else if (argument == "--no-update-check")
                result.window.updateCheck = false;
            else
                return usageError ("unknown option '" + argument + "'");

            continue;
        }

        // An empty path would resolve to the working directory itself.
        if (argument.isEmpty())
            return usageError ("the set's path is empty");

        // The default juce::File means no set yet, so even the same path given twice is refused.
        if (result.window.setFile != juce::File())
            return usageError ("one set at a time: '" + result.window.setFile.getFileName() + "' and '" + argument + "' were given");

        // An absolute path replaces the working directory. Whether the file exists is not checked
        // here.
        result.window.setFile = workingDirectory.getChildFile (argument);
    }

    return result;
}

juce::String CommandLine::usageLine()
{
    return "Usage: pelmora [OPTION]... [SET.json]";
}

juce::String CommandLine::helpText()
{
    return usageLine() + "\n"
           + "Invents melodies and plays them as MIDI notes on instruments and music software.\n"
             "\n"
             "  SET.json            open this set at start instead of a new set of one voice\n"
             "  --no-update-check   do not look for a newer version during this run\n"
             "  -h, --help          show this help and exit\n"
             "  --version           show the version and exit\n"
             "  --                  end of options: what follows is the set's path\n"
             "  --render SET.json --bars N --output FILE.mid [--seed S]\n"
             "                      write N bars of the set to a MIDI file, without a window\n"
             "                      (with --seed S, the same file on every run)\n"
             "\n"
             "The daily update check can be switched off for good in the menu under the\n"
             "program's name at the top left of its window.\n";
}

juce::String CommandLine::versionText()
{
    return juce::String ("Pelmora ") + PELMORA_VERSION_STRING;
}

bool CommandLine::namesADisplay (const char* display, const char* waylandDisplay)
{
    // std::getenv gives null for an unset variable; an empty one counts as unset too.
    auto named = [] (const char* value)
    { return value != nullptr && *value != 0; };
    return named (display) || named (waylandDisplay);
}

juce::String CommandLine::noDisplayMessage()
{
    return "Pelmora needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)";
}
