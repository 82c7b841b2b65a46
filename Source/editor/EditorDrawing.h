#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing pieces shared by the editor's look-and-feels and components: embedded typefaces,
// image-strip knob frames and the framed button style.
namespace editorDrawing
{
// A typeface made from embedded font bytes, or null when there are no bytes.
juce::Typeface::Ptr loadTypeface(const char* data, int sizeInBytes);

// A font of the typeface at the library's default height; the library's default typeface when
// the typeface is null.
juce::Font fontOf(const juce::Typeface::Ptr& typeface);

// The same font with the given height.
juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height);

// A colour component or alpha given as a fraction turned into a byte: 0 at or below 0, 255 at
// or above 1, otherwise the nearest integer to 255 times the fraction.
juce::uint8 fractionToByte(float fraction);

// An RGB colour (0xrrggbb) with an alpha given as a fraction.
juce::Colour colourWithAlpha(juce::uint32 rgb, float alpha);

// The frame of a strip of `frames` square frames that shows the knob at a proportion of its
// travel: the proportion times the last frame index, always rounded up.
int knobFrameIndex(int frames, float proportionOfTravel);

// The square that a knob frame is drawn into, for a slider area at (x, y) of width × height.
juce::Rectangle<int> knobDestination(int x, int y, int width, int height);

// Draws the strip's frame for the proportion into the knob's square. A null strip draws
// nothing.
void drawKnobFrame(juce::Graphics& g, const juce::Image& strip, int x, int y, int width, int height,
                   float proportionOfTravel);

// The colours of one framed-button style.
struct ButtonColours
{
    juce::Colour fill;
    juce::Colour lightOutline;
    juce::Colour darkOutlineOn;
    juce::Colour darkOutlineOff;
    juce::Colour textOn;
    juce::Colour textOff;
};

// Three rounded rectangles: a fill, a light outline up-left and a dark outline down-right.
void drawFramedButtonBackground(juce::Graphics& g, const juce::Button& button,
                                const ButtonColours& colours);

// The button's text in the font at height 30, at most two lines, centred, never squeezed.
void drawFramedButtonText(juce::Graphics& g, const juce::TextButton& button,
                          const juce::Typeface::Ptr& typeface, const ButtonColours& colours);

// A value bubble without a pointer: the body as a flat rounded rectangle.
void drawFlatBubble(juce::Graphics& g, const juce::Rectangle<float>& body);

// Colour of value bubbles and popup menus.
constexpr juce::uint32 popupColour = 0xff616161;
} // namespace editorDrawing
