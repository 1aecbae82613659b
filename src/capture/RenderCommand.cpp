#include "RenderCommand.h"

#include "core/AtomicFileWriter.h"
#include "core/ExitSignals.h"
#include "core/RegularFile.h"
#include "engine/ConfigurationFile.h"

#include "SetRenderer.h"
#include "StreamedTakeWriter.h"

#include <iostream>
#include <optional>

namespace
{
constexpr int badInput = 2;

int fail (const juce::String& message)
{
    std::cerr << "pelmora: " << message.toStdString() << std::endl;
    return badInput;
}

/** A whole number in low..high written in plain decimal digits, else nothing. */
std::optional<juce::int64> wholeNumber (const juce::String& text, juce::int64 low, juce::int64 high)
{
    if (text.isEmpty() || text.length() > 12 || ! text.containsOnly ("0123456789"))
        return {};

    const auto value = text.getLargeIntValue();
    if (value < low || value > high)
        return {};

    return value;
}

juce::File fileFrom (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String quoted (const juce::String& path) { return "\"" + path + "\""; }

/** What a caught signal leaves: a line on stderr, no file, and the exit status that
    tells the parent why.
*/
int stoppedBySignal (int signal)
{
    std::cerr << "pelmora: stopped by " << ExitSignals::nameOf (signal).toStdString() << "; nothing was written" << std::endl;
    return ExitSignals::exitStatusFor (signal);
}

/** The render's writer, which ends the render once SIGINT, SIGTERM or SIGHUP came. */
struct SignalWatchingWriter : public StreamedTakeWriter
{
    using StreamedTakeWriter::StreamedTakeWriter;
    bool shouldStop() override { return ExitSignals::received() != 0; }
};
} // namespace

bool RenderCommand::isRequested (const juce::StringArray& args)
{
    return args.contains ("--render");
}

juce::String RenderCommand::helpText()
{
    return "  --render SET.json --bars N --output FILE.mid [--seed S]\n"
           "                 Play the set for N bars of 4 beats (1 to 10000) at its tempo\n"
           "                 (held to 20 to 300 BPM), without a window or MIDI device, and\n"
           "                 write every note to a MIDI file. With --seed S (0 to\n"
           "                 4294967295) the file is the same on every run.\n";
}

int RenderCommand::run (const juce::StringArray& args)
{
    // A signal now ends the render cleanly: no file, a line that says so, and 128 + the
    // signal's number. Without the handlers the signals keep their default action.
    ExitSignals::install();

    juce::StringPairArray given;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];

        if (option != "--render" && option != "--bars" && option != "--output" && option != "--seed")
            return fail ("unknown option " + quoted (option) + " for --render (see --help)");

        if (given.containsKey (option))
            return fail (option + " is given twice");

        if (i + 1 >= args.size() || args[i + 1].isEmpty() || args[i + 1].startsWith ("--"))
            return fail (option + " needs a value");

        given.set (option, args[++i]);
    }

    if (! given.containsKey ("--bars") || ! given.containsKey ("--output"))
        return fail ("--render needs --bars N and --output FILE.mid");

    const auto bars = wholeNumber (given["--bars"], 1, maxBars);
    if (! bars)
        return fail ("--bars must be a whole number from 1 to " + juce::String (maxBars) + ", not " + quoted (given["--bars"]));

    std::optional<juce::uint32> seed;
    if (given.containsKey ("--seed"))
    {
        const auto s = wholeNumber (given["--seed"], 0, 0xffffffffLL);
        if (! s)
            return fail ("--seed must be a whole number from 0 to 4294967295, not " + quoted (given["--seed"]));
        seed = (juce::uint32) *s;
    }

    const auto setPath = given["--render"];
    const auto setFile = fileFrom (setPath);
    const auto outputPath = given["--output"];
    const auto output = fileFrom (outputPath);

    // The same bounded, strict reader as Load: a FIFO or a device is refused at once.
    juce::var set;
    if (const auto read = ConfigurationFile::read (setFile, set); read.failed())
    {
        if (ConfigurationFile::isNotJson (read))
            return fail (quoted (setPath) + " is not a valid set");

        return fail ("cannot read the set " + quoted (setPath) + ": " + read.getErrorMessage());
    }

    if (! SetRenderer::isPlayableSet (set))
        return fail (quoted (setPath) + " is not a valid set");

    // Checked before the render, so a bad output costs no time: the file written is the
    // one a link names, and it must be a regular file or a new name.
    juce::File outputFile;
    if (const auto checked = AtomicFileWriter::checkTarget (output, outputFile); checked.failed())
        return fail ("cannot write " + quoted (outputPath) + ": " + checked.getErrorMessage());

    juce::File setItself;
    if (RegularFile::followLinks (setFile, setItself).wasOk() && outputFile == setItself)
        return fail ("the output " + quoted (outputPath) + " would replace the set");

    // The notes go to disk as they are made: memory does not grow with the bars. A
    // signal ends the render between two wake-ups of the engine, and the writer's
    // temporary files go with it.
    SignalWatchingWriter writer (outputFile);
    const auto rendered = SetRenderer::render (set, (int) *bars, seed, writer);
    if (rendered.stopped)
        return stoppedBySignal (ExitSignals::received());

    if (! rendered.complete)
        return fail ("the set stopped advancing after " + juce::String (rendered.notes) + " notes; nothing was written");

    // From here the file is written whole (through a temporary file) and reported; a
    // signal while it is written waits for that.
    if (const auto signal = ExitSignals::received())
        return stoppedBySignal (signal);

    if (const auto written = writer.finish (setFile.getFileNameWithoutExtension(), rendered.endMs); written.failed())
        return fail ("cannot write " + quoted (outputPath) + ": " + written.getErrorMessage());

    std::cout << output.getFullPathName().toStdString() << ": " << rendered.notes << " notes" << std::endl;
    return 0;
}
