/*
 * Draws a mid/side gain meter whose whole state advances once per paint, so the repaint rate sets
 * how fast the scale, smoothing and trail move. paint widens or relaxes the dB scale, smooths both
 * gains into an 80-slot ring, draws the ring oldest to newest as a trail, then layers captions, an
 * optional bypass veil, glare, texture and frame. The write index moves on after the trail is
 * drawn, so it then points at the oldest reading, which drawTexture reads. mouseDown only
 * classifies a click and broadcasts it for the owner to read clickedControl.
 */
#include "editor/ScrollMeter.h"

#include "editor/EditorDrawing.h"
#include "editor/EmbeddedResources.h"

#include <cmath>

namespace
{
// Scale following and smoothing, per paint.
constexpr float scaleMarginDb = 1.2f;
// Each paint an unpushed scale edge relaxes this many dB toward its limit: a top of 4.2 dB returns
// to 1.5 dB after (4.2 − 1.5) / 0.006 = 450 paints.
constexpr float scaleFallDb = 0.006f;
constexpr float minimumScaleTopDb = 1.5f;
constexpr float maximumScaleBottomDb = -2.5f;
// One-pole coefficients: each paint moves a smoothed value this fraction of the remaining gap, so
// a 1 dB gain step shows 0.15 dB after one paint and about 0.28 after two.
constexpr float scaleSmoothingCoeff = 0.04f;
constexpr float gainSmoothingCoeff = 0.15f;
constexpr float rangeSmoothingCoeff = 0.003f;
// shownRange copies smoothedRange only once every this many paints, so the caption's number does
// not flicker.
constexpr int rangeRefreshPaints = 30;

// The trail.
constexpr float weightStep = 0.0125f;
constexpr int firstGlowEntry = 60;
constexpr float glowStep = 0.05f;
// Older entries shift left by up to this fraction of the width and up by up to recessionY of the
// height; the newest, with weight 1, sits at its true position.
constexpr float recessionX = 0.3f;
constexpr float recessionY = 0.1f;
constexpr float midRestY = 0.9f;
constexpr float barInset = 4.5f;
constexpr float barHalfWidth = 3.0f;
constexpr float glowOuterHalfWidth = 7.2f;
constexpr float glowInnerHalfWidth = 3.6f;
constexpr float dotHalfSide = 8.0f;
constexpr juce::uint32 sideTrailRgb = 0x801a00;
constexpr float sideTrailAlpha = 0.35f;
constexpr juce::uint32 midTrailRgb = 0x0040ff;
constexpr float midTrailAlpha = 0.5f;
constexpr juce::uint32 dotRgb = 0xcc00cc;
constexpr float dotAlpha = 0.5f;
const juce::Colour sideHaloColour{0x33800000};
const juce::Colour midHaloColour{0x330066ff};

// Captions and overlays.
constexpr float bottomStripTop = 0.87f;
constexpr float bottomStripHeight = 0.13f;
const juce::Colour bottomStripColour{0x4c000000};
constexpr float channelCaptionHeight = 41.0f;
constexpr float midCaptionX = 0.05f;
constexpr float sideCaptionX = 0.13f;
constexpr int channelCaptionBaselineFromBottom = 10;
const juce::Colour midCaptionOn{0xff0080ff};
const juce::Colour midCaptionOff{0x800080ff};
const juce::Colour sideCaptionOn{0xade60000};
const juce::Colour sideCaptionOff{0x61e60000};
constexpr float infoCaptionHeight = 35.0f;
constexpr float infoCaptionRight = 0.95f;
constexpr float scaleCaptionBaselineFromBottom = 12.0f;
constexpr float sidechainCaptionBaselineFromBottom = 42.0f;
const juce::Colour scaleCaptionColour{0x8033ffff};
const juce::Colour sidechainCaptionColour{0xa6ffa300};
const juce::Colour bypassVeilColour{0xbf1a1a1a};
const juce::Colour bypassTextColour{0x6633ffff};
constexpr float bypassTextHeight = 80.0f;
constexpr float bypassTextBaseline = 0.56f;
const juce::Colour glareColour{0x26ffffff};
const juce::Colour glareEndColour{0x00ffffff};
constexpr float glareEndX = 0.3f;
constexpr float glareEndY = 0.2f;
constexpr float textureOpacityAtBottom = 0.625f;
constexpr float textureOpacitySpan = 0.25f;
constexpr float textureAlphaFactor = 0.3f;
constexpr float frameThickness = 2.0f;
const juce::Colour leftEdgeColour{0xff666666};
const juce::Colour rightEdgeColour{0xffb2b2b2};
const juce::Colour topBevelColour{0xb2808080};
const juce::Colour topBevelEndColour{0x00808080};
const juce::Colour bottomBevelColour{0x00999999};
const juce::Colour bottomBevelEndColour{0xb2999999};

// Click zones, as fractions of the meter's size.
constexpr float bottomStripClickY = 0.89f;
constexpr float sidechainStripClickY = 0.81f;
constexpr float midZoneRight = 0.115f;
constexpr float sideZoneRight = 0.205f;

// If decoding fails the image is invalid and drawTexture draws nothing. Conversion to ARGB gives
// the image an alpha channel, so multiplyAllAlphas has alphas to scale.
juce::Image loadTexture()
{
    auto image = juce::ImageFileFormat::loadFrom(meterTexturePng, (size_t)meterTexturePngSize);
    if (image.isValid())
    {
        if (!image.hasAlphaChannel())
            image = image.convertedToFormat(juce::Image::ARGB);
        image.multiplyAllAlphas(textureAlphaFactor);
    }
    return image;
}
} // namespace

ScrollMeter::ScrollMeter()
    : labelTypeface(editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize)),
      texture(loadTexture())
{
}

// Any click outside a zone, and every click while bypassed, reports bypassControl. Example: on a
// 400×400 meter a click at (40, 360) gives yRatio 0.9 and xRatio 0.1, so midControl; at (60, 360),
// xRatio 0.15 is side only with two or more channels.
void ScrollMeter::mouseDown(const juce::MouseEvent& event)
{
    clickedControl = bypassControl;
    if (bypassed == 0)
    {
        const auto position = event.getMouseDownPosition();
        const float yRatio = (float)position.y / (float)getHeight();
        if (yRatio > bottomStripClickY)
        {
            const float xRatio = (float)position.x / (float)getWidth();
            if (xRatio < midZoneRight)
                clickedControl = midControl;
            else if (channelCount >= 2 && xRatio < sideZoneRight)
                clickedControl = sideControl;
        }
        else if (yRatio > sidechainStripClickY && sidechainSwitchable != 0)
        {
            clickedControl = sidechainControl;
        }
    }
    sendChangeMessage();
}

void ScrollMeter::paint(juce::Graphics& g)
{
    const float width = (float)getWidth();
    const float height = (float)getHeight();

    // The scale and history must be updated before drawTrail reads them, and writeIndex may
    // advance only after it, since drawTrail treats the slot just written as newest.
    followScale();
    smoothAndRecord();
    g.fillAll(juce::Colours::black);
    drawTrail(g, width, height);
    writeIndex = (writeIndex + 1) % historyLength;
    advanceCaptionRange();
    drawCaptions(g, width, height);
    // The veil covers trail and captions; glare and frame still draw over it, and the texture is
    // skipped.
    if (bypassed != 0)
        drawBypassVeil(g, width, height);
    drawGlare(g, height);
    if (bypassed == 0)
        drawTexture(g, width, height);
    drawFrameAndBevels(g, width, height);
}

void ScrollMeter::resized() {}

juce::String ScrollMeter::scaleCaption() const
{
    // The cast truncates: a shown span of 4.9 dB reads "4dB scale wet".
    return juce::String((int)shownRange) + "dB scale wet";
}

juce::String ScrollMeter::sidechainCaption() const
{
    if (externalSidechain != 0)
        return "External sidechain";
    if (sidechainSwitchable != 0)
        return "Internal sidechain";
    return {};
}

// A gain beyond an edge by less than the margin pushes that edge out at once to gain ± 1.2 dB, mid
// checked before side; otherwise the edge creeps back by scaleFallDb, stopping at its limit.
// Example: top 1.5, mid 3 dB gives top 4.2.
void ScrollMeter::followScale()
{
    const float mid = midGainDb;
    const float side = sideGainDb;

    if (mid + scaleMarginDb > scaleTop)
        scaleTop = mid + scaleMarginDb;
    else if (side + scaleMarginDb > scaleTop)
        scaleTop = side + scaleMarginDb;
    else
        scaleTop = juce::jmax(scaleTop - scaleFallDb, minimumScaleTopDb);

    if (mid - scaleMarginDb < scaleBottom)
        scaleBottom = mid - scaleMarginDb;
    else if (side - scaleMarginDb < scaleBottom)
        scaleBottom = side - scaleMarginDb;
    else
        scaleBottom = juce::jmin(scaleBottom + scaleFallDb, maximumScaleBottomDb);
}

void ScrollMeter::smoothAndRecord()
{
    smoothedTop += (scaleTop - smoothedTop) * scaleSmoothingCoeff;
    smoothedBottom += (scaleBottom - smoothedBottom) * scaleSmoothingCoeff;
    smoothedMidDb += (midGainDb - smoothedMidDb) * gainSmoothingCoeff;
    smoothedSideDb += (sideGainDb - smoothedSideDb) * gainSmoothingCoeff;
    midHistory[(size_t)writeIndex] = smoothedMidDb;
    sideHistory[(size_t)writeIndex] = smoothedSideDb;
}

float ScrollMeter::normalised(float gainDb) const
{
    // Maps smoothedBottom to 0 and smoothedTop to 1; gains off the scale fall outside 0..1.
    // followScale keeps the top at 1.5 dB or above and the bottom at -2.5 dB or below, and the
    // smoothed edges stay between those limits and their targets, so the divisor is at least 4.
    return (gainDb - smoothedBottom) / (smoothedTop - smoothedBottom);
}

// Walks the ring from the oldest slot (writeIndex + 1) to the newest (writeIndex), so later,
// heavier entries paint over older ones.
void ScrollMeter::drawTrail(juce::Graphics& g, float width, float height) const
{
    const float barLength = height - 2.0f * barInset;
    const float barWidth = width - 2.0f * barInset;

    for (int k = 0; k < historyLength; ++k)
    {
        const int slot = (writeIndex + k + 1) % historyLength;
        const bool evenSlot = slot % 2 == 0;
        const bool newest = k == historyLength - 1;
        const bool glowing = k >= firstGlowEntry;

        // weight grows quadratically from 0.0125² ≈ 0.00016 for the oldest to exactly 1 for the
        // newest (80 × 0.0125); glow is cubic over the last 20 entries, 0.05³ at k = 60 up to 1 at
        // k = 79, and unused before that.
        const float weightBase = (float)(k + 1) * weightStep;
        const float weight = weightBase * weightBase;
        const float glowBase = (float)(k - (firstGlowEntry - 1)) * glowStep;
        const float glow = glowBase * glowBase * glowBase;

        const float sidePosition = normalised(sideHistory[(size_t)slot]);
        const float midPosition = normalised(midHistory[(size_t)slot]);
        // With weight 1 these reduce to sidePosition × width and (1 − midPosition) × height, the
        // places the halo and glow use.
        const float x = (sidePosition - recessionX + recessionX * weight) * width;
        const float y = ((midRestY - midPosition) + recessionY * weight) * height;

        if (sideActive != 0)
        {
            // Bars come only from even slots, so each channel shows every other reading, 40 bars;
            // the crossing dot draws for every slot.
            if (evenSlot)
            {
                g.setColour(editorDrawing::colourWithAlpha(sideTrailRgb, sideTrailAlpha * weight));
                g.fillRect(x - barHalfWidth * weight, barInset, 2.0f * barHalfWidth * weight,
                           barLength);
            }
            if (newest)
            {
                g.setColour(sideHaloColour);
                g.fillRect(sidePosition * width - glowOuterHalfWidth * glow, barInset,
                           2.0f * glowOuterHalfWidth * glow, barLength);
            }
            if (glowing)
            {
                g.setColour(juce::Colour(editorDrawing::fractionToByte(0.4f + 0.2f * glow), 0, 0,
                                         editorDrawing::fractionToByte(glow)));
                g.fillRect(sidePosition * width - glowInnerHalfWidth * glow, barInset,
                           2.0f * glowInnerHalfWidth * glow, barLength);
            }
        }

        if (midActive != 0)
        {
            if (evenSlot)
            {
                g.setColour(editorDrawing::colourWithAlpha(midTrailRgb, midTrailAlpha * weight));
                g.fillRect(barInset, y - barHalfWidth * weight, barWidth,
                           2.0f * barHalfWidth * weight);
            }
            if (newest)
            {
                g.setColour(midHaloColour);
                g.fillRect(barInset, (1.0f - midPosition) * height - glowOuterHalfWidth * glow,
                           barWidth, 2.0f * glowOuterHalfWidth * glow);
            }
            if (glowing)
            {
                g.setColour(juce::Colour(0, editorDrawing::fractionToByte(0.6f * glow), 255,
                                         editorDrawing::fractionToByte(glow)));
                g.fillRect(barInset, (1.0f - midPosition) * height - glowInnerHalfWidth * glow,
                           barWidth, 2.0f * glowInnerHalfWidth * glow);
            }
        }

        if (midActive != 0 && sideActive != 0)
        {
            g.setColour(editorDrawing::colourWithAlpha(dotRgb, dotAlpha * weight));
            g.fillRect(x - dotHalfSide * weight, y - dotHalfSide * weight,
                       2.0f * dotHalfSide * weight, 2.0f * dotHalfSide * weight);
        }
    }
}

void ScrollMeter::advanceCaptionRange()
{
    // The span caption follows the smoothed span very slowly, 0.3% of the gap per paint.
    smoothedRange += ((smoothedTop - smoothedBottom) - smoothedRange) * rangeSmoothingCoeff;
    rangeCounter = (rangeCounter + 1) % rangeRefreshPaints;
    if (rangeCounter == 0)
        shownRange = smoothedRange;
}

void ScrollMeter::drawCaptions(juce::Graphics& g, float width, float height) const
{
    g.setColour(bottomStripColour);
    g.fillRect(barInset, bottomStripTop * height, width - 2.0f * barInset,
               bottomStripHeight * height - barInset);

    const int channelBaseline = (int)height - channelCaptionBaselineFromBottom;
    g.setFont(editorDrawing::fontOf(labelTypeface, channelCaptionHeight));
    g.setColour(midActive != 0 ? midCaptionOn : midCaptionOff);
    g.drawSingleLineText("M", (int)(midCaptionX * width), channelBaseline);
    // S appears only with two or more channels, matching the side click zone in mouseDown.
    if (channelCount >= 2)
    {
        g.setColour(sideActive != 0 ? sideCaptionOn : sideCaptionOff);
        g.drawSingleLineText("S", (int)(sideCaptionX * width), channelBaseline);
    }

    const int captionRight = (int)(infoCaptionRight * width);
    g.setFont(editorDrawing::fontOf(labelTypeface, infoCaptionHeight));
    g.setColour(scaleCaptionColour);
    g.drawSingleLineText(scaleCaption(), captionRight,
                         (int)(height - scaleCaptionBaselineFromBottom),
                         juce::Justification::right);
    g.setColour(sidechainCaptionColour);
    g.drawSingleLineText(sidechainCaption(), captionRight,
                         (int)(height - sidechainCaptionBaselineFromBottom),
                         juce::Justification::right);
}

void ScrollMeter::drawBypassVeil(juce::Graphics& g, float width, float height) const
{
    g.fillAll(bypassVeilColour);
    g.setFont(editorDrawing::fontOf(labelTypeface, bypassTextHeight));
    g.setColour(bypassTextColour);
    g.drawSingleLineText("BYPASSED", (int)(0.5f * width), (int)(bypassTextBaseline * height),
                         juce::Justification::horizontallyCentred);
}

void ScrollMeter::drawGlare(juce::Graphics& g, float height) const
{
    g.setGradientFill(juce::ColourGradient(glareColour, 0.0f, 0.0f, glareEndColour,
                                           glareEndX * height, glareEndY * height, false));
    // Both the square's size and the gradient's end come from the height alone, so the glare is a
    // square 6 px in from the top-left corner.
    g.fillRect(6, 6, (int)height - 12, (int)height - 12);
}

void ScrollMeter::drawTexture(juce::Graphics& g, float width, float height) const
{
    if (!texture.isValid())
        return;
    const float oldestMidDb = midHistory[(size_t)writeIndex];
    // Opacity is 0.625 when the oldest mid reading sits at the scale's bottom and drops by 0.25
    // across the span; on the default -2.5 to 1.5 dB scale, 0 dB gives 0.625 − 2.5 × 0.25 / 4 ≈
    // 0.469. It is not clamped.
    const float opacity =
        ((smoothedBottom - oldestMidDb) * textureOpacitySpan) / (smoothedTop - smoothedBottom) +
        textureOpacityAtBottom;
    g.setColour(editorDrawing::colourWithAlpha(0xffffff, opacity));
    // The current colour's alpha sets the image's opacity, on top of the factor applied at load.
    g.drawImage(texture, 0, 0, (int)width, (int)height, 0, 0, texture.getWidth(),
                texture.getHeight(), false);
}

void ScrollMeter::drawFrameAndBevels(juce::Graphics& g, float width, float height) const
{
    const int widthInt = (int)width;
    const int heightInt = (int)height;

    g.setColour(juce::Colours::black);
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, width, height), frameThickness);
    g.setColour(leftEdgeColour);
    g.fillRect(0, 0, 3, heightInt);
    g.setColour(rightEdgeColour);
    g.fillRect(widthInt - 3, 0, 3, heightInt);

    // Both bevel gradients run horizontally across the full width: the top one fades out toward
    // the right, the bottom one fades in.
    g.setGradientFill(
        juce::ColourGradient(topBevelColour, 0.0f, 0.0f, topBevelEndColour, width, 0.0f, false));
    g.fillRect(6, 3, widthInt - 12, 3);
    g.setGradientFill(juce::ColourGradient(bottomBevelColour, 0.0f, 0.0f, bottomBevelEndColour,
                                           width, 0.0f, false));
    g.fillRect(6, heightInt - 3, widthInt - 9, 3);
}
