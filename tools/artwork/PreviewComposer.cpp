/*
 * Composes the editor preview on a software RGB image. The background goes down first, then the
 * knob frames at fixed default positions, then the readouts, detector texts, Match button and idle
 * meter, each drawn over what came before. Every helper takes the Graphics context and the
 * PanelLayout bounds it fills. The helpers that move the origin restore it with ScopedSaveState,
 * so later helpers still draw in panel coordinates. The two fonts are built from embedded font
 * data once per call.
 */
#include "PreviewComposer.h"

#include "PanelLayout.h"
#include "editor/EmbeddedResources.h"

#include <cmath>

namespace
{
// Default normalised positions of the knobs' parameters.
constexpr double compressionDefault = 0.79;
constexpr double ratioDefault = 0.7746;
constexpr double attackDefault = 0.83;
constexpr double releaseDefault = 0.3164;
constexpr double gatingDefault = 0.25;
constexpr double mixDefault = 0.25;

// Opacity of the meter texture: its alpha is scaled by 0.3 and drawn at about one half.
constexpr float meterTextureOpacity = 0.3f * 0.5f;

void drawKnob(juce::Graphics& g, const juce::Image& strip, juce::Rectangle<int> bounds,
              double proportion)
{
    const auto area = PanelLayout::knobImageArea(bounds);
    const int frameSize = strip.getWidth();
    const int frames = strip.getHeight() / frameSize;
    // ceil picks the frame at or just above the proportion: with 129 frames, 0.79 gives
    // ceil(101.12), frame 102. The frame count is height / width.
    const int index = (int)std::ceil((frames - 1) * proportion);
    // The frame is scaled into knobImageArea. For the 155-pixel compression knob that is 154 x 154
    // at the bounds' top left, so the 97-pixel frame is enlarged.
    g.drawImage(strip, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0,
                index * frameSize, frameSize, frameSize, false);
}

void drawReadout(juce::Graphics& g, const juce::Font& mono, juce::Rectangle<int> bounds,
                 const juce::String& text)
{
    g.setColour(juce::Colours::black);
    g.fillRect(bounds);
    g.setFont(mono.withHeight(30.0f));
    g.setColour(juce::Colour(0xe633ffff));
    g.drawFittedText(text, bounds, juce::Justification::centred, 1, 0.0f);
    const int h = bounds.getHeight();
    // Glare fades from the well's top-left corner to a point half the height along the diagonal;
    // for the 32-pixel readouts it fills a 28-pixel square.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x4cffffff), (float)bounds.getX(),
                                           (float)bounds.getY(), juce::Colour(0x00ffffff),
                                           (float)bounds.getX() + h / 2.0f,
                                           (float)bounds.getY() + h / 2.0f, false));
    g.fillRect(bounds.getX() + 3, bounds.getY() + 2, h - 4, h - 4);
    g.setColour(juce::Colour(0xff808080));
    g.fillRect(bounds.getX(), bounds.getY(), 2, h);
    g.setColour(juce::Colour(0xffb2b2b2));
    g.fillRect(bounds.getRight() - 2, bounds.getY(), 2, h);
}

void drawDetectorText(juce::Graphics& g, const juce::Font& mono, juce::Rectangle<int> bounds,
                      const juce::String& text)
{
    g.setFont(mono.withHeight(30.8f));
    g.setColour(juce::Colour(0xbfffa300));
    g.drawFittedText(text, bounds, juce::Justification::centredLeft, 1, 0.0f);
}

void drawMatchButton(juce::Graphics& g, const juce::Font& sans, juce::Rectangle<int> bounds)
{
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(bounds.getPosition());
    // Clamped at 0 so that small bounds never give a negative size; the 91 x 36 button gives 87 x
    // 32.
    const float w = (float)juce::jmax(0, bounds.getWidth() - 4);
    const float h = (float)juce::jmax(0, bounds.getHeight() - 4);
    g.setColour(juce::Colour(0x66ffffff));
    g.fillRoundedRectangle(1.25f, 1.25f, w, h, 1.5f);
    // The light outline sits 0.6 pixels up and left of the fill, and the dark one 0.6 down and
    // right, which forms a raised bevel.
    g.drawRoundedRectangle(0.65f, 0.65f, w, h, 1.5f, 2.7f);
    g.setColour(juce::Colour(0x8a000000));
    g.drawRoundedRectangle(1.85f, 1.85f, w, h, 1.5f, 2.7f);
    g.setFont(sans.withHeight(30.0f));
    g.setColour(juce::Colour(0xff545454));
    g.drawFittedText("Match", 0, 0, bounds.getWidth(), bounds.getHeight() - 2,
                     juce::Justification::centred, 2, 1.0f);
}

void drawIdleMeter(juce::Graphics& g, const juce::Font& mono, const juce::Image& texture)
{
    const auto bounds = PanelLayout::scrollMeter;
    const float w = (float)bounds.getWidth();
    const float h = (float)bounds.getHeight();
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(bounds.getPosition());
    g.setColour(juce::Colours::black);
    g.fillRect(0.0f, 0.0f, w, h);
    g.setColour(juce::Colour(0xff0040ff).withAlpha(0.8f));
    // For the 315-pixel meter the horizontal band is centred at y = 189 and the vertical one at x
    // = 195.3; both are 6 pixels thick and inset 4.5.
    g.fillRect(4.5f, 0.6f * h - 3.0f, w - 9.0f, 6.0f);
    g.setColour(juce::Colour(0xff990000).withAlpha(0.8f));
    g.fillRect(0.62f * w - 3.0f, 4.5f, 6.0f, h - 9.0f);
    g.setColour(juce::Colour(0x4c000000));
    g.fillRect(4.5f, 0.87f * h, w - 9.0f, 0.13f * h - 4.5f);
    g.setFont(mono.withHeight(41.0f));
    g.setColour(juce::Colour(0xff0080ff));
    g.drawSingleLineText("M", (int)(0.05f * w), (int)h - 10);
    g.setColour(juce::Colour(0xade60000));
    g.drawSingleLineText("S", (int)(0.13f * w), (int)h - 10);
    g.setFont(mono.withHeight(35.0f));
    g.setColour(juce::Colour(0x8033ffff));
    g.drawSingleLineText("4dB scale wet", (int)(0.95f * w), (int)(h - 12),
                         juce::Justification::right);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x26ffffff), 0.0f, 0.0f,
                                           juce::Colour(0x00ffffff), 0.3f * h, 0.2f * h, false));
    g.fillRect(6, 6, (int)h - 12, (int)h - 12);
    // The texture is drawn at 0.15 opacity, and opacity is set back to 1 before the border so the
    // border draws solid.
    g.setOpacity(meterTextureOpacity);
    g.drawImage(texture, juce::Rectangle<float>(0.0f, 0.0f, w, h));
    g.setOpacity(1.0f);
    g.setColour(juce::Colours::black);
    g.drawRect(0.0f, 0.0f, w, h, 2.0f);
    g.setColour(juce::Colour(0xff666666));
    g.fillRect(0, 0, 3, (int)h);
    g.setColour(juce::Colour(0xffb2b2b2));
    g.fillRect((int)w - 3, 0, 3, (int)h);
}
} // namespace

namespace PreviewComposer
{
juce::Image composePreview(const Artwork& artwork)
{
    // Cleared before drawing. High-quality resampling matters because each knob frame is scaled
    // into a larger area.
    juce::Image preview(juce::Image::RGB, PanelLayout::panelWidth, PanelLayout::panelHeight, true,
                        juce::SoftwareImageType());
    juce::Graphics g(preview);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImageAt(artwork.background, 0, 0);

    drawKnob(g, artwork.largeKnobStrip, PanelLayout::compressionKnob, compressionDefault);
    drawKnob(g, artwork.largeKnobStrip, PanelLayout::ratioKnob, ratioDefault);
    drawKnob(g, artwork.smallKnobStrip, PanelLayout::attackKnob, attackDefault);
    drawKnob(g, artwork.smallKnobStrip, PanelLayout::releaseKnob, releaseDefault);
    drawKnob(g, artwork.largeKnobStrip, PanelLayout::gatingKnob, gatingDefault);
    drawKnob(g, artwork.largeKnobStrip, PanelLayout::mixKnob, mixDefault);

    const juce::Font mono(juce::Typeface::createSystemTypefaceFor(
        notoSansMonoBoldFont, (size_t)notoSansMonoBoldFontSize));
    const juce::Font sans(
        juce::Typeface::createSystemTypefaceFor(notoSansBoldFont, (size_t)notoSansBoldFontSize));
    drawReadout(g, mono, PanelLayout::inputDisplay, "-14.2");
    drawReadout(g, mono, PanelLayout::outputDisplay, "-14.0");
    drawDetectorText(g, mono, PanelLayout::lowCutSlider, "170Hz");
    drawDetectorText(g, mono, PanelLayout::highCutSlider, "5.5kHz");
    drawDetectorText(g, mono, PanelLayout::lookaheadSlider, "2.0ms");
    drawMatchButton(g, sans, PanelLayout::matchButton);
    drawIdleMeter(g, mono, artwork.meterTexture);
    return preview;
}
} // namespace PreviewComposer
