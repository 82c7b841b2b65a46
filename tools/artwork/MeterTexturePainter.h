#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints the meter's overlay: a soft pastel gradient with fine grain, 341 x 341 RGBA.
namespace MeterTexturePainter
{
constexpr int textureSize = 341;
juce::Image paintMeterTexture();
} // namespace MeterTexturePainter
