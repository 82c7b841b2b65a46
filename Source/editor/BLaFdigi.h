#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The style of a digital slider: instead of a knob it draws only `text`, which the editor's
// timer writes, in orange monospaced digits.
class BLaFdigi : public juce::LookAndFeel_V4
{
public:
    BLaFdigi();

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                          juce::Slider& slider) override;

    juce::Typeface::Ptr typeface;
    juce::String text;
    juce::Colour textColour{0xbfffa300};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BLaFdigi)
};
