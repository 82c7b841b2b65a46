#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's main style: large image-strip knobs, the framed buttons (style A), flat value
// bubbles and the embedded fonts. The editor itself uses it, so its displays and meter inherit
// it.
class LookAndFeel1 : public juce::LookAndFeel_V4
{
public:
    LookAndFeel1();

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button,
                              const juce::Colour& backgroundColour, bool isHighlighted,
                              bool isDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool isHighlighted,
                        bool isDown) override;
    void drawBubble(juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                          juce::Slider& slider) override;
    juce::Font getSliderPopupFont(juce::Slider& slider) override;

    juce::Typeface::Ptr interTypeface;
    juce::Typeface::Ptr monoTypeface;
    juce::Typeface::Ptr sansTypeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LookAndFeel1)
};
