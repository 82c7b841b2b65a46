/*
 * Implements the configurable look-and-feel by handing the drawing to the shared editorDrawing
 * helpers, with a Style that picks the knob strip, the button colours and two font choices. The
 * typefaces are loaded from the embedded bytes in the constructor, and the font getters load them
 * again when they are called, storing the result in the public typeface members.
 */
#include "editor/KnobLookAndFeel.h"

#include "editor/EmbeddedResources.h"

namespace
{
constexpr float sliderPopupFontHeight = 28.0f;
} // namespace

// The Noto Sans typeface is loaded only when the style asks for it; otherwise sansTypeface stays
// null and drawButtonText never uses it.
KnobLookAndFeel::KnobLookAndFeel(const Style& styleToUse)
    : interTypeface(editorDrawing::loadTypeface(interBoldFont, interBoldFontSize)),
      monoTypeface(editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize)),
      sansTypeface(styleToUse.buttonTextInNotoSans
                       ? editorDrawing::loadTypeface(notoSansBoldFont, notoSansBoldFontSize)
                       : nullptr),
      style(styleToUse)
{
}

juce::Typeface::Ptr KnobLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    // Reloaded from the embedded bytes on each call, so fonts that reach this method render in
    // Inter Bold whatever family they name; if loading gives null, the library's own lookup is
    // used instead.
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    if (interTypeface == nullptr)
        return juce::LookAndFeel_V4::getTypefaceForFont(font);
    return interTypeface;
}

void KnobLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                           const juce::Colour&, bool, bool)
{
    editorDrawing::drawFramedButtonBackground(g, button, style.buttons);
}

void KnobLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The typeface choice follows the same flag that decided whether sansTypeface was loaded, so a
    // null sansTypeface is never passed here.
    editorDrawing::drawFramedButtonText(
        g, button, style.buttonTextInNotoSans ? sansTypeface : interTypeface, style.buttons);
}

void KnobLookAndFeel::drawBubble(juce::Graphics& g, juce::BubbleComponent&,
                                 const juce::Point<float>&, const juce::Rectangle<float>& body)
{
    editorDrawing::drawFlatBubble(g, body);
}

void KnobLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    g.fillAll(juce::Colour(editorDrawing::popupColour));
}

juce::Font KnobLookAndFeel::getPopupMenuFont()
{
    // Style B keeps the library's popup-menu font; only styles with the flag set load Inter.
    if (!style.popupMenusInInter)
        return juce::LookAndFeel_V4::getPopupMenuFont();
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    return editorDrawing::fontOf(interTypeface);
}

juce::Font KnobLookAndFeel::getLabelFont(juce::Label&)
{
    // Labels always use the monospaced typeface, at the library's default height.
    monoTypeface = editorDrawing::loadTypeface(notoSansMonoBoldFont, notoSansMonoBoldFontSize);
    return editorDrawing::fontOf(monoTypeface);
}

void KnobLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPosProportional, float, float, juce::Slider&)
{
    // The strip is looked up in the library's image cache by its bytes on every paint, so it is
    // decoded once and reused afterwards.
    const auto strip = juce::ImageCache::getFromMemory(style.knobStrip, style.knobStripSize);
    editorDrawing::drawKnobFrame(g, strip, x, y, width, height, sliderPosProportional);
}

juce::Font KnobLookAndFeel::getSliderPopupFont(juce::Slider&)
{
    interTypeface = editorDrawing::loadTypeface(interBoldFont, interBoldFontSize);
    return editorDrawing::fontOf(interTypeface, sliderPopupFontHeight);
}
