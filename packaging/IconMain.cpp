// pelmora-icons: writes the application's drawn icon as the files a desktop looks up,
// into a folder laid out as the hicolor icon theme:
//
//     pelmora-icons FOLDER NAME
//
// gives FOLDER/{48x48,128x128,256x256}/apps/NAME.png and FOLDER/scalable/apps/NAME.svg.

#include "app/AppIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
bool writePng (const juce::File& file, int side)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream opens an existing file at its end, so without the delete a second run would
    // append the new PNG to the old one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    // A folder that could not be created shows up here as a stream that did not open, and the
    // image is then not drawn.
    return stream.openedOk() && png.writeImageToStream (AppIcon::createImage (side), stream);
}

bool writeSvg (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // The two false flags choose UTF-8 without a byte order mark.
    return file.replaceWithText (AppIcon::createSvg(), false, false, "\n");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "Usage: pelmora-icons FOLDER NAME\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // getChildFile returns an absolute path as it is, so FOLDER may be absolute or relative to the
    // working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto name = juce::String::fromUTF8 (argv[2]);

    for (auto side : { 48, 128, 256 })
    {
        const auto file = folder.getChildFile (juce::String (side) + "x" + juce::String (side)).getChildFile ("apps").getChildFile (name + ".png");
        if (! writePng (file, side))
        {
            // Stops at the first failure, and sizes already written stay in place. Exit code 1
            // marks a failed write, 2 a wrong call.
            std::fprintf (stderr, "Could not write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    const auto svg = folder.getChildFile ("scalable").getChildFile ("apps").getChildFile (name + ".svg");
    if (! writeSvg (svg))
    {
        std::fprintf (stderr, "Could not write %s\n", svg.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
