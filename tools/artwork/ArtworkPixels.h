#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// Small pixel helpers shared by the artwork painters: deterministic noise, colour arithmetic
// on premultiplied values, supersampled rendering and the knob sweep.
namespace ArtworkPixels
{
// A colour with premultiplied components in 0..1.
struct Rgba
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

// An opaque colour from components in 0..1 (clamped).
Rgba rgb(float red, float green, float blue);

// The colour with its opacity scaled by coverage (0..1).
Rgba withCoverage(Rgba colour, float coverage);

// Porter-Duff "over": top composited onto bottom.
Rgba over(Rgba top, Rgba bottom);

// Linear blend of two colours.
Rgba mix(Rgba a, Rgba b, float amount);

// Multiplies the colour channels (not the alpha) by a factor, keeping them in 0..1.
Rgba scaled(Rgba colour, float factor);

// Writes a premultiplied colour into an ARGB bitmap.
void writePixel(juce::Image::BitmapData& bitmap, int x, int y, Rgba colour);

// Hashes integer coordinates and a seed to a uniform value in [0, 1).
float hashToUnit(std::uint32_t x, std::uint32_t y, std::uint32_t seed);

// Uniform value in [-1, 1) from the same hash.
float hashToSigned(std::uint32_t x, std::uint32_t y, std::uint32_t seed);

// Smoothly interpolated 1-D value noise in [-1, 1] along a row of lattice points.
float valueNoise(float position, std::uint32_t row, std::uint32_t seed);

// Hermite step: 0 below edge0, 1 above edge1.
float smoothStep(float edge0, float edge1, float value);

// Coverage of a disc edge at a distance from the centre, anti-aliased over one unit.
float discCoverage(float distance, float radius, float featherWidth);

// Averages blocks of factor x factor pixels: a box-filtered reduction of a supersampled image.
juce::Image downsample(const juce::Image& source, int factor);

// Returns an ARGB software image of the given size, cleared to transparent.
juce::Image makeCanvas(int width, int height);

// Rotation of a knob pointer in radians, clockwise from straight up, for a frame of a strip.
// Frame 0 points to the lower left, the middle frame straight up, the last to the lower right.
float knobAngleForFrame(int frameIndex, int frameCount);

// The sweep of the knob strips: 135 degrees to each side of straight up.
constexpr float knobHalfSweepRadians = juce::MathConstants<float>::pi * 0.75f;

// Frames in each knob strip.
constexpr int knobFrameCount = 129;
} // namespace ArtworkPixels
