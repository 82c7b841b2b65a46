/*
 * Builds the meter overlay one pixel at a time. A four-corner bilinear gradient, skewed along the
 * diagonal, is brightened or darkened by soft cloud noise and per-pixel grain, then given a grainy
 * alpha around 0.8. Every input is a pixel coordinate or a fixed seed, so each call yields the
 * same image.
 */
#include "MeterTexturePainter.h"

#include "ArtworkPixels.h"

using namespace ArtworkPixels;

namespace
{
// Pastel colours at the four corners; the gradient blends them bilinearly.
const Rgba topLeftColour = rgb(1.00f, 0.70f, 0.82f);     // rose
const Rgba topRightColour = rgb(1.00f, 0.84f, 0.66f);    // peach
const Rgba bottomLeftColour = rgb(0.64f, 0.89f, 0.93f);  // aqua
const Rgba bottomRightColour = rgb(0.76f, 0.70f, 0.98f); // lavender

constexpr float cloudScalePixels = 90.0f;
constexpr float cloudDepth = 0.10f;
constexpr float grainDepth = 0.09f;
constexpr float baseAlpha = 0.80f;
constexpr float alphaGrainDepth = 0.20f;
constexpr std::uint32_t cloudSeed = 41u;
constexpr std::uint32_t grainSeed = 43u;
constexpr std::uint32_t alphaSeed = 47u;

Rgba cornerGradient(float u, float v)
{
    return mix(mix(topLeftColour, topRightColour, u), mix(bottomLeftColour, bottomRightColour, u),
               v);
}

// Large soft variations so the gradient is not perfectly even.
float cloudLevel(float x, float y)
{
    // Noise is sampled along x on two integer rows and blended between them with a smoothstep
    // weight. For example, y = 135 gives row 1.5, rows 1 and 2, and a blend of 0.5.
    const float row = y / cloudScalePixels;
    const auto lower = (std::uint32_t)row;
    const float upperWeight = row - (float)lower;
    const float a = valueNoise(x / cloudScalePixels, lower, cloudSeed);
    const float b = valueNoise(x / cloudScalePixels, lower + 1u, cloudSeed);
    const float blend = upperWeight * upperWeight * (3.0f - 2.0f * upperWeight);
    return a + (b - a) * blend;
}

Rgba texturePixel(int x, int y)
{
    const float size = (float)(MeterTexturePainter::textureSize - 1);
    const float u = (float)x / size;
    const float v = (float)y / size;
    // Diagonal emphasis: the blend runs a little faster along the main diagonal.
    const float diagonalU = juce::jlimit(0.0f, 1.0f, u * 0.8f + v * 0.2f);
    const Rgba base = cornerGradient(diagonalU, v);

    const float brightness =
        1.0f + cloudDepth * cloudLevel((float)x, (float)y) +
        grainDepth * hashToSigned((std::uint32_t)x, (std::uint32_t)y, grainSeed);
    const Rgba grained = scaled(base, brightness);
    const float alpha =
        baseAlpha + alphaGrainDepth * hashToSigned((std::uint32_t)x, (std::uint32_t)y, alphaSeed);
    return withCoverage(grained, alpha);
}
} // namespace

namespace MeterTexturePainter
{
juce::Image paintMeterTexture()
{
    auto image = makeCanvas(textureSize, textureSize);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < textureSize; ++y)
        for (int x = 0; x < textureSize; ++x)
            writePixel(bitmap, x, y, texturePixel(x, y));
    return image;
}
} // namespace MeterTexturePainter
