#include "ConfigurationFile.h"

#include "../core/AtomicFileWriter.h"

juce::String ConfigurationFile::toText (const juce::var& document)
{
    const auto written = juce::JSON::toString (document, true, 15);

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
    JsonReader::parse (data, size, document, limits());
    return document;
}

juce::var ConfigurationFile::parse (const juce::String& text)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::var ConfigurationFile::read (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    // Bounded even where the size is unknown or unending (a device, a pipe).
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);

    if (in.getStatus().failed() || data.getSize() > maxBytes)
        return {};

    return parse (data.getData(), data.getSize());
}

bool ConfigurationFile::write (const juce::File& file, const juce::var& document)
{
    const auto text = toText (document);
    return AtomicFileWriter::replaceContent (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
