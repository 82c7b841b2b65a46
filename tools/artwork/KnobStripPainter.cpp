/*
 * Renders the knob frames by shading every pixel of a supersampled square with a per-pixel
 * function, then drawing the pointer with juce::Graphics on the same canvas and reducing the
 * canvas to the output size. makeKnobPoint turns each sample position into a distance, a clockwise
 * angle and two lighting cosines, which all the shading functions share. Each knob's shader stacks
 * its shadows, body and cap with over(), lowest layer first. renderFrame pairs a shader with a
 * pointer painter, and stackFrames calls a frame painter once per frame angle and stacks the
 * frames vertically.
 */
#include "KnobStripPainter.h"

#include "ArtworkPixels.h"

#include <cmath>
#include <functional>

using namespace ArtworkPixels;

namespace
{
// Each frame is rendered at this many pixels per output pixel and box-filtered down.
constexpr int supersampling = 4;
// Soft-edge width in output pixels, equal to one supersampled pixel (1 / 4).
constexpr float featherWidth = 1.0f / (float)supersampling;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Light falls from the upper left; this is the unit vector pointing towards it.
constexpr float lightX = -0.54f;
constexpr float lightY = -0.84f;
// Uses the same convention as KnobPoint::angle, atan2(x, -y), so it can be compared with pixel
// angles. Here atan2(-0.54, 0.84) is about -0.57 rad, a little anticlockwise of straight up;
// negative y points up because image rows grow downwards.
const float lightAngle = std::atan2(lightX, -lightY);

// Large knob, in output pixels from the frame centre.
namespace Large
{
// In the 97-pixel frame the centre is 48.5 from each edge, and the widest shadow reaches 37.5 +
// 5.5 softness + 3 drop = 46 below it, still inside.
constexpr float skirtRadius = 37.0f;
// Rib crests keep the full skirt radius, and troughs pull the edge in by twice this, 0.7 pixels
// (see largeSkirt).
constexpr float scallopDepth = 0.35f;
constexpr int ribCount = 36;
constexpr float capRadius = 27.0f;
constexpr float capBevelWidth = 1.7f;
constexpr float capShadowWidth = 2.4f;
constexpr float grooveInnerRadius = 7.5f;
// The groove ends at 23, inside the 27-pixel cap; the tick runs from 29 to 36.1, across the skirt.
constexpr float grooveOuterRadius = capRadius - 4.0f;
constexpr float grooveWidth = 2.3f;
constexpr float tickInnerRadius = capRadius + 2.0f;
constexpr float tickOuterRadius = skirtRadius - 0.9f;
constexpr float tickWidth = 2.3f;
constexpr std::uint32_t brushSeed = 17u;
} // namespace Large

// Small knob, in output pixels from the frame centre.
namespace Small
{
constexpr float bodyRadius = 22.5f;
constexpr float ringOuterRadius = 19.9f;
constexpr float ringWidth = 1.15f;
// 18.75: the face ends where the ring begins, and the pointer stops 2 pixels short of it, at
// 16.75.
constexpr float faceRadius = ringOuterRadius - ringWidth;
constexpr float pointerInnerRadius = 5.5f;
constexpr float pointerOuterRadius = faceRadius - 2.0f;
constexpr float pointerWidth = 1.8f;
constexpr std::uint32_t grainSeed = 29u;
} // namespace Small

// A pixel position relative to the frame centre, in polar and Cartesian form.
struct KnobPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float distance = 0.0f;
    float angle = 0.0f;        // clockwise from straight up
    float towardsLight = 0.0f; // cosine between the outward radius and the light direction
    float alongTangent = 0.0f; // same for the clockwise tangent
};

KnobPoint makeKnobPoint(float x, float y)
{
    KnobPoint p;
    p.x = x;
    p.y = y;
    p.distance = std::hypot(x, y);
    // (0, -10), straight up, gives 0 and (10, 0) gives pi / 2, so angles grow clockwise on screen.
    p.angle = std::atan2(x, -y);
    // At the exact centre there is no radial direction, so both lighting cosines come out as 0
    // instead of dividing by zero.
    const float inverse = p.distance > 1.0e-4f ? 1.0f / p.distance : 0.0f;
    const float radialX = x * inverse;
    const float radialY = y * inverse;
    p.towardsLight = radialX * lightX + radialY * lightY;
    // On a y-down screen the clockwise tangent of radial (rx, ry) is (-ry, rx); straight up, (0,
    // -1), gives (1, 0), pointing right.
    p.alongTangent = -radialY * lightX + radialX * lightY;
    return p;
}

// A soft round shadow cast straight down by a disc of the given radius.
Rgba discShadow(const KnobPoint& p, float radius, float drop, float softness, float opacity)
{
    // The shadow disc is centred drop pixels below the knob, and squaring the fade makes its outer
    // part fall off faster than smoothStep alone.
    const float distance = std::hypot(p.x, p.y - drop);
    const float fade = 1.0f - smoothStep(radius - softness, radius + softness, distance);
    return {0.0f, 0.0f, 0.0f, opacity * fade * fade};
}

// Cool silver tint for a grey level.
Rgba silver(float level)
{
    // Level 0.8 gives about (0.78, 0.792, 0.82).
    return rgb(level * 0.975f, level * 0.99f, level * 1.025f);
}

// Angular distance between two angles, folded into [0, pi].
float angleBetween(float a, float b)
{
    // std::remainder by 2 pi returns a value in [-pi, pi]. So a = 3, b = -3 gives remainder(6, 2
    // pi), about -0.28, and a result of 0.28.
    const float difference = std::remainder(a - b, twoPi);
    return std::abs(difference);
}

Rgba largeSkirt(const KnobPoint& p, float pointerAngle)
{
    using namespace Large;
    // Measuring from the pointer angle turns the ribs with the pointer from frame to frame. With
    // 36 ribs there is a crest every 10 degrees, and one sits under the pointer.
    const float ribPhase = (p.angle - pointerAngle) * (float)ribCount / twoPi;
    const float ribWave = std::cos(twoPi * ribPhase);
    const float ribSlope = std::sin(twoPi * ribPhase);
    // Crests (ribWave 1) keep the 37-pixel radius and troughs (ribWave -1) sit at 36.3, which
    // scallops the outline.
    const float edgeRadius = skirtRadius - scallopDepth * (1.0f - ribWave);
    const float coverage = discCoverage(p.distance, edgeRadius, featherWidth);
    if (coverage <= 0.0f)
        return {};

    // Runs from 0 at the cap's edge to 1 at the skirt's edge, so the brightening towards the light
    // grows outwards.
    const float outward =
        juce::jlimit(0.0f, 1.0f, (p.distance - capRadius) / (skirtRadius - capRadius));
    float level = 0.15f + 0.07f * p.towardsLight * (0.4f + outward);
    // Rib flanks whose slope faces the light's tangential component are brightened, and the
    // opposite flanks are darkened.
    level += 0.075f * ribSlope * p.alongTangent;
    level *= 0.8f + 0.2f * (0.5f + 0.5f * ribWave);
    const float ridgeSheen = std::pow(juce::jmax(0.0f, ribWave), 8.0f);
    level += ridgeSheen * (0.03f + 0.12f * juce::jmax(0.0f, p.towardsLight));
    // At the skirt's bottom (y = 37) the level drops by 18 per cent, and at the top it gains the
    // same.
    level *= 1.0f - 0.18f * (p.y / skirtRadius);
    const float rimLight = smoothStep(edgeRadius - 1.6f, edgeRadius - 0.4f, p.distance);
    level += rimLight * 0.12f * juce::jmax(0.0f, p.towardsLight);
    return withCoverage(rgb(level * 0.96f, level * 0.98f, level * 1.04f), coverage);
}

// The disc is centred 0.9 pixels from the frame centre towards the light. The dark band it leaves
// outside the 27-pixel cap therefore reaches about 30.3 pixels on the lit side and 28.5 on the far
// side.
Rgba largeCapShadow(const KnobPoint& p)
{
    using namespace Large;
    const float distance = std::hypot(p.x - lightX * 0.9f, p.y - lightY * 0.9f);
    const float fade = 1.0f - smoothStep(capRadius - 0.4f, capRadius + capShadowWidth, distance);
    return {0.0f, 0.0f, 0.0f, 0.55f * fade};
}

float spunMetalLevel(const KnobPoint& p)
{
    using namespace Large;
    const float radial = p.distance;
    float level = 0.70f - 0.07f * (p.y / capRadius);
    // Noise is keyed by the radius alone, so each of the three octaves varies in rings about the
    // centre.
    level += 0.030f * valueNoise(radial * 9.0f, 0u, brushSeed);
    level += 0.018f * valueNoise(radial * 31.0f, 1u, brushSeed);
    level += 0.010f * valueNoise(radial * 83.0f, 2u, brushSeed);

    // Anisotropic streaks along the radius that points at the light, and opposite to it.
    const float offLight = angleBetween(p.angle, lightAngle);
    // |cos| is 1 both towards and away from the light, so the streak runs through the centre on
    // both sides. Power 30 makes a narrow line, and power 5 a broad glow beneath it.
    const float streakAxis = std::abs(std::cos(offLight));
    const float streak = 0.24f * std::pow(streakAxis, 30.0f) + 0.10f * std::pow(streakAxis, 5.0f);
    const float crossAxis = std::abs(std::sin(offLight));
    const float dimSide = 0.06f * std::pow(crossAxis, 6.0f);
    // Streaks fade in from the centre out to 0.45 x 27, about 12.2 pixels.
    const float fromCentre = smoothStep(0.0f, capRadius * 0.45f, radial);
    level += (streak - dimSide) * fromCentre;
    return level;
}

Rgba largeCap(const KnobPoint& p)
{
    using namespace Large;
    const float coverage = discCoverage(p.distance, capRadius, featherWidth);
    if (coverage <= 0.0f)
        return {};

    const float bevelStart = capRadius - capBevelWidth;
    // 0.96 on the edge facing the light, 0.24 on the far edge.
    const float bevelLevel = 0.60f + 0.36f * p.towardsLight;
    // The bevel takes over between 24.95 and 25.5 pixels, just inside the cap's edge.
    const float bevelBlend = smoothStep(bevelStart - 0.35f, bevelStart + 0.2f, p.distance);
    const float level = spunMetalLevel(p) + (bevelLevel - spunMetalLevel(p)) * bevelBlend;
    return withCoverage(silver(level), coverage);
}

Rgba shadeLargeKnob(const KnobPoint& p, float pointerAngle)
{
    using namespace Large;
    // Each over() places its layer on top of the previous result. The pointer is added later by
    // renderFrame.
    Rgba colour = discShadow(p, skirtRadius + 0.5f, 3.0f, 5.5f, 0.42f);
    colour = over(discShadow(p, skirtRadius, 1.0f, 1.4f, 0.45f), colour);
    colour = over(largeSkirt(p, pointerAngle), colour);
    colour = over(largeCapShadow(p), colour);
    colour = over(largeCap(p), colour);
    return colour;
}

Rgba smallBody(const KnobPoint& p)
{
    using namespace Small;
    const float coverage = discCoverage(p.distance, bodyRadius, featherWidth);
    if (coverage <= 0.0f)
        return {};

    const float outward =
        juce::jlimit(0.0f, 1.0f, (p.distance - ringOuterRadius) / (bodyRadius - ringOuterRadius));
    float level = 0.13f + 0.06f * p.towardsLight * (0.3f + outward);
    level *= 1.0f - 0.25f * (p.y / bodyRadius);
    const float rimLight = smoothStep(bodyRadius - 1.4f, bodyRadius - 0.3f, p.distance);
    level += rimLight * 0.16f * juce::jmax(0.0f, p.towardsLight);
    return withCoverage(rgb(level * 0.97f, level * 0.98f, level * 1.03f), coverage);
}

Rgba smallRing(const KnobPoint& p)
{
    using namespace Small;
    const float outer = discCoverage(p.distance, ringOuterRadius, featherWidth);
    const float inner = discCoverage(p.distance, faceRadius, featherWidth);
    // The outer disc minus the inner disc leaves the ring from 18.75 to 19.9 pixels; everywhere
    // else coverage is zero or less.
    const float coverage = outer - inner;
    if (coverage <= 0.0f)
        return {};
    const float across = (p.distance - faceRadius) / ringWidth;
    // across runs from 0 to 1 over the ring, so the last term peaks at 0.06 midway and falls to 0
    // at both edges, giving the ring a rounded look.
    const float level =
        0.74f + 0.22f * p.towardsLight + 0.06f * (1.0f - std::abs(across - 0.5f) * 2.0f);
    return withCoverage(silver(level), coverage);
}

Rgba smallFace(const KnobPoint& p)
{
    using namespace Small;
    const float coverage = discCoverage(p.distance, faceRadius, featherWidth);
    if (coverage <= 0.0f)
        return {};

    // A shallow dish: darker towards the light, lighter on the far side.
    float level = 0.095f - 0.035f * p.towardsLight * (p.distance / faceRadius);
    const float offLight = angleBetween(p.angle, lightAngle);
    level += 0.05f * std::pow(std::abs(std::cos(offLight)), 12.0f) *
             smoothStep(2.0f, faceRadius * 0.6f, p.distance);
    level += 0.006f * valueNoise(p.distance * 40.0f, 3u, grainSeed);
    // 1 inside, falling to 0 at the rim. Near the rim the multiplier becomes 0.7 on the lit side
    // and 1.0 on the far side.
    const float innerShadow = 1.0f - smoothStep(faceRadius - 2.2f, faceRadius, p.distance);
    level *= 0.7f + 0.3f * (innerShadow + (1.0f - innerShadow) * (0.5f - 0.5f * p.towardsLight));
    return withCoverage(rgb(level * 0.96f, level * 0.98f, level * 1.05f), coverage);
}

Rgba shadeSmallKnob(const KnobPoint& p)
{
    using namespace Small;
    Rgba colour = discShadow(p, bodyRadius + 0.5f, 2.6f, 4.5f, 0.40f);
    colour = over(discShadow(p, bodyRadius, 0.9f, 1.2f, 0.45f), colour);
    colour = over(smallBody(p), colour);
    colour = over(smallRing(p), colour);
    colour = over(smallFace(p), colour);
    return colour;
}

// Renders a frame at the supersampled size with a per-pixel shader, then lets the pointer
// painter draw on it in output-pixel coordinates, and reduces it to the output size.
using KnobShader = std::function<Rgba(const KnobPoint&)>;
using PointerPainter = std::function<void(juce::Graphics&)>;

juce::Image renderFrame(int frameSize, const KnobShader& shader, const PointerPainter& pointer)
{
    const int size = frameSize * supersampling;
    auto canvas = makeCanvas(size, size);
    const float centre = (float)frameSize * 0.5f;
    {
        // The scope releases the BitmapData before the Graphics context draws the pointer on the
        // same image.
        juce::Image::BitmapData bitmap(canvas, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < size; ++row)
            for (int column = 0; column < size; ++column)
            {
                // Each sample is taken at its centre in output-pixel units. For the 97-pixel frame
                // the canvas is 388 wide, and column 0 maps to 0.125 - 48.5 = -48.375.
                const float x = ((float)column + 0.5f) / (float)supersampling - centre;
                const float y = ((float)row + 0.5f) / (float)supersampling - centre;
                writePixel(bitmap, column, row, shader(makeKnobPoint(x, y)));
            }
    }
    juce::Graphics g(canvas);
    // Scaling by 4 lets the pointer painters work in output pixels while drawing at full
    // resolution, so the pointer is reduced by the same filter as the shading.
    g.addTransform(juce::AffineTransform::scale((float)supersampling));
    pointer(g);
    return downsample(canvas, supersampling);
}

// A line along the radius at the given angle, between two distances from the frame centre.
juce::Line<float> radialLine(float centre, float angle, float innerRadius, float outerRadius)
{
    // Angle 0 gives points straight above the centre, and pi / 2 gives points to its right.
    const float sine = std::sin(angle);
    const float cosine = std::cos(angle);
    return {centre + sine * innerRadius, centre - cosine * innerRadius, centre + sine * outerRadius,
            centre - cosine * outerRadius};
}

juce::Path roundedStroke(juce::Line<float> line, float width)
{
    juce::Path path;
    path.addLineSegment(line, 0.0f);
    juce::Path stroke;
    // Stroking a zero-thickness segment with rounded caps gives a filled outline with semicircular
    // ends.
    juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(stroke, path);
    return stroke;
}

void paintLargePointer(juce::Graphics& g, float angle)
{
    using namespace Large;
    const float centre = (float)KnobStripPainter::largeFrameSize * 0.5f;
    const auto groove = radialLine(centre, angle, grooveInnerRadius, grooveOuterRadius);

    // Engraved groove: its far wall catches the light, the groove itself is dark.
    const auto litEdge = juce::AffineTransform::translation(-lightX * 0.55f, -lightY * 0.55f);
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    g.fillPath(roundedStroke(groove, grooveWidth), litEdge);
    g.setColour(juce::Colour(0xff17191c));
    g.fillPath(roundedStroke(groove, grooveWidth));

    const auto tick = radialLine(centre, angle, tickInnerRadius, tickOuterRadius);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    // The wider translucent stroke underneath outlines the tick by 0.4 pixels on each side.
    g.fillPath(roundedStroke(tick, tickWidth + 0.8f));
    g.setColour(juce::Colour(0xfff3f1ec));
    g.fillPath(roundedStroke(tick, tickWidth));
}

void paintSmallPointer(juce::Graphics& g, float angle)
{
    using namespace Small;
    const float centre = (float)KnobStripPainter::smallFrameSize * 0.5f;
    const auto line = radialLine(centre, angle, pointerInnerRadius, pointerOuterRadius);
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    // The shadow is 1 pixel wider than the pointer and 0.4 pixels lower.
    g.fillPath(roundedStroke(line, pointerWidth + 1.0f),
               juce::AffineTransform::translation(0.0f, 0.4f));
    g.setColour(juce::Colour(0xfff4f5f6));
    g.fillPath(roundedStroke(line, pointerWidth));
}

using FramePainter = std::function<juce::Image(float)>;

juce::Image stackFrames(int frameSize, const FramePainter& paintFrame)
{
    auto strip = makeCanvas(frameSize, frameSize * knobFrameCount);
    juce::Graphics g(strip);
    for (int frame = 0; frame < knobFrameCount; ++frame)
        g.drawImageAt(paintFrame(knobAngleForFrame(frame, knobFrameCount)), 0, frame * frameSize);
    return strip;
}
} // namespace

namespace KnobStripPainter
{
juce::Image paintLargeKnobFrame(float pointerAngleRadians)
{
    // The lambdas capture the angle by reference; renderFrame calls them before it returns, so the
    // reference stays valid.
    return renderFrame(
        largeFrameSize, [&](const KnobPoint& p) { return shadeLargeKnob(p, pointerAngleRadians); },
        [&](juce::Graphics& g) { paintLargePointer(g, pointerAngleRadians); });
}

juce::Image paintLargeKnobStrip()
{
    return stackFrames(largeFrameSize, paintLargeKnobFrame);
}

juce::Image paintSmallKnobFrame(float pointerAngleRadians)
{
    // The small shader ignores the angle because its body, ring and face are the same for every
    // frame; only the pointer turns.
    return renderFrame(
        smallFrameSize, [](const KnobPoint& p) { return shadeSmallKnob(p); },
        [&](juce::Graphics& g) { paintSmallPointer(g, pointerAngleRadians); });
}

juce::Image paintSmallKnobStrip()
{
    return stackFrames(smallFrameSize, paintSmallKnobFrame);
}
} // namespace KnobStripPainter
