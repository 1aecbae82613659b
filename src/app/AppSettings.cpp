/*
 * Keeps named text values in memory and mirrors them to an XML file. The constructor picks the
 * file and loads it once; after that the getters answer from memory, and a setter changes the
 * memory first and then rewrites the whole file. Loading parses into a separate array that
 * replaces the values only after the whole document was accepted, so a bad file leaves the
 * defaults rather than half its content.
 */
#include "AppSettings.h"

#include "core/AtomicFileWriter.h"
#include "core/RegularFile.h"

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// These names are stored in the file, so after renaming one the saved value is no longer found and
// the default applies.
const char* const updateCheckKey = "updateCheckEnabled";
const char* const lastFolderKey = "lastFolder";

/** Reads the settings' XML with expat, which keeps its own stack: the nesting is
    counted and stopped at the limit, and a document type (the door to entity
    expansion) is refused outright.
*/
class SettingsReader
{
public:
    // Keeps a reference, so the array must outlive the reader. Entries are added while parsing, so
    // after a failure it may hold some of them.
    explicit SettingsReader (juce::StringPairArray& v)
        : values (v) {}

    juce::Result parse (const juce::MemoryBlock& data)
    {
        parser = XML_ParserCreate ("UTF-8");

        if (parser == nullptr)
            return juce::Result::fail ("out of memory");

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, &SettingsReader::start, &SettingsReader::end);
        XML_SetStartDoctypeDeclHandler (parser, &SettingsReader::doctype);

        // The final 1 says that this is the whole document, so a truncated file is an error. The
        // size fits an int because load reads with a limit of maxBytes.
        const auto status = XML_Parse (parser, static_cast<const char*> (data.getData()), (int) data.getSize(), 1);

        // A parse ended by stop() reports an error status too; the reason given there is kept
        // instead of expat's general message.
        if (status != XML_STATUS_OK && error.isEmpty())
            error = juce::String (XML_ErrorString (XML_GetErrorCode (parser))) + " at line "
                    + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));

        // Comes after the message is built, since the error code and line number are read from the
        // parser.
        XML_ParserFree (parser);
        return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
    }

private:
    void stop (const juce::String& why)
    {
        // The first reason wins, as expat may still deliver some callbacks after it is told to
        // stop.
        if (error.isEmpty())
            error = why;

        XML_StopParser (parser, XML_FALSE);
    }

    static void XMLCALL start (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        auto& reader = *static_cast<SettingsReader*> (self);

        // Counted before the checks, so the root is level 1 and level 17 is the first refused. The
        // end handler takes the count down again, also for elements skipped below.
        if (++reader.depth > AppSettings::maxDepth)
            return reader.stop ("nested deeper than " + juce::String (AppSettings::maxDepth) + " levels");

        if (reader.depth == 1 && std::strcmp (name, "PROPERTIES") != 0)
            return reader.stop ("it is no settings file");

        // Other elements, and a VALUE at another level, are passed over without an error.
        if (reader.depth != 2 || std::strcmp (name, "VALUE") != 0)
            return;

        juce::String key, value;

        // expat gives names and values alternately in one array that ends with a null, hence the
        // step of two.
        for (auto** a = attributes; a[0] != nullptr; a += 2)
        {
            if (std::strcmp (a[0], "name") == 0)
                key = juce::String::fromUTF8 (a[1]);
            else if (std::strcmp (a[0], "val") == 0)
                value = juce::String::fromUTF8 (a[1]);
        }

        // A repeated name replaces the earlier value, so the last one counts. A VALUE without val
        // stores an empty text.
        if (key.isNotEmpty())
            reader.values.set (key, value);
    }

    static void XMLCALL end (void* self, const XML_Char*) { --static_cast<SettingsReader*> (self)->depth; }

    static void XMLCALL doctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<SettingsReader*> (self)->stop ("it holds a document type declaration");
    }

    juce::StringPairArray& values;
    XML_Parser parser = nullptr;
    int depth = 0;
    juce::String error;
};

juce::String quoted (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; }

void sayOnStderr (const juce::String& line)
{
    std::fprintf (stderr, "pelmora: %s\n", line.toRawUTF8());
}
} // namespace

juce::File AppSettings::defaultFile()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's folder lookup does not read XDG_CONFIG_HOME; a relative value is
    // to be ignored, as the base directory rules say.
    const char* configHome = std::getenv ("XDG_CONFIG_HOME");
    // An empty variable fails the test on its first character as well and falls back to ~/.config.
    const auto base = configHome != nullptr && configHome[0] == '/'
                          ? juce::File (juce::String::fromUTF8 (configHome))
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
#elif JUCE_MAC
    // On macOS the framework's location is ~/Library, so the subfolder is added here.
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
#else
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
    return base.getChildFile ("Pelmora").getChildFile ("Pelmora.settings");
}

AppSettings::AppSettings (const juce::File& location)
    : file (location != juce::File() ? location : defaultFile())
{
    load();
}

void AppSettings::load()
{
    juce::MemoryBlock data;

    if (const auto read = RegularFile::read (file, maxBytes, data); read.failed())
    {
        // A missing file is normal on a first run; any other failure moves what is there out of
        // the way.
        if (! RegularFile::isMissing (read))
            setAside (read.getErrorMessage());

        return;
    }

    // expat would reject empty input as having no root element, and the file would then be set
    // aside.
    if (data.isEmpty())
        return;

    juce::StringPairArray parsed { false };

    if (const auto result = SettingsReader (parsed).parse (data); result.failed())
        return setAside (result.getErrorMessage());

    values = parsed;
}

void AppSettings::setAside (const juce::String& reason)
{
    // Picks a name that is not taken, so a file set aside earlier is not overwritten.
    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling (false);
    // A rename does not open or read what it moves, so it also suits a FIFO, whose opening could
    // block.
    const bool moved = std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;

    sayOnStderr ("the settings file " + quoted (file) + " cannot be read (" + reason + "); "
                 + (moved ? "it was moved to " + quoted (aside) + " and the defaults are used"
                          : juce::String ("it could not be moved aside, and the defaults are used")));
}

void AppSettings::setValue (const juce::String& key, const juce::String& value)
{
    // Names this class does not use but found in the file stay in values, and so are written back
    // with the rest.
    values.set (key, value);

    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", values.getAllKeys()[i]);
        element->setAttribute ("val", values.getAllValues()[i]);
    }

    const auto text = document.toString();
    (void) file.getParentDirectory().createDirectory();

    // The length is in bytes, not characters, and leaves out the terminator. After a failed write
    // the new value still holds in memory for this run.
    if (const auto written = AtomicFileWriter::replaceContent (file, text.toRawUTF8(), text.getNumBytesAsUTF8()); written.failed())
        sayOnStderr ("cannot save the settings to " + quoted (file) + ": " + written.getErrorMessage());
}

bool AppSettings::updateCheckEnabled() const
{
    // Written as "1" and "0"; "true" and "false" are read too. Anything else is no
    // answer, and gives the default rather than switching the check off.
    const auto value = values.getValue (updateCheckKey, {}).trim();

    // " 0 " and "FALSE" switch the check off; a missing value is empty, matches neither and leaves
    // it on.
    if (value == "0" || value.equalsIgnoreCase ("false"))
        return false;

    return true;
}

void AppSettings::setUpdateCheckEnabled (bool enabled)
{
    setValue (updateCheckKey, enabled ? "1" : "0");
}

juce::File AppSettings::lastFolder() const
{
    const auto path = values.getValue (lastFolderKey, {});
    // A missing or relative path gives the empty File, since juce::File expects an absolute one.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void AppSettings::setLastFolder (const juce::File& folder)
{
    setValue (lastFolderKey, folder.getFullPathName());
}
