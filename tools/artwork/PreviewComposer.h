#pragma once

#include <juce_graphics/juce_graphics.h>

// Composes a picture of the editor from the generated artwork, for judging it by eye: the
// background with the knobs at their default positions, sample readouts and detector texts,
// the "Match" button and an idle meter with its texture.
namespace PreviewComposer
{
struct Artwork
{
    juce::Image background;
    juce::Image meterTexture;
    juce::Image smallKnobStrip;
    juce::Image largeKnobStrip;
};

// The editor at its design size, 1240 x 350.
juce::Image composePreview(const Artwork& artwork);
} // namespace PreviewComposer
