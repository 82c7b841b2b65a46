#include "editor/LookAndFeel2.h"

#include "editor/EditorDrawing.h"
#include "editor/EmbeddedResources.h"

namespace
{
// Style B: the dark outline and the text do not follow the toggle state.
const editorDrawing::ButtonColours styleB{juce::Colour(0x33ffffe6), juce::Colour(0x66ffffff),
                                          juce::Colour(0x80000000), juce::Colour(0x80000000),
                                          juce::Colour(0xe6266626), juce::Colour(0xe6266626)};

constexpr float sliderPopupFontHeight = 28.0f;
} // namespace

LookAndFeel2::LookAndFeel2()
    : interTypeface(editorDrawing::loadTypeface(interBoldFont, interBoldFontSize))
{
}

juce::Typeface::Ptr LookAndFeel2::getTypefaceForFont(const juce::Font& font)
{
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    if (interTypeface == nullptr)
        return juce::LookAndFeel_V4::getTypefaceForFont(font);
    return interTypeface;
}

void LookAndFeel2::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                        const juce::Colour&, bool, bool)
{
    editorDrawing::drawFramedButtonBackground(g, button, styleB);
}

void LookAndFeel2::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    editorDrawing::drawFramedButtonText(g, button, interTypeface, styleB);
}

void LookAndFeel2::drawBubble(juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                              const juce::Rectangle<float>& body)
{
    editorDrawing::drawFlatBubble(g, body);
}

void LookAndFeel2::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    g.fillAll(juce::Colour(editorDrawing::popupColour));
}

juce::Font LookAndFeel2::getLabelFont(juce::Label&)
{
    monoTypeface = editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize);
    return editorDrawing::fontOf(monoTypeface);
}

void LookAndFeel2::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPosProportional, float, float, juce::Slider&)
{
    const auto strip = juce::ImageCache::getFromMemory(smallKnobPng, smallKnobPngSize);
    editorDrawing::drawKnobFrame(g, strip, x, y, width, height, sliderPosProportional);
}

juce::Font LookAndFeel2::getSliderPopupFont(juce::Slider&)
{
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    return editorDrawing::fontOf(interTypeface, sliderPopupFontHeight);
}
