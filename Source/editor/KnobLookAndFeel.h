#pragma once

#include "editor/EditorDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel: image-strip knobs, framed buttons, flat value bubbles and the
// embedded fonts. Its configurations differ only in the knob strip, the buttons' colours and the
// buttons' typeface (LookAndFeel1, LookAndFeel2).
class KnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    struct Style
    {
        // The knob's image strip, PNG bytes.
        const void* knobStrip;
        int knobStripSize;
        editorDrawing::ButtonColours buttons;
        // The buttons' text in Noto Sans Bold, or else in Inter Bold.
        bool buttonTextInNotoSans;
        // Popup menus in Inter Bold, or else in the library's font.
        bool popupMenusInInter;
    };

    explicit KnobLookAndFeel(const Style& styleToUse);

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
    juce::Typeface::Ptr sansTypeface; // null unless the buttons' text is in Noto Sans

private:
    const Style style;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KnobLookAndFeel)
};
