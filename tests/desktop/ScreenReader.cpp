/*
 * Asks the X server directly, over its own connection, for the colour at a point of the root
 * window and for the text of a window property, and frees what Xlib hands back before returning.
 */
#include "ScreenReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

ScreenReader::ScreenReader()
    : display (XOpenDisplay (nullptr))
{
}

ScreenReader::~ScreenReader()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

std::uint32_t ScreenReader::pixel (int x, int y) const
{
    auto* d = static_cast<Display*> (display);
    XImage* image = XGetImage (d, DefaultRootWindow (d), x, y, 1, 1, AllPlanes, ZPixmap);
    // A failed capture reads as 0, the same value as a black pixel.
    if (image == nullptr)
        return 0;
    const auto value = (std::uint32_t) XGetPixel (image, 0, 0) & 0xffffffu;
    XDestroyImage (image);
    return value;
}

std::string ScreenReader::utf8Property (unsigned long window, const char* name) const
{
    auto* d = static_cast<Display*> (display);
    const auto property = XInternAtom (d, name, False);
    const auto utf8 = XInternAtom (d, "UTF8_STRING", False);

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 16384 bytes of text come back.
    if (XGetWindowProperty (d, window, property, 0, 4096, False, utf8, &type, &format, &count, &after, &data) != Success || data == nullptr)
        return {};

    std::string text = type == utf8 && format == 8 ? std::string (reinterpret_cast<const char*> (data), count) : std::string();
    XFree (data);
    return text;
}
