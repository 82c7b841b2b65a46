#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A black loudness readout with cyan monospaced digits, a soft glare at its left end and grey
// edges. It shows `text`, which only the editor writes (followed by repaint()).
class DigiDisplay : public juce::Component
{
public:
    DigiDisplay();

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Typeface::Ptr typeface;
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DigiDisplay)
};
