// pelmora-bench-load: what loading a set file costs, as the Load command does it
// (ConfigurationFile::read, then fromJSON when the file is JSON).
//
// Each file is loaded in a child process of its own, so its peak memory is its own.
// Prints "<figure>: <number>" lines, for each file:
//   load_<file>_ms            reading, parsing and applying it
//   load_<file>_peak_rss_mb   the child's peak resident memory (engine included)
//   load_<file>_refused       1 when Load would say "Invalid JSON file.", else 0
// Files: a typical 16-voice set; a 50 MB set; a set nested 10^5 deep; and the two
// costliest files the reader takes, a megabyte of empty arrays and a megabyte of voices.

#include "engine/ConfigurationFile.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string repeated (const std::string& s, size_t n)
{
    std::string out;
    out.reserve (s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string sixteenVoices()
{
    VirtualMidiService service;
    MIDIOutputManager outputs { service };
    SequencerEngine engine { outputs };
    for (int i = 1; i < 16; ++i)
        engine.addVoice();
    return ConfigurationFile::toText (engine.toJSON()).toStdString();
}

/** Loads the file in a child and prints its figures. */
void measure (const char* name, const juce::File& file)
{
    std::fflush (stdout);
    const auto child = fork();

    if (child == 0)
    {
        VirtualMidiService service;
        MIDIOutputManager outputs { service };
        SequencerEngine engine { outputs };

        const auto start = std::chrono::steady_clock::now();
        const auto document = ConfigurationFile::read (file);
        if (! document.isVoid())
            engine.fromJSON (document);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

        std::printf ("load_%s_ms: %.2f\nload_%s_refused: %d\n", name, ms, name, document.isVoid() ? 1 : 0);
        std::fflush (stdout);
        _exit (0);
    }

    int status = 0;
    rusage usage {};
    wait4 (child, &status, 0, &usage);
    std::printf ("load_%s_peak_rss_mb: %.1f\n", name, (double) usage.ru_maxrss / 1024.0);
}
} // namespace

int main()
{
    const auto folder = juce::File::createTempFile ("pelmora-bench-load");
    folder.createDirectory();

    const auto set = sixteenVoices();
    const auto voice = set.substr (set.find ("[{") + 1, set.find ("}, {") - set.find ("[{") + 2);

    struct Case
    {
        const char* name;
        std::function<std::string()> content;
    };

    // Made and written one at a time, so that no child inherits a big parent.
    const Case cases[] = {
        { "typical_16_voices", [&]
          { return set; } },
        { "50mb", []
          { return "{\"voices\":[" + repeated ("{\"midiChannel\":1},", 2800000) + "{}]}"; } },
        { "nested_1e5", []
          { return repeated ("{\"voices\":", 100000); } },
        { "1mib_arrays", []
          { return "[" + repeated ("[],", 349000) + "[]]"; } },
        { "1mib_voices", [&]
          { return "{\"voices\":[" + repeated (voice, (ConfigurationFile::maxBytes - 20) / voice.size()) + "{}]}"; } },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (juce::String (c.name) + ".json");
        {
            const auto content = c.content();
            file.replaceWithData (content.data(), content.size());
        }
        std::printf ("load_%s_bytes: %lld\n", c.name, (long long) file.getSize());
        measure (c.name, file);
    }

    folder.deleteRecursively();
    return 0;
}
