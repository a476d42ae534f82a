#pragma once
#include <cstdint>

// A vertical colour gradient over a rectangle, from the top colour at its top edge to the
// bottom colour at its bottom edge. Painting belongs to the user interface, which implements
// this for its own drawing surface.
class IGradientFill {
public:
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    virtual ~IGradientFill() = default;

    // Colours are 0x00BBGGRR. True when the rectangle was filled.
    virtual bool FillGradientRect(void* surface, const Rect& rect, uint32_t topColour, uint32_t bottomColour) = 0;
};
