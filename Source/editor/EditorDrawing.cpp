/*
 * Implements the shared drawing helpers as free functions that keep no state between calls, so the
 * look-and-feels can call them in any order. Fonts come from typeface pointers that may be null,
 * and colours from packed RGB plus an alpha fraction. A knob picture is one frame cut from a
 * vertical image strip, chosen by the slider's proportion and drawn into a square fitted to the
 * slider area. A framed button is three rounded rectangles of one size at different offsets, with
 * fitted text drawn over them.
 */
#include "editor/EditorDrawing.h"

#include <cmath>

namespace editorDrawing
{
namespace
{
// Each rectangle of a framed button is this much narrower and shorter than the button, so that its
// offsets plus its outline stay inside the button.
constexpr float buttonInsetTotal = 4.0f;
constexpr float buttonCornerSize = 1.5f;
constexpr float buttonFillOffset = 1.25f;
constexpr float buttonLightOffset = 0.65f;
constexpr float buttonDarkOffset = 1.85f;
constexpr float buttonOutlineThickness = 2.7f;
constexpr float buttonTextHeight = 30.0f;
constexpr int buttonTextBottomMargin = 2;
constexpr int buttonTextMaxLines = 2;
// A minimum horizontal scale of 1 for drawFittedText, so text that does not fit is never
// compressed sideways.
constexpr float neverSqueezed = 1.0f;
constexpr float bubbleCornerSize = 2.0f;
} // namespace

juce::Typeface::Ptr loadTypeface(const char* data, int sizeInBytes)
{
    // A null pointer or a non-positive size gives null without calling the library, so callers
    // only have to check one result.
    if (data == nullptr || sizeInBytes <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(data, (size_t)sizeInBytes);
}

juce::Font fontOf(const juce::Typeface::Ptr& typeface)
{
    // A null typeface falls back to a default Font rather than failing, so a missing font still
    // draws text.
    if (typeface == nullptr)
        return juce::Font();
    return juce::Font(typeface);
}

juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height)
{
    auto font = fontOf(typeface);
    font.setHeight(height);
    return font;
}

juce::uint8 fractionToByte(float fraction)
{
    // Clamping first keeps 255 times the fraction inside a byte; for example 0.4 gives
    // roundToInt(102.0) = 102.
    if (fraction <= 0.0f)
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return (juce::uint8)juce::roundToInt(255.0f * fraction);
}

juce::Colour colourWithAlpha(juce::uint32 rgb, float alpha)
{
    // Shifting and then casting to a byte keeps only bits 16–23, 8–15 and 0–7, so any top byte of
    // rgb is ignored; 0x123456 gives red 0x12, green 0x34 and blue 0x56.
    return juce::Colour((juce::uint8)(rgb >> 16), (juce::uint8)(rgb >> 8), (juce::uint8)rgb,
                        fractionToByte(alpha));
}

int knobFrameIndex(int frames, float proportionOfTravel)
{
    // With 129 frames, 0 gives frame 0, 1 gives frame 128 and 0.5 gives ceil(64.0) = 64, while
    // 0.501 gives ceil(64.128) = 65.
    return (int)std::ceil((double)(frames - 1) * (double)proportionOfTravel);
}

juce::Rectangle<int> knobDestination(int x, int y, int width, int height)
{
    const float halfWidth = (float)width * 0.5f;
    const float halfHeight = (float)height * 0.5f;
    // Half the smaller side less half a pixel, so the square fits inside the area even when the
    // area is not square.
    const float radius = juce::jmin(halfHeight, halfWidth) - 0.5f;
    const int side = 2 * (int)radius;
    // For a 155 × 155 area at (0, 0) the radius is 77 and the side 154; the left is (int)(-1 +
    // 77.5 - 77) = (int)(-0.5), which truncates towards zero to 0.
    const int left = (int)(((float)x - 1.0f) + halfWidth - radius);
    const int top = (int)(((float)y - 1.0f) + halfHeight - radius);
    return {left, top, side, side};
}

void drawKnobFrame(juce::Graphics& g, const juce::Image& strip, int x, int y, int width, int height,
                   float proportionOfTravel)
{
    const auto destination = knobDestination(x, y, width, height);
    int frameSide = 0;
    int frameTop = 0;
    // An invalid strip leaves the source size at 0, so drawImage gets an empty source rectangle.
    if (strip.isValid())
    {
        frameSide = strip.getWidth();
        // The strip is assumed square-framed: its width is one frame's side and its height is a
        // whole number of frames.
        const int frames = strip.getHeight() / frameSide;
        frameTop = knobFrameIndex(frames, proportionOfTravel) * frameSide;
    }
    g.drawImage(strip, destination.getX(), destination.getY(), destination.getWidth(),
                destination.getHeight(), 0, frameTop, frameSide, frameSide, false);
}

void drawFramedButtonBackground(juce::Graphics& g, const juce::Button& button,
                                const ButtonColours& colours)
{
    // Clamped at zero so a button smaller than the inset gives empty rectangles instead of
    // negative sizes.
    const float width = juce::jmax(0.0f, (float)button.getWidth() - buttonInsetTotal);
    const float height = juce::jmax(0.0f, (float)button.getHeight() - buttonInsetTotal);

    g.setColour(colours.fill);
    // The fill goes first so that both outlines are drawn over it; the dark outline comes last, so
    // it covers the light one where they overlap.
    g.fillRoundedRectangle(buttonFillOffset, buttonFillOffset, width, height, buttonCornerSize);

    g.setColour(colours.lightOutline);
    g.drawRoundedRectangle(buttonLightOffset, buttonLightOffset, width, height, buttonCornerSize,
                           buttonOutlineThickness);

    g.setColour(button.getToggleState() ? colours.darkOutlineOn : colours.darkOutlineOff);
    g.drawRoundedRectangle(buttonDarkOffset, buttonDarkOffset, width, height, buttonCornerSize,
                           buttonOutlineThickness);
}

void drawFramedButtonText(juce::Graphics& g, const juce::TextButton& button,
                          const juce::Typeface::Ptr& typeface, const ButtonColours& colours)
{
    g.setFont(fontOf(typeface, buttonTextHeight));
    g.setColour(button.getToggleState() ? colours.textOn : colours.textOff);
    // The bottom margin lifts the text's box 2 pixels above the button's bottom edge.
    g.drawFittedText(button.getButtonText(), 0, 0, button.getWidth(),
                     button.getHeight() - buttonTextBottomMargin, juce::Justification::centred,
                     buttonTextMaxLines, neverSqueezed);
}

void drawFlatBubble(juce::Graphics& g, const juce::Rectangle<float>& body)
{
    g.setColour(juce::Colour(popupColour));
    g.fillRoundedRectangle(body, bubbleCornerSize);
}
} // namespace editorDrawing
