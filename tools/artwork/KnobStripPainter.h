#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints the editor's knob strips: 129 square frames stacked top to bottom, frame 0 at the
// minimum (pointer to the lower left), the middle frame pointing up, the last at the maximum.
namespace KnobStripPainter
{
// Brushed-metal cap on a dark ribbed skirt with an engraved pointer, 97 x 97 per frame.
constexpr int largeFrameSize = 97;
juce::Image paintLargeKnobFrame(float pointerAngleRadians);
juce::Image paintLargeKnobStrip();

// Dark knob with a thin bright ring and a white pointer line, 65 x 65 per frame.
constexpr int smallFrameSize = 65;
juce::Image paintSmallKnobFrame(float pointerAngleRadians);
juce::Image paintSmallKnobStrip();
} // namespace KnobStripPainter
