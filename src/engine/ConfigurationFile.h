#pragma once

#include "../core/JsonReader.h"

/**
    The text form of a set: what Save writes and what Load reads, around the engine's
    `toJSON` and `fromJSON`.

    The text is the framework's JSON writer's, on one line. Reading goes through the
    strict reader with the limits of a set file. Stateless: any thread; the file
    operations belong to the message thread, which runs Save and Load.
*/
struct ConfigurationFile
{
    /** A set of 16 voices is some ten kilobytes; a file longer than this is none. */
    static constexpr size_t maxBytes = 1024 * 1024;

    /** Sets nest three levels deep; the load command has always taken up to 256. */
    static constexpr int maxDepth = 256;

    static JsonReader::Limits limits() { return { maxBytes, maxDepth, 1000, 10000 }; }

    /** The document as Save writes it: the framework's JSON writer, all on one line.
        The one escape that writer makes and JSON lacks, "\a" for U+0007, is written as
        "\u0007", so whatever is saved loads again.
    */
    static juce::String toText (const juce::var& document);

    /** The parsed document (an object or an array), or void when the bytes are not
        JSON within the limits above.
    */
    static juce::var parse (const void* data, size_t size);
    static juce::var parse (const juce::String& text);

    /** Reads the file (a regular file of at most `maxBytes`, RegularFile) and parses
        it. On failure `document` is void and the Result says why, in words that follow
        "cannot read ...: " ("it is a FIFO (a named pipe), not a file", "it is not JSON:
        ..."). A FIFO, a device or a folder is refused at once, without blocking.
    */
    static juce::Result read (const juce::File& file, juce::var& document);

    /** True when `read` failed on what the file holds (too long, or not JSON within
        the limits), not on what it is or whether it could be opened.
    */
    static bool isNotJson (const juce::Result& readResult);

    /** The same, without the reason: void when the file cannot be read or is not JSON. */
    static juce::var read (const juce::File& file);

    /** Replaces the file's content with the document's text (AtomicFileWriter: a link is
        followed, anything but a regular file or a new name is refused). On failure the
        old file is left as it was and the Result says why.
    */
    static juce::Result write (const juce::File& file, const juce::var& document);
};
