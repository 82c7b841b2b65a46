/*
 * A component paints text as centred cyan digits on black, then a fading glare and two grey edges
 * over it. It reads its size on every paint, so resizing needs no other work.
 */
#include "editor/DigiDisplay.h"

#include "editor/EditorDrawing.h"
#include "editor/EmbeddedResources.h"

namespace
{
constexpr float digitHeight = 30.0f;
constexpr int oneLine = 1;
constexpr float defaultSqueeze = 0.0f;
constexpr int edgeWidth = 2;
const juce::Colour backgroundColour{0xff000000};
const juce::Colour digitColour{0xe633ffff};
const juce::Colour glareColour{0x4cffffff};
const juce::Colour glareEndColour{0x00ffffff};
const juce::Colour leftEdgeColour{0xff808080};
const juce::Colour rightEdgeColour{0xffb2b2b2};
} // namespace

DigiDisplay::DigiDisplay()
    : typeface(editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize))
{
}

void DigiDisplay::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll(backgroundColour);

    g.setFont(editorDrawing::fontOf(typeface, digitHeight));
    g.setColour(digitColour);
    g.drawFittedText(text, 0, 0, width, height, juce::Justification::centred, oneLine,
                     defaultSqueeze);

    // The gradient runs diagonally from the top-left corner to (h/2, h/2). For example, at a
    // height of 40 it fades within 20 px across a 36 × 36 square starting at (3, 2).
    const float glareEnd = (float)height / 2.0f;
    g.setGradientFill(
        juce::ColourGradient(glareColour, 0.0f, 0.0f, glareEndColour, glareEnd, glareEnd, false));
    g.fillRect(3, 2, height - 4, height - 4);

    // The edges are drawn last so that they cover the digits and glare at both sides; the left
    // edge is darker than the right.
    g.setColour(leftEdgeColour);
    g.fillRect(0, 0, edgeWidth, height);
    g.setColour(rightEdgeColour);
    g.fillRect(width - edgeWidth, 0, edgeWidth, height);
}

// Nothing to lay out, because paint takes the width and height afresh on each call.
void DigiDisplay::resized() {}
