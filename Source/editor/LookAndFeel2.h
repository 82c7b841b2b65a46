#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The style of the small knobs: small image-strip knobs, framed buttons (style B), flat value
// bubbles and the embedded fonts.
class LookAndFeel2 : public juce::LookAndFeel_V4
{
public:
    LookAndFeel2();

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button,
                              const juce::Colour& backgroundColour, bool isHighlighted,
                              bool isDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isHighlighted,
                        bool isDown) override;
    void drawBubble(juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                          juce::Slider& slider) override;
    juce::Font getSliderPopupFont(juce::Slider& slider) override;

    juce::Typeface::Ptr interTypeface;
    juce::Typeface::Ptr monoTypeface; // null until the first label font is asked for

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LookAndFeel2)
};
