#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The square mid/side gain display. Every paint follows the dB scale, smooths the two gains,
// records them in an 80-entry history and draws it as a receding trail: the side gain moves a
// vertical bar left to right, the mid gain a horizontal bar bottom to top, and a dot marks where
// they cross. A click is classified by position into bypass, mid, side or sidechain and
// broadcast as a change message.
class ScrollMeter : public juce::Component, public juce::ChangeBroadcaster
{
public:
    static constexpr int historyLength = 80;

    // What a click stands for.
    enum Control
    {
        bypassControl = 0,
        midControl = 1,
        sideControl = 2,
        sidechainControl = 3
    };

    ScrollMeter();

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The span caption, such as "4dB scale wet".
    juce::String scaleCaption() const;

    // The sidechain caption: "External sidechain", "Internal sidechain" or empty.
    juce::String sidechainCaption() const;

    // Written by the meter on every click, read by the editor.
    int clickedControl = bypassControl;

    // Written by the editor.
    int bypassed = 0;
    int channelCount = 1;
    int midActive = 1;
    int sideActive = 1;
    int externalSidechain = 0;
    int sidechainSwitchable = 0;
    float midGainDb = 0.0f;
    float sideGainDb = 0.0f;

    // The meter's own state, advanced once per paint.
    float scaleTop = 1.5f;
    float scaleBottom = -2.5f;
    float smoothedTop = 1.5f;
    float smoothedBottom = -2.5f;
    float smoothedMidDb = 0.0f;
    float smoothedSideDb = 0.0f;
    std::array<float, historyLength> midHistory{};
    std::array<float, historyLength> sideHistory{};
    int writeIndex = 0;
    float smoothedRange = 4.0f;
    float shownRange = 4.0f;
    int rangeCounter = 0;
    juce::Typeface::Ptr labelTypeface;
    juce::Image texture;

private:
    void followScale();
    void smoothAndRecord();
    void drawTrail(juce::Graphics& g, float width, float height) const;
    void advanceCaptionRange();
    void drawCaptions(juce::Graphics& g, float width, float height) const;
    void drawBypassVeil(juce::Graphics& g, float width, float height) const;
    void drawGlare(juce::Graphics& g, float height) const;
    void drawTexture(juce::Graphics& g, float width, float height) const;
    void drawFrameAndBevels(juce::Graphics& g, float width, float height) const;
    float normalised(float gainDb) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScrollMeter)
};
