/*
 * Renders the editor panel as one image. `paintBackground` first fills a canvas at twice the panel
 * size pixel by pixel with a shaded, brushed-metal surface. It then draws the vector artwork
 * through a `juce::Graphics` scaled by that factor, so every coordinate here and in `PanelLayout`
 * is in panel units. The artwork is, in order: edges, header, output plate with readout wells,
 * meter well, knob scales and captions, and the detector strip. The result is box-filtered back to
 * panel size and converted to RGB. Fonts come from embedded data and are loaded once per paint in
 * `PanelFonts`.
 */
#include "BackgroundPainter.h"

#include "ArtworkPixels.h"
#include "PanelLayout.h"
#include "editor/EmbeddedResources.h"

#include <cmath>
#include <utility>

using namespace ArtworkPixels;

namespace
{
// The panel is rendered at twice its size and box-filtered down.
constexpr int supersampling = 2;

// Panel colours.
const Rgba panelTopColour = rgb(0.855f, 0.863f, 0.871f);
// The falloff in panelPixel moves the surface from the top colour towards this one, further to the
// lower right.
const Rgba panelBottomColour = rgb(0.722f, 0.733f, 0.745f);
// brushedStreak returns a value in [-1, 1], so the brightness factor ranges from 0.955 to 1.045.
constexpr float brushDepth = 0.045f;
// The surface is painted on the supersampled canvas, so these wavelengths are in canvas pixels: 70
// here is 35 panel pixels.
constexpr float brushStreakPixels = 70.0f;
constexpr float brushFinePixels = 9.0f;
// brushedStreak also uses brushSeed + 1 and + 2 (seeds 7 to 9), so grainSeed 11 gives a separate
// noise field.
constexpr std::uint32_t brushSeed = 7u;
constexpr std::uint32_t grainSeed = 11u;

const juce::Colour inkColour(0xff2a2d31);
const juce::Colour captionColour(0xff34383d);
const juce::Colour mutedInkColour(0xff5a5f65);
// Drawn one unit below dark text and outlines, it forms the lit lower edge of the stamped look.
const juce::Colour embossColour = juce::Colours::white.withAlpha(0.65f);
const juce::Colour accentColour(0xffffa300);
const juce::Colour stripCaptionColour(0xff9ca1a8);
const juce::Colour wellColour(0xff15171a);

// Text sizes and letter spacing.
constexpr float titleHeight = 50.0f;
constexpr float makerHeight = 13.5f;
constexpr float versionHeight = 13.0f;
constexpr float captionHeight = 16.0f;
constexpr float stripCaptionHeight = 14.0f;
// Tracking values go to withExtraKerningFactor, so they are fractions of the font height.
constexpr float captionTracking = 0.08f;
constexpr float makerTracking = 0.16f;

// Header placement.
constexpr float logoX = 24.0f;
constexpr float logoY = 18.0f;
constexpr float logoSize = 46.0f;
constexpr float titleX = 82.0f;
constexpr float titleBaseline = 56.0f;
constexpr float makerBaseline = 84.0f;
constexpr float titleTracking = -0.01f;
constexpr float versionGap = 10.0f;
constexpr float versionPillRise = 12.5f; // from the maker's baseline up to the pill's top
constexpr float versionPillHeight = 17.0f;
constexpr float versionPillPadding = 6.0f;
constexpr float versionPillLineWidth = 1.2f;

// Knob captions sit on this baseline, centred under their knob.
constexpr float knobCaptionBaseline = 275.0f;

// Knob scales: dots around the visible knob body, over the knob's sweep.
constexpr int scaleDotCount = 7;
constexpr float scaleGap = 6.0f;
constexpr float scaleDotRadius = 1.3f;
constexpr float scaleEndDotRadius = 1.9f;

// Visible body radius of each strip, as a fraction of the frame side.
constexpr float largeKnobBodyFraction = 37.0f / 97.0f;
// The large strip's body is 37 of its 97-pixel frame. paintKnobs multiplies this by the drawn
// image width, so a 97-wide image gets radius 37 and its scale dots sit at 43.
constexpr float smallKnobBodyFraction = 22.5f / 65.0f;

// Detector strip and wells.
const juce::Rectangle<float> detectorStrip{15.0f, 285.0f, 885.0f, 54.0f};
constexpr float stripCornerSize = 6.0f;
constexpr float stripCaptionGap = 8.0f;
constexpr float ledInset = 16.0f;
constexpr float ledRadius = 2.5f;
constexpr float ledHaloRadius = 6.25f;
constexpr float ledCaptionGap = 10.0f;
// The band icon sits inside the detector strip, between the DETECTOR caption and the slider
// captions.
const juce::Rectangle<float> bandIconArea{168.0f, 300.0f, 110.0f, 22.0f};
// For the 110-unit icon width, each sloped skirt spans 0.28 × 110 = 30.8 units.
constexpr float bandIconSlopeFraction = 0.28f;

// Wells around the readouts and the meter, and the output section's plate.
constexpr float displayWellMargin = 3.0f;
constexpr float displayWellCornerSize = 3.0f;
constexpr float meterWellMargin = 6.0f;
constexpr float meterWellCornerSize = 7.0f;
// These six values trace an L-shaped plate. The full width spans from y 58 down to the step at
// 140. Below the step, only the part from x 772 to 900 continues down to 281.
constexpr float outputPlateLeft = 574.0f;
constexpr float outputPlateRight = 900.0f;
constexpr float outputPlateTop = 58.0f;
constexpr float outputPlateStep = 140.0f;
constexpr float outputPlateFootLeft = 772.0f;
constexpr float outputPlateBottom = 281.0f;
constexpr float plateCornerSize = 6.0f;
// This is the same height as makerBaseline, so the LUFS captions line up with the maker line.
constexpr float loudnessCaptionBaseline = 84.0f;

struct PanelFonts
{
    // Each PanelFonts builds its typefaces from the embedded font bytes, so paintPanelArtwork
    // makes one instance per paint and passes it down.
    juce::Typeface::Ptr inter =
        juce::Typeface::createSystemTypefaceFor(interBoldFont, (size_t)interBoldFontSize);
    juce::Typeface::Ptr mono = juce::Typeface::createSystemTypefaceFor(
        notoSansMonoBoldFont, (size_t)notoSansMonoBoldFontSize);

    juce::Font interAt(float height, float tracking = 0.0f) const
    {
        // Tracking defaults to 0 for callers that pass only a height.
        return juce::Font(inter).withHeight(height).withExtraKerningFactor(tracking);
    }
    juce::Font monoAt(float height) const { return juce::Font(mono).withHeight(height); }
};

// ---------------------------------------------------------------------------------------------
// Panel surface

float brushedStreak(int x, int y)
{
    // The row doubles as the noise lattice row, so each row has its own profile and the texture
    // streaks horizontally.
    const auto row = (std::uint32_t)y;
    const float streak = valueNoise((float)x / brushStreakPixels, row, brushSeed);
    const float fine = valueNoise((float)x / brushFinePixels, row, brushSeed + 1u);
    // rowOffset is constant along a row and shifts its whole brightness, which separates
    // neighbouring rows.
    const float rowOffset = hashToSigned(row, 0u, brushSeed + 2u);
    const float grain = hashToSigned((std::uint32_t)x, row, grainSeed);
    // The weights add up to 1 and each term lies in [-1, 1], so the result stays in [-1, 1].
    return 0.45f * streak + 0.25f * fine + 0.2f * rowOffset + 0.1f * grain;
}

Rgba panelPixel(int x, int y, int width, int height)
{
    const float u = (float)x / (float)width;
    const float v = (float)y / (float)height;
    // The light comes from the upper left: the panel falls off gently to the lower right.
    const float falloff = 0.55f * v + 0.45f * u * u;
    Rgba colour = mix(panelTopColour, panelBottomColour, falloff);
    // The colour is opaque, so scaled clamps each channel to 1.
    return scaled(colour, 1.0f + brushDepth * brushedStreak(x, y));
}

void paintPanelSurface(juce::Image& canvas)
{
    // Write-only access is enough because every pixel of the canvas is overwritten.
    juce::Image::BitmapData bitmap(canvas, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            writePixel(bitmap, x, y, panelPixel(x, y, canvas.getWidth(), canvas.getHeight()));
}

void paintPanelEdges(juce::Graphics& g)
{
    const float width = (float)PanelLayout::panelWidth;
    const float height = (float)PanelLayout::panelHeight;
    // The top and left edges are lit and the bottom and right are shadowed, matching light from
    // the upper left.
    g.setColour(juce::Colours::white.withAlpha(0.7f));
    g.fillRect(0.0f, 0.0f, width, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.35f));
    g.fillRect(0.0f, 0.0f, 1.0f, height);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.fillRect(0.0f, height - 1.0f, width, 1.0f);
    g.fillRect(width - 1.0f, 0.0f, 1.0f, height);
}

// ---------------------------------------------------------------------------------------------
// Recessed shapes: a dark well with a shadowed upper rim and a lit lower rim.

void paintRecess(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                 juce::Colour fill)
{
    // Order matters. The white copy shifted one unit down and the dark copy grown by half a unit
    // are mostly covered by the fill. What remains is a thin dark rim with a light line under the
    // bottom edge.
    g.setColour(juce::Colours::white.withAlpha(0.75f));
    g.fillRoundedRectangle(area.translated(0.0f, 1.0f).expanded(0.5f), cornerSize);
    g.setColour(juce::Colours::black.withAlpha(0.30f));
    g.fillRoundedRectangle(area.expanded(0.5f), cornerSize);
    g.setColour(fill);
    g.fillRoundedRectangle(area, cornerSize);

    // Inner shadow along the top edge.
    juce::Graphics::ScopedSaveState state(g);
    // Clipping to the rounded shape keeps the 6-unit shadow inside the corners. ScopedSaveState
    // restores the clip when the function returns.
    juce::Path clip;
    clip.addRoundedRectangle(area, cornerSize);
    g.reduceClipRegion(clip);
    // The shadow fades from 55 % black at the top edge to transparent 6 units lower.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.55f), 0.0f, area.getY(),
                                           juce::Colours::transparentBlack, 0.0f,
                                           area.getY() + 6.0f, false));
    g.fillRect(area.withHeight(6.0f));
}

// A raised plate slightly darker than the panel, used to group the output controls.
void paintPlate(juce::Graphics& g, const juce::Path& outline)
{
    const auto bounds = outline.getBounds();
    // As in paintRecess, the offset copies leave a lit line below and a thin shadow above once the
    // gradient fill covers the rest.
    g.setColour(juce::Colours::white.withAlpha(0.6f));
    g.fillPath(outline, juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(juce::Colours::black.withAlpha(0.22f));
    g.fillPath(outline, juce::AffineTransform::translation(0.0f, -0.5f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffc3c6ca), 0.0f, bounds.getY(),
                                           juce::Colour(0xffb4b8bc), 0.0f, bounds.getBottom(),
                                           false));
    g.fillPath(outline);
}

// The output section: the loudness readouts and the "Match" button across the top, and below
// them, at the right, a column for the mix knob.
juce::Path outputPlateOutline()
{
    // The path runs clockwise from the top-left corner. createPathWithRoundedCorners then rounds
    // all six corners, including the inner one at the step.
    juce::Path corners;
    corners.startNewSubPath(outputPlateLeft, outputPlateTop);
    corners.lineTo(outputPlateRight, outputPlateTop);
    corners.lineTo(outputPlateRight, outputPlateBottom);
    corners.lineTo(outputPlateFootLeft, outputPlateBottom);
    corners.lineTo(outputPlateFootLeft, outputPlateStep);
    corners.lineTo(outputPlateLeft, outputPlateStep);
    corners.closeSubPath();
    return corners.createPathWithRoundedCorners(plateCornerSize);
}

// ---------------------------------------------------------------------------------------------
// Text

enum class Align
{
    left,
    centre,
    right
};

float textWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // Passing true includes whitespace, so trailing spaces count towards the width used for
    // alignment.
    return glyphs.getBoundingBox(0, -1, true).getRight();
}

void drawTextLine(juce::Graphics& g, const juce::String& text, const juce::Font& font, float x,
                  float baseline, Align align)
{
    const float width = textWidth(font, text);
    // Centre alignment moves left by half the width. For example, an 80-unit line centred on x 300
    // starts at 260.
    const float left = align == Align::left     ? x
                       : align == Align::centre ? x - width * 0.5f
                                                : x - width;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // addLineOfText puts the baseline at y 0, so moving by (left, baseline) places the text
    // exactly on the requested baseline.
    glyphs.moveRangeOfGlyphs(0, -1, left, baseline);
    glyphs.draw(g);
}

// Dark text with a light line under it, as if stamped into the metal.
void drawEmbossedText(juce::Graphics& g, const juce::String& text, const juce::Font& font, float x,
                      float baseline, Align align, juce::Colour colour)
{
    // The light copy is drawn first and one unit lower, so the dark text covers it except along
    // the bottom.
    g.setColour(embossColour);
    drawTextLine(g, text, font, x, baseline + 1.0f, align);
    g.setColour(colour);
    drawTextLine(g, text, font, x, baseline, align);
}

// ---------------------------------------------------------------------------------------------
// Header

// The product mark: a dark disc with a compressor's transfer curve in the accent colour.
void paintLogo(juce::Graphics& g)
{
    const juce::Rectangle<float> disc{logoX, logoY, logoSize, logoSize};
    g.setColour(juce::Colours::white.withAlpha(0.7f));
    g.fillEllipse(disc.translated(0.0f, 1.0f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a3e44), disc.getX(), disc.getY(),
                                           juce::Colour(0xff17191c), disc.getRight(),
                                           disc.getBottom(), false));
    g.fillEllipse(disc);

    // Unity below the knee, a gentle slope above it; centred in the disc.
    const auto inner = disc.reduced(logoSize * 0.26f);
    // The inner square is the disc reduced by 0.26 × 46 ≈ 12 per side, about 22 units across. The
    // 0.15 offset lifts the curve to centre it visually.
    const auto at = [&](float u, float v)
    {
        return juce::Point<float>{inner.getX() + inner.getWidth() * u,
                                  inner.getY() + inner.getHeight() * (v - 0.15f)};
    };
    juce::Path curve;
    // The curve rises from the bottom-left corner to a knee at 0.42, bends through the quadratic
    // and ends on a flatter line at the right edge.
    curve.startNewSubPath(at(0.0f, 1.0f));
    curve.lineTo(at(0.42f, 0.58f));
    curve.quadraticTo(at(0.56f, 0.44f), at(0.72f, 0.39f));
    curve.lineTo(at(1.0f, 0.30f));
    g.setColour(accentColour);
    g.strokePath(curve, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}

// The version in a small outlined pill, its text centred on the maker's line.
void paintVersionMark(juce::Graphics& g, const PanelFonts& fonts, const juce::String& versionText,
                      float left)
{
    const auto font = fonts.monoAt(versionHeight);
    // The pill's top is 84 − 12.5 = 71.5 and its bottom is 88.5. It straddles the maker baseline
    // and is the text width plus 6 on each side.
    const juce::Rectangle<float> pill{left, makerBaseline - versionPillRise,
                                      textWidth(font, versionText) + 2.0f * versionPillPadding,
                                      versionPillHeight};
    // A corner radius of half the height makes the ends fully round.
    const float cornerSize = versionPillHeight * 0.5f;
    g.setColour(embossColour);
    g.drawRoundedRectangle(pill.translated(0.0f, 1.0f), cornerSize, versionPillLineWidth);
    g.setColour(mutedInkColour);
    g.drawRoundedRectangle(pill, cornerSize, versionPillLineWidth);
    drawTextLine(g, versionText, font, pill.getCentreX(), makerBaseline - 0.5f, Align::centre);
}

void paintHeader(juce::Graphics& g, const PanelFonts& fonts, const juce::String& versionText)
{
    paintLogo(g);
    drawEmbossedText(g, "Quandrel", fonts.interAt(titleHeight, titleTracking), titleX,
                     titleBaseline, Align::left, inkColour);

    const auto makerFont = fonts.interAt(makerHeight, makerTracking);
    const juce::String maker = "QUANDREL PROJECT";
    const float makerX = titleX + 1.0f;
    drawEmbossedText(g, maker, makerFont, makerX, makerBaseline, Align::left, mutedInkColour);
    // The pill starts 10 units after the measured right edge of the maker text, so it follows the
    // text whatever its width.
    paintVersionMark(g, fonts, versionText, makerX + textWidth(makerFont, maker) + versionGap);
}

// ---------------------------------------------------------------------------------------------
// Knobs

struct KnobCaption
{
    juce::Rectangle<int> bounds;
    float bodyFraction;
    const char* caption;
};

// Only attack and release use the small strip's body fraction; the other four use the large one.
const KnobCaption knobCaptions[] = {
    {PanelLayout::compressionKnob, largeKnobBodyFraction, "COMPRESSION"},
    {PanelLayout::ratioKnob, largeKnobBodyFraction, "RATIO"},
    {PanelLayout::attackKnob, smallKnobBodyFraction, "ATTACK"},
    {PanelLayout::releaseKnob, smallKnobBodyFraction, "RELEASE"},
    {PanelLayout::gatingKnob, largeKnobBodyFraction, "GATING"},
    {PanelLayout::mixKnob, largeKnobBodyFraction, "MIX"},
};

void paintKnobScale(juce::Graphics& g, juce::Point<float> centre, float radius)
{
    for (int dot = 0; dot < scaleDotCount; ++dot)
    {
        // Seven dots over the 270° sweep are spaced 45° apart, from −135° through straight up to
        // +135°.
        const float angle = knobAngleForFrame(dot, scaleDotCount);
        const bool isEnd = dot == 0 || dot == scaleDotCount - 1;
        const float dotRadius = isEnd ? scaleEndDotRadius : scaleDotRadius;
        // The angle runs clockwise from straight up and screen y points down, hence +sin for x and
        // −cos for y.
        const juce::Point<float> position{centre.x + std::sin(angle) * radius,
                                          centre.y - std::cos(angle) * radius};
        const auto dotArea =
            juce::Rectangle<float>(dotRadius * 2.0f, dotRadius * 2.0f).withCentre(position);
        g.setColour(juce::Colours::white.withAlpha(0.7f));
        g.fillEllipse(dotArea.translated(0.0f, 0.8f));
        g.setColour(juce::Colour(0xff4a4f55));
        g.fillEllipse(dotArea);
    }
}

void paintKnobs(juce::Graphics& g, const PanelFonts& fonts)
{
    const auto font = fonts.interAt(captionHeight, captionTracking);
    for (const auto& knob : knobCaptions)
    {
        const auto image = PanelLayout::knobImageArea(knob.bounds).toFloat();
        // The scale ring sits scaleGap units outside the visible body rather than at the image
        // edge.
        const float bodyRadius = image.getWidth() * knob.bodyFraction;
        paintKnobScale(g, image.getCentre(), bodyRadius + scaleGap);
        drawEmbossedText(g, knob.caption, font, image.getCentreX(), knobCaptionBaseline,
                         Align::centre, captionColour);
    }
}

// ---------------------------------------------------------------------------------------------
// Output section and meter

void paintOutputSection(juce::Graphics& g, const PanelFonts& fonts)
{
    // The plate is painted first so the readout wells and captions land on top of it.
    paintPlate(g, outputPlateOutline());
    const auto font = fonts.interAt(stripCaptionHeight, captionTracking);
    const std::pair<juce::Rectangle<int>, const char*> readouts[] = {
        {PanelLayout::inputDisplay, "LUFS IN"}, {PanelLayout::outputDisplay, "LUFS OUT"}};
    for (const auto& [display, caption] : readouts)
    {
        // Each well extends 3 units beyond its display rectangle, leaving a dark margin around the
        // readout.
        paintRecess(g, display.toFloat().expanded(displayWellMargin), displayWellCornerSize,
                    wellColour);
        drawEmbossedText(g, caption, font, display.toFloat().getCentreX(), loudnessCaptionBaseline,
                         Align::centre, captionColour);
    }
}

void paintMeterBezel(juce::Graphics& g)
{
    paintRecess(g, PanelLayout::scrollMeter.toFloat().expanded(meterWellMargin),
                meterWellCornerSize, wellColour);
}

// ---------------------------------------------------------------------------------------------
// Detector strip

// A small band-pass response: the detector listens between the low and the high cut.
void paintBandIcon(juce::Graphics& g, juce::Rectangle<float> area)
{
    // The slope is the horizontal run of each skirt, from the bottom to the flat top.
    const float slope = area.getWidth() * bandIconSlopeFraction;
    juce::Path response;
    // The response rises from the bottom-left corner, runs flat along the top and falls in mirror
    // image to the bottom-right corner.
    response.startNewSubPath(area.getX(), area.getBottom());
    response.cubicTo(area.getX() + slope * 0.6f, area.getBottom(), area.getX() + slope * 0.5f,
                     area.getY(), area.getX() + slope, area.getY());
    response.lineTo(area.getRight() - slope, area.getY());
    response.cubicTo(area.getRight() - slope * 0.5f, area.getY(), area.getRight() - slope * 0.6f,
                     area.getBottom(), area.getRight(), area.getBottom());

    // Closing a copy joins the end back to the start along the bottom, giving the area under the
    // curve to fill. The stroke still uses the open response.
    juce::Path filled(response);
    filled.closeSubPath();
    g.setGradientFill(juce::ColourGradient(accentColour.withAlpha(0.22f), 0.0f, area.getY(),
                                           accentColour.withAlpha(0.0f), 0.0f, area.getBottom(),
                                           false));
    g.fillPath(filled);

    g.setColour(stripCaptionColour.withAlpha(0.35f));
    // The base line extends 6 units past each side of the icon, along its bottom edge.
    g.fillRect(area.getX() - 6.0f, area.getBottom(), area.getWidth() + 12.0f, 1.0f);
    g.setColour(accentColour.withAlpha(0.7f));
    g.strokePath(response, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
}

// A lit indicator in the accent colour with a faint halo.
void paintLed(juce::Graphics& g, juce::Point<float> centre)
{
    // The translucent halo goes down first, then the solid 2.5-radius core on top.
    g.setColour(accentColour.withAlpha(0.25f));
    g.fillEllipse(
        juce::Rectangle<float>(ledHaloRadius * 2.0f, ledHaloRadius * 2.0f).withCentre(centre));
    g.setColour(accentColour);
    g.fillEllipse(juce::Rectangle<float>(ledRadius * 2.0f, ledRadius * 2.0f).withCentre(centre));
}

void paintDetectorStrip(juce::Graphics& g, const PanelFonts& fonts)
{
    paintRecess(g, detectorStrip, stripCornerSize, juce::Colour(0xff0b0c0d));

    // With the strip centred at 285 + 27 = 312, the baseline is 312 + 0.36 × 14 ≈ 317. This sets
    // capitals roughly mid-height in the strip.
    const float baseline = detectorStrip.getCentreY() + stripCaptionHeight * 0.36f;
    const auto font = fonts.interAt(stripCaptionHeight, captionTracking);

    // The LED sits 16 units in from the strip's left edge, on its centre line.
    const juce::Point<float> led{detectorStrip.getX() + ledInset, detectorStrip.getCentreY()};
    paintLed(g, led);
    g.setColour(accentColour.withAlpha(0.9f));
    drawTextLine(g, "DETECTOR", font, led.x + ledCaptionGap, baseline, Align::left);

    const std::pair<juce::Rectangle<int>, const char*> sliders[] = {
        {PanelLayout::lowCutSlider, "LOW CUT"},
        {PanelLayout::highCutSlider, "HIGH CUT"},
        {PanelLayout::lookaheadSlider, "LOOK-AHEAD"}};
    g.setColour(stripCaptionColour);
    // Each caption is right-aligned so it ends 8 units before its slider's left edge.
    for (const auto& [slider, caption] : sliders)
        drawTextLine(g, caption, font, (float)slider.getX() - stripCaptionGap, baseline,
                     Align::right);

    paintBandIcon(g, bandIconArea);
}

void paintPanelArtwork(juce::Graphics& g, const juce::String& versionText)
{
    const PanelFonts fonts;
    // Later calls paint over earlier ones, so the panel edges come first and the detector strip
    // last.
    paintPanelEdges(g);
    paintHeader(g, fonts, versionText);
    paintOutputSection(g, fonts);
    paintMeterBezel(g);
    paintKnobs(g, fonts);
    paintDetectorStrip(g, fonts);
}

juce::Image withoutAlpha(const juce::Image& image)
{
    // The converted copy drops the alpha channel, since the result is written as a JPEG.
    return image.convertedToFormat(juce::Image::RGB);
}
} // namespace

namespace BackgroundPainter
{
juce::Image paintBackground(const juce::String& versionText)
{
    // The canvas is twice the panel size, e.g. 2480 × 700 for a 1240 × 350 panel.
    auto canvas = makeCanvas(PanelLayout::panelWidth * supersampling,
                             PanelLayout::panelHeight * supersampling);
    // The surface is written straight into the bitmap before any Graphics exists, so the vector
    // artwork is drawn over it.
    paintPanelSurface(canvas);
    {
        // The block ends the Graphics context's lifetime before the canvas is read back by
        // downsample.
        juce::Graphics g(canvas);
        // Scaling lets every drawing call use panel coordinates while the lines land on the
        // doubled canvas.
        g.addTransform(juce::AffineTransform::scale((float)supersampling));
        paintPanelArtwork(g, versionText);
    }
    // Averaging 2 × 2 blocks returns the image to panel size with anti-aliased edges.
    return withoutAlpha(downsample(canvas, supersampling));
}
} // namespace BackgroundPainter
