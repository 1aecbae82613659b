#pragma once

#include <juce_core/juce_core.h>

/**
    The few settings the program remembers between runs, in the user's settings file.

    On Linux the file is "Pelmora/Pelmora.settings" in the user's configuration folder:
    $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. On macOS it is in
    ~/Library/Application Support, elsewhere in the user's application data folder, as
    the framework's properties files are. The file is XML,
    a PROPERTIES element of VALUE elements with a name and a val attribute.

    The file is read with bounded size and nesting and only when it is a regular file.
    One that cannot be read (too long, too deep, not such XML, or a FIFO, a device or a
    folder in its place) is moved aside, to a sibling whose name ends in ".unreadable",
    with one line on stderr, and the defaults are used; a missing or empty file gives the
    defaults quietly. A value that is not what its setting takes gives that setting's
    default. Every change is written at once, through AtomicFileWriter, so nothing is
    lost when the program ends abruptly; a write that fails says so on stderr.

    Message thread.
*/
class AppSettings
{
public:
    /** Opens the settings at their usual place, or at `location` when it is given
        (tests and tools keep their settings out of the user's folder).
    */
    explicit AppSettings (const juce::File& location = {});

    /** The usual place of the settings file. */
    static juce::File defaultFile();

    /** Where the settings are stored. */
    juce::File getFile() const { return file; }

    //==============================================================================
    /** Whether the program looks once a day for a newer version; true by default. */
    bool updateCheckEnabled() const;
    void setUpdateCheckEnabled (bool enabled);

    /** The folder the Save and Load dialogs showed last; empty before the first. */
    juce::File lastFolder() const;
    void setLastFolder (const juce::File& folder);

    /** A settings file longer than this, or nested deeper, is not one. */
    static constexpr size_t maxBytes = 64 * 1024;
    static constexpr int maxDepth = 16;

private:
    void load();
    void setAside (const juce::String& reason);
    void setValue (const juce::String& key, const juce::String& value);

    juce::File file;
    juce::StringPairArray values { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};
