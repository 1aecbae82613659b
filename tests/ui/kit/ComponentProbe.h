#pragma once

// Helpers for component tests: snapshots read as premultiplied ARGB, the colour a
// correct renderer stores for a fill, built mouse events and a repaint counter.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace probe
{
/** Paints the component at its size, exactly as the framework would, into a fresh image. */
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** The stored (premultiplied) pixel at (x, y), as 0xAARRGGBB text. */
inline std::string pixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    return juce::String::toHexString ((juce::int64) p->getInARGBMaskOrder()).paddedLeft ('0', 8).toStdString();
}

/** What a fill of `colour` over an empty (transparent) pixel stores. */
inline std::string stored (juce::Colour colour)
{
    return juce::String::toHexString ((juce::int64) colour.getPixelARGB().getInARGBMaskOrder())
        .paddedLeft ('0', 8)
        .toStdString();
}

/** What fills of `first`, then each further colour, store in an empty pixel. */
inline std::string stored (juce::Colour first, std::initializer_list<juce::Colour> layers)
{
    auto p = first.getPixelARGB();
    for (auto c : layers)
        p.blend (c.getPixelARGB());

    return juce::String::toHexString ((juce::int64) p.getInARGBMaskOrder()).paddedLeft ('0', 8).toStdString();
}

/** A mouse event at (x, y) in c's coordinates, as the framework delivers it to c. */
inline juce::MouseEvent mouseAt (juce::Component& c,
                                 float x,
                                 float y,
                                 juce::ModifierKeys mods = {},
                                 juce::Point<float> downAt = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             { x, y },
                             mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &c,
                             &c,
                             now,
                             downAt,
                             now,
                             1,
                             false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

/**
    Counts the repaints a component asks for, and keeps the area of each. Attach it to a visible component; the
    component owns it. Painting through a snapshot is not affected.
*/
struct RepaintCounter : public juce::CachedComponentImage
{
    static RepaintCounter& attachTo (juce::Component& c)
    {
        auto* counter = new RepaintCounter();
        c.setCachedComponentImage (counter);
        counter->owner = &c;
        counter->count = 0; // attaching repaints once
        counter->areas.clear();
        return *counter;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        areas.push_back (owner != nullptr ? owner->getLocalBounds() : juce::Rectangle<int>());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++count;
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    int count = 0;
    std::vector<juce::Rectangle<int>> areas; // each repaint's area, in the component's coordinates
    juce::Component* owner = nullptr;
};
} // namespace probe
