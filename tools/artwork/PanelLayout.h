#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor places its controls on the 1240 x 350 panel, and where a knob strip's frame
// lands inside a knob's bounds. The background's captions are laid out around these.
namespace PanelLayout
{
constexpr int panelWidth = 1240;
constexpr int panelHeight = 350;

// Component bounds of the editor (x, y, width, height).
const juce::Rectangle<int> scrollMeter{909, 21, 315, 315};
const juce::Rectangle<int> inputDisplay{586, 95, 100, 32};
const juce::Rectangle<int> outputDisplay{693, 95, 100, 32};
const juce::Rectangle<int> compressionKnob{15, 111, 155, 155};
const juce::Rectangle<int> ratioKnob{150, 133, 130, 130};
const juce::Rectangle<int> attackKnob{264, 133, 130, 130};
const juce::Rectangle<int> releaseKnob{377, 133, 130, 130};
const juce::Rectangle<int> gatingKnob{490, 133, 130, 130};
const juce::Rectangle<int> mixKnob{786, 153, 105, 105};
const juce::Rectangle<int> lowCutSlider{403, 289, 104, 43};
const juce::Rectangle<int> highCutSlider{584, 289, 111, 43};
const juce::Rectangle<int> lookaheadSlider{800, 289, 95, 43};
const juce::Rectangle<int> matchButton{799, 93, 91, 36};

// The square a knob strip's frame is drawn into: the largest even side that fits half a unit
// inside the bounds, at the bounds' top left (what the editor's knob look-and-feel does).
inline juce::Rectangle<int> knobImageArea(juce::Rectangle<int> knobBounds)
{
    const float halfWidth = (float)knobBounds.getWidth() * 0.5f;
    const float halfHeight = (float)knobBounds.getHeight() * 0.5f;
    const float radius = juce::jmin(halfHeight, halfWidth) - 0.5f;
    const int side = 2 * (int)radius;
    const int x = (int)((-1.0f) + halfWidth - radius);
    const int y = (int)((-1.0f) + halfHeight - radius);
    return {knobBounds.getX() + x, knobBounds.getY() + y, side, side};
}
} // namespace PanelLayout
