#include "editor/LookAndFeel1.h"

#include "editor/EditorDrawing.h"
#include "editor/EmbeddedResources.h"

namespace
{
const editorDrawing::ButtonColours styleA{juce::Colour(0x66ffffff), juce::Colour(0x66ffffff),
                                          juce::Colour(0x8a000000), juce::Colour(0x61000000),
                                          juce::Colour(0xff545454), juce::Colour(0xe6737373)};

constexpr float sliderPopupFontHeight = 28.0f;
} // namespace

LookAndFeel1::LookAndFeel1()
    : interTypeface(editorDrawing::loadTypeface(interBoldFont, interBoldFontSize)),
      monoTypeface(editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize)),
      sansTypeface(editorDrawing::loadTypeface(notoSansBoldFont, notoSansBoldFontSize))
{
}

juce::Typeface::Ptr LookAndFeel1::getTypefaceForFont(const juce::Font& font)
{
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    if (interTypeface == nullptr)
        return juce::LookAndFeel_V4::getTypefaceForFont(font);
    return interTypeface;
}

void LookAndFeel1::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                        const juce::Colour&, bool, bool)
{
    editorDrawing::drawFramedButtonBackground(g, button, styleA);
}

void LookAndFeel1::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    editorDrawing::drawFramedButtonText(g, button, sansTypeface, styleA);
}

void LookAndFeel1::drawBubble(juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                              const juce::Rectangle<float>& body)
{
    editorDrawing::drawFlatBubble(g, body);
}

void LookAndFeel1::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    g.fillAll(juce::Colour(editorDrawing::popupColour));
}

juce::Font LookAndFeel1::getPopupMenuFont()
{
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    return editorDrawing::fontOf(interTypeface);
}

juce::Font LookAndFeel1::getLabelFont(juce::Label&)
{
    monoTypeface = editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize);
    return editorDrawing::fontOf(monoTypeface);
}

void LookAndFeel1::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPosProportional, float, float, juce::Slider&)
{
    const auto strip = juce::ImageCache::getFromMemory(largeKnobPng, largeKnobPngSize);
    editorDrawing::drawKnobFrame(g, strip, x, y, width, height, sliderPosProportional);
}

juce::Font LookAndFeel1::getSliderPopupFont(juce::Slider&)
{
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    return editorDrawing::fontOf(interTypeface, sliderPopupFontHeight);
}
