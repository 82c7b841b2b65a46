/*
 * Colours are carried as floats with premultiplied components, so compositing is plain arithmetic:
 * `withCoverage`, `over`, `mix` and `scaled` build a value, and `writePixel` turns it into bytes
 * of an ARGB bitmap. The noise comes from `hashToUnit`, a pure integer hash, so equal inputs
 * always give equal output. `valueNoise` blends two hashed lattice values with a Hermite curve.
 * `downsample` reads blocks through `readPixel` and averages them into a fresh canvas from
 * `makeCanvas`. `knobAngleForFrame` spreads frames evenly over the knob sweep.
 */
#include "ArtworkPixels.h"

#include <algorithm>
#include <cmath>

namespace
{
// Reads a pixel of an ARGB or RGB bitmap as premultiplied colour.
ArtworkPixels::Rgba readPixel(const juce::Image::BitmapData& bitmap, int x, int y)
{
    const auto* address = bitmap.getPixelPointer(x, y);
    // An RGB bitmap has no alpha, so its pixels are read as fully opaque.
    if (bitmap.pixelFormat == juce::Image::ARGB)
    {
        const auto* pixel = reinterpret_cast<const juce::PixelARGB*>(address);
        return {pixel->getRed() / 255.0f, pixel->getGreen() / 255.0f, pixel->getBlue() / 255.0f,
                pixel->getAlpha() / 255.0f};
    }
    const auto* pixel = reinterpret_cast<const juce::PixelRGB*>(address);
    return {pixel->getRed() / 255.0f, pixel->getGreen() / 255.0f, pixel->getBlue() / 255.0f, 1.0f};
}
} // namespace

namespace ArtworkPixels
{
Rgba rgb(float red, float green, float blue)
{
    // With alpha fixed at 1, premultiplied and straight components are the same, so clamped inputs
    // can be used as they are.
    return {juce::jlimit(0.0f, 1.0f, red), juce::jlimit(0.0f, 1.0f, green),
            juce::jlimit(0.0f, 1.0f, blue), 1.0f};
}

Rgba withCoverage(Rgba colour, float coverage)
{
    const float c = juce::jlimit(0.0f, 1.0f, coverage);
    // Every channel is scaled, alpha included, so the value stays premultiplied. For example,
    // (0.8, 0.4, 0.2, 1) at coverage 0.5 gives (0.4, 0.2, 0.1, 0.5).
    return {colour.red * c, colour.green * c, colour.blue * c, colour.alpha * c};
}

Rgba over(Rgba top, Rgba bottom)
{
    // Top at alpha 0.5 with red 0.4, over opaque white: keep is 0.5, so red is 0.4 + 1 × 0.5 = 0.9
    // and alpha is 1.
    const float keep = 1.0f - top.alpha;
    return {top.red + bottom.red * keep, top.green + bottom.green * keep,
            top.blue + bottom.blue * keep, top.alpha + bottom.alpha * keep};
}

Rgba mix(Rgba a, Rgba b, float amount)
{
    const float t = juce::jlimit(0.0f, 1.0f, amount);
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t, a.alpha + (b.alpha - a.alpha) * t};
}

Rgba scaled(Rgba colour, float factor)
{
    // Each channel is clamped to [0, alpha] rather than [0, 1], so a premultiplied channel never
    // exceeds its opacity.
    const auto channel = [&](float value)
    { return juce::jlimit(0.0f, colour.alpha, value * factor); };
    return {channel(colour.red), channel(colour.green), channel(colour.blue), colour.alpha};
}

void writePixel(juce::Image::BitmapData& bitmap, int x, int y, Rgba colour)
{
    // Rounds to the nearest byte. For example, 0.5 × 255 = 127.5 becomes 128.
    const auto toByte = [](float value)
    { return (juce::uint8)juce::jlimit(0, 255, (int)std::lround(value * 255.0f)); };
    const auto alpha = toByte(colour.alpha);
    // Rounding can push a colour byte above the alpha byte; capping it keeps the pixel a valid
    // premultiplied ARGB value.
    const auto clampToAlpha = [&](float value) { return std::min(toByte(value), alpha); };
    // The bitmap must be ARGB, as canvases from makeCanvas are; the pointer is reinterpreted
    // without a check.
    auto* pixel = reinterpret_cast<juce::PixelARGB*>(bitmap.getPixelPointer(x, y));
    pixel->setARGB(alpha, clampToAlpha(colour.red), clampToAlpha(colour.green),
                   clampToAlpha(colour.blue));
}

float hashToUnit(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    // Integer avalanche hash (xorshift-multiply rounds) of the three inputs.
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // Keeps the top 24 bits and divides by 2^24, so every result is exactly representable and the
    // largest is (2^24 − 1)/2^24, below 1.
    return (float)(h >> 8) / 16777216.0f;
}

float hashToSigned(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    return hashToUnit(x, y, seed) * 2.0f - 1.0f;
}

float valueNoise(float position, std::uint32_t row, std::uint32_t seed)
{
    const float cell = std::floor(position);
    const float fraction = position - cell;
    // Casting through int32 lets negative cells wrap to distinct unsigned lattice indices instead
    // of clamping.
    const auto index = (std::uint32_t)(std::int32_t)cell;
    const float left = hashToSigned(index, row, seed);
    const float right = hashToSigned(index + 1u, row, seed);
    // The blend 3t² − 2t³ has zero slope at both lattice points, so joins between cells are
    // smooth. At position 2.5 the blend is 0.5, the midpoint of the values hashed at 2 and 3.
    const float blend = fraction * fraction * (3.0f - 2.0f * fraction);
    return left + (right - left) * blend;
}

float smoothStep(float edge0, float edge1, float value)
{
    // For example, smoothStep(0, 1, 0.25) gives t = 0.25 and returns 0.0625 × 2.5 = 0.15625.
    const float t = juce::jlimit(0.0f, 1.0f, (value - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float discCoverage(float distance, float radius, float featherWidth)
{
    // Coverage is 0.5 exactly at the radius and ramps linearly over featherWidth. With radius 10
    // and feather 1, distances 9.5, 10 and 10.5 give 1, 0.5 and 0.
    return juce::jlimit(0.0f, 1.0f, (radius - distance) / featherWidth + 0.5f);
}

juce::Image downsample(const juce::Image& source, int factor)
{
    // Integer division drops any leftover rows or columns. A source 2481 wide with factor 2 gives
    // 1240 columns, and the last source column is ignored.
    const int width = source.getWidth() / factor;
    const int height = source.getHeight() / factor;
    auto result = makeCanvas(width, height);
    const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(result, juce::Image::BitmapData::writeOnly);
    // Each sample contributes 1/factor²; for factor 2 that is 0.25.
    const float weight = 1.0f / (float)(factor * factor);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            Rgba sum;
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                {
                    const auto p = readPixel(in, x * factor + dx, y * factor + dy);
                    sum = {sum.red + p.red, sum.green + p.green, sum.blue + p.blue,
                           sum.alpha + p.alpha};
                }
            // Averaging premultiplied values weights each sample's colour by its opacity, which is
            // the correct box filter for partly transparent edges.
            writePixel(
                out, x, y,
                {sum.red * weight, sum.green * weight, sum.blue * weight, sum.alpha * weight});
        }
    return result;
}

juce::Image makeCanvas(int width, int height)
{
    // The true argument clears the pixels to transparent. The software image type keeps the pixels
    // in memory for BitmapData access.
    return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

float knobAngleForFrame(int frameIndex, int frameCount)
{
    // With 129 frames, frame 0 gives −135°, frame 64 gives 0 and frame 128 gives +135°.
    const float proportion = (float)frameIndex / (float)(frameCount - 1);
    return -knobHalfSweepRadians + proportion * 2.0f * knobHalfSweepRadians;
}
} // namespace ArtworkPixels
