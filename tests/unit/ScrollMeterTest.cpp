#include "EditorTestSupport.h"

#include "editor/ScrollMeter.h"

#include <gtest/gtest.h>

namespace
{
constexpr int meterSide = 315;

// Counts the change messages a meter broadcasts.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class ScrollMeterTest : public ::testing::Test
{
protected:
    void SetUp() override { meter.setSize(meterSide, meterSide); }

    void paintOnce() { paintInto(meter); }

    static juce::Image paintInto(ScrollMeter& m)
    {
        juce::Image image(juce::Image::ARGB, meterSide, meterSide, true);
        juce::Graphics g(image);
        m.paintEntireComponent(g, false);
        return image;
    }

    ScrollMeter meter;
};

// ---------------------------------------------------------------------------------------------
// Clicks

TEST_F(ScrollMeterTest, ClicksAreClassifiedByZoneAndBroadcast)
{
    const struct
    {
        float x, y; // fractions of the meter's size
        int channels, switchable, bypassed;
        int expected;
    } table[] = {
        {0.05f, 0.95f, 2, 0, 0, ScrollMeter::midControl},
        {0.11f, 0.90f, 1, 0, 0, ScrollMeter::midControl},
        {0.15f, 0.95f, 2, 0, 0, ScrollMeter::sideControl},
        {0.15f, 0.95f, 1, 0, 0, ScrollMeter::bypassControl}, // no side zone in mono
        {0.30f, 0.95f, 2, 1, 0, ScrollMeter::bypassControl}, // bottom strip, right part
        {0.50f, 0.85f, 2, 1, 0, ScrollMeter::sidechainControl},
        {0.05f, 0.85f, 2, 1, 0, ScrollMeter::sidechainControl},
        {0.50f, 0.85f, 2, 0, 0, ScrollMeter::bypassControl},
        {0.50f, 0.80f, 2, 1, 0, ScrollMeter::bypassControl}, // above the sidechain strip
        {0.50f, 0.30f, 2, 1, 0, ScrollMeter::bypassControl},
        {0.05f, 0.95f, 2, 1, 1, ScrollMeter::bypassControl}, // while bypassed: always bypass
        {0.50f, 0.85f, 2, 1, 1, ScrollMeter::bypassControl},
    };

    ChangeCounter counter;
    meter.addChangeListener(&counter);
    int clicks = 0;
    for (const auto& row : table)
    {
        meter.channelCount = row.channels;
        meter.sidechainSwitchable = row.switchable;
        meter.bypassed = row.bypassed;
        meter.clickedControl = -1;
        editorTest::pressMouseAt(meter, row.x * meterSide, row.y * meterSide);
        ++clicks;
        EXPECT_EQ(meter.clickedControl, row.expected) << row.x << ", " << row.y;
        EXPECT_TRUE(editorTest::runMessageLoopUntil([&] { return counter.count == clicks; }));
    }
    meter.removeChangeListener(&counter);
}

// ---------------------------------------------------------------------------------------------
// Scale, smoothing and history

TEST_F(ScrollMeterTest, TheScaleJumpsToAPeakAndFallsBackSlowly)
{
    meter.midGainDb = 3.0f;
    paintOnce();
    EXPECT_FLOAT_EQ(meter.scaleTop, 4.2f);
    EXPECT_FLOAT_EQ(meter.smoothedTop, 1.5f + (4.2f - 1.5f) * 0.04f);
    EXPECT_FLOAT_EQ(meter.scaleBottom, -2.5f);
    EXPECT_FLOAT_EQ(meter.smoothedMidDb, 3.0f * 0.15f);
    EXPECT_FLOAT_EQ(meter.midHistory[0], 3.0f * 0.15f);
    EXPECT_EQ(meter.writeIndex, 1);

    // Back at 0 dB the top falls 0.006 dB per paint: 2.7 dB take 450 paints, and it stays at
    // its floor of 1.5 dB.
    meter.midGainDb = 0.0f;
    paintOnce();
    EXPECT_NEAR(meter.scaleTop, 4.194f, 1e-5f);
    for (int paint = 2; paint <= 440; ++paint)
        paintOnce();
    EXPECT_GT(meter.scaleTop, 1.5f);
    for (int paint = 441; paint <= 600; ++paint)
        paintOnce();
    EXPECT_EQ(meter.scaleTop, 1.5f);
    EXPECT_NEAR(meter.smoothedTop, 1.5f, 0.001f);
    EXPECT_EQ(meter.writeIndex, 601 % ScrollMeter::historyLength);
}

TEST_F(ScrollMeterTest, TheMidValueIsTestedFirstWhenBothExceedTheScale)
{
    meter.midGainDb = 3.0f;
    meter.sideGainDb = 5.0f;
    meter.channelCount = 2;
    paintOnce();
    EXPECT_FLOAT_EQ(meter.scaleTop, 4.2f);
    paintOnce();
    EXPECT_FLOAT_EQ(meter.scaleTop, 6.2f);

    // The bottom follows the side value when the mid value is inside the scale.
    meter.midGainDb = 0.0f;
    meter.sideGainDb = -5.0f;
    paintOnce();
    EXPECT_FLOAT_EQ(meter.scaleBottom, -6.2f);
}

TEST_F(ScrollMeterTest, TheScaleCaptionStartsAt4dBAndChangesOnlyEvery30Paints)
{
    EXPECT_EQ(meter.sidechainCaption(), "");
    paintOnce();
    EXPECT_EQ(meter.scaleCaption(), "4dB scale wet");

    // A wide swing widens the span; the shown number follows slowly and only on every 30th
    // paint.
    meter.midGainDb = 10.0f;
    juce::String previous = meter.scaleCaption();
    int changes = 0;
    for (int paint = 2; paint <= 600; ++paint)
    {
        paintOnce();
        const auto caption = meter.scaleCaption();
        if (caption != previous)
        {
            ++changes;
            EXPECT_EQ(paint % 30, 0) << caption;
        }
        previous = caption;
    }
    EXPECT_GT(changes, 2);
    EXPECT_TRUE(previous.endsWith("dB scale wet"));
    EXPECT_GE(previous.getIntValue(), 9) << previous; // the span approaches 13.7 dB
    EXPECT_LE(previous.getIntValue(), 13) << previous;
}

TEST_F(ScrollMeterTest, SidechainCaptions)
{
    meter.externalSidechain = 1;
    EXPECT_EQ(meter.sidechainCaption(), "External sidechain");
    meter.sidechainSwitchable = 1;
    EXPECT_EQ(meter.sidechainCaption(), "External sidechain");
    meter.externalSidechain = 0;
    EXPECT_EQ(meter.sidechainCaption(), "Internal sidechain");
}

// ---------------------------------------------------------------------------------------------
// What is drawn. Side values between -1.3 and +0.3 dB leave the scale alone, so two meters fed
// different side values differ only where the side channel is drawn.

struct MeterSetUp
{
    int channels, midActive, sideActive;
};

juce::Image paintAfterHistory(const MeterSetUp& setUp, float sideGainDb)
{
    ScrollMeter m;
    m.setSize(meterSide, meterSide);
    m.channelCount = setUp.channels;
    m.midActive = setUp.midActive;
    m.sideActive = setUp.sideActive;
    juce::Image image;
    for (int paint = 0; paint < ScrollMeter::historyLength; ++paint)
    {
        m.midGainDb = -0.5f + 0.01f * (float)paint;
        m.sideGainDb = sideGainDb;
        image = juce::Image(juce::Image::ARGB, meterSide, meterSide, true);
        juce::Graphics g(image);
        m.paintEntireComponent(g, false);
    }
    return image;
}

juce::Rectangle<int> differingArea(const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                area =
                    area.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : area.getUnion({x, y, 1, 1});
    return area;
}

TEST(ScrollMeterDrawing, WithTheSideChannelHiddenItsValuesDrawNothing)
{
    const MeterSetUp midOnly{1, 1, 0};
    EXPECT_TRUE(differingArea(paintAfterHistory(midOnly, -1.0f), paintAfterHistory(midOnly, 0.2f))
                    .isEmpty());

    // The same comparison with the side channel shown: bars, glow and dots move with it.
    const MeterSetUp both{2, 1, 1};
    EXPECT_GT(
        differingArea(paintAfterHistory(both, -1.0f), paintAfterHistory(both, 0.2f)).getWidth(),
        50);
}

TEST(ScrollMeterDrawing, TheSCaptionAppearsOnlyWithTwoChannels)
{
    const auto mono = paintAfterHistory({1, 1, 0}, 0.0f);
    const auto stereo = paintAfterHistory({2, 1, 0}, 0.0f);
    const auto area = differingArea(mono, stereo);
    ASSERT_FALSE(area.isEmpty()) << "no S caption drawn";
    // "S" starts at 13 % of the width, its baseline 10 units above the bottom.
    const juce::Rectangle<int> captionBox{(int)(0.12f * meterSide), (int)(0.8f * meterSide),
                                          (int)(0.1f * meterSide), (int)(0.2f * meterSide)};
    EXPECT_TRUE(captionBox.contains(area)) << area.toString();
}

TEST(ScrollMeterDrawing, BypassVeilsTheTrailButKeepsTheFrame)
{
    ScrollMeter m;
    m.setSize(meterSide, meterSide);
    m.bypassed = 1;
    juce::Image image(juce::Image::ARGB, meterSide, meterSide, true);
    {
        juce::Graphics g(image);
        m.paintEntireComponent(g, false);
    }
    // Inside, left of the trail and below the caption: the veil's grey (0x1a1a1a at 75 % over
    // black) rather than the black ground.
    const auto inside = image.getPixelAt(60, 200);
    EXPECT_NEAR(inside.getRed(), 0x1a * 0.75, 3);
    EXPECT_EQ(inside.getRed(), inside.getBlue());
    // The right edge stays light grey on top of the veil.
    EXPECT_EQ(image.getPixelAt(meterSide - 2, meterSide / 2), juce::Colour(0xffb2b2b2));
}
} // namespace
