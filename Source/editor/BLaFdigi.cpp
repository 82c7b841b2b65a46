/*
 * A LookAndFeel replaces a rotary slider's knob with text. The constructor loads the embedded bold
 * monospaced typeface once, and each paint draws the current text left-aligned in textColour.
 */
#include "editor/BLaFdigi.h"

#include "editor/EditorDrawing.h"
#include "editor/EmbeddedResources.h"

namespace
{
constexpr float digitHeight = 30.8f;
constexpr int oneLine = 1;
constexpr float defaultSqueeze = 0.0f;
} // namespace

BLaFdigi::BLaFdigi()
    : typeface(editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize))
{
}

// The slider's position, angles and object are ignored; only the bounds and text matter.
void BLaFdigi::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float,
                                float, float, juce::Slider&)
{
    g.setFont(editorDrawing::fontOf(typeface, digitHeight));
    g.setColour(textColour);
    g.drawFittedText(text, x, y, width, height, juce::Justification::centredLeft, oneLine,
                     defaultSqueeze);
}
