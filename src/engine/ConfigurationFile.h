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

    /** Reads at most `maxBytes` + 1 bytes of the file and parses them; void when the
        file cannot be read, is longer, or is not JSON.
    */
    static juce::var read (const juce::File& file);

    /** Replaces the file's content with the document's text (AtomicFileWriter): false on
        any failure, when the old file is left as it was.
    */
    static bool write (const juce::File& file, const juce::var& document);
};
