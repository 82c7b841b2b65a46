#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints the editor's 1240 x 350 background: a brushed aluminium panel carrying the product
// title, the maker's line and version, the knob captions and scales, the loudness readouts'
// wells and caption, the meter's bezel and the black detector strip with its captions.
namespace BackgroundPainter
{
// Opaque RGB picture at the panel's size.
juce::Image paintBackground(const juce::String& versionText);
} // namespace BackgroundPainter
