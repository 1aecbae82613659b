#pragma once

#include <cstdint>
#include <string>

/** A second connection to the X display of the tests, looking from outside the
    program as a screenshot or a window manager does. Kept apart from the framework's
    headers: Xlib's macros clash with its names.
*/
class ScreenReader
{
public:
    ScreenReader();
    ~ScreenReader();

    bool isOpen() const noexcept { return display != nullptr; }

    /** The colour on the screen at a point, as 0xRRGGBB. */
    std::uint32_t pixel (int x, int y) const;

    /** A window's property of type UTF8_STRING ("" when it has none). */
    std::string utf8Property (unsigned long window, const char* name) const;

private:
    void* display = nullptr;
};
