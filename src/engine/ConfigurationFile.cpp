/*
 * Converts a set between its document and its text, in memory or in a file. Every way of reading
 * ends in JsonReader with the same limits, and writing passes the finished text to
 * AtomicFileWriter.
 */
#include "ConfigurationFile.h"

#include "../core/AtomicFileWriter.h"
#include "../core/RegularFile.h"

namespace
{
// Both a message prefix and a marker: read() puts it before failures of content, and isNotJson()
// recognises them by it.
const char* const notJson = "it is not JSON: ";
}

juce::String ConfigurationFile::toText (const juce::var& document)
{
    const auto written = juce::JSON::toString (document, true, 15);

    // Only a quick test: the value C:\abc is written as C:\\abc and matches too, so the loop below
    // has to tell the two apart.
    if (! written.contains ("\\a"))
        return written;

    // Outside strings the writer puts no backslash, and inside one it writes a
    // backslash as "\\": read from the left, each backslash starts one escape.
    juce::MemoryOutputStream out;

    for (auto p = written.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c != '\\')
        {
            out.appendUTF8Char (c);
            continue;
        }

        // Taking the second character along with the backslash keeps pairs together: in C:\\abc
        // the two backslashes are copied as one escape and the a follows as plain text.
        const auto escaped = p.getAndAdvance();

        if (escaped == 'a')
            out << "\\u0007";
        else
            out << "\\" << juce::String::charToString (escaped);
    }

    return out.toUTF8();
}

juce::var ConfigurationFile::parse (const void* data, size_t size)
{
    juce::var document;
    // The Result can be dropped, since a failed parse leaves the document void.
    JsonReader::parse (data, size, document, limits());
    return document;
}

juce::var ConfigurationFile::parse (const juce::String& text)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result ConfigurationFile::read (const juce::File& file, juce::var& document)
{
    document = juce::var();
    juce::MemoryBlock data;

    // "it is longer than 1048576 bytes" becomes "it is not JSON: longer than 1048576 bytes"; other
    // failures keep their wording, so isNotJson() stays false for them.
    if (const auto read = RegularFile::read (file, maxBytes, data); read.failed())
        return RegularFile::isTooLong (read) ? juce::Result::fail (notJson + read.getErrorMessage().fromFirstOccurrenceOf ("it is ", false, false))
                                             : read;

    if (const auto parsed = JsonReader::parse (data.getData(), data.getSize(), document, limits()); parsed.failed())
        return juce::Result::fail (notJson + parsed.getErrorMessage());

    return juce::Result::ok();
}

bool ConfigurationFile::isNotJson (const juce::Result& readResult)
{
    return readResult.getErrorMessage().startsWith (notJson);
}

juce::var ConfigurationFile::read (const juce::File& file)
{
    juce::var document;
    (void) read (file, document);
    return document;
}

juce::Result ConfigurationFile::write (const juce::File& file, const juce::var& document)
{
    const auto text = toText (document);
    return AtomicFileWriter::replaceContent (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
