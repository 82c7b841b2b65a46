// The renderer's editor snapshot, checked region by region against the layout: the readouts
// and the detector text must be exactly what those components paint for the published values,
// and the parts of the window that no component covers must be the background picture.

#include "EditorTestSupport.h"

// The snapshot code belongs to the renderer, not to the plug-in library; it is compiled in here
// so that this test runs it as the renderer does.
#include "EditorSnapshot.h"

#include "editor/BLaFdigi.h"
#include "editor/DigiDisplay.h"
#include "editor/EmbeddedResources.h"

#include <gtest/gtest.h>

namespace
{
juce::Image crop(const juce::Image& image, const juce::Rectangle<int>& area)
{
    return image.getClippedImage(area).createCopy();
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                return false;
    return true;
}

int countPixels(const juce::Image& image, const juce::Rectangle<int>& area,
                const std::function<bool(juce::Colour)>& test)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

// What a readout of the given text paints at its design size.
juce::Image readout(const juce::String& text)
{
    DigiDisplay display;
    display.setSize(100, 32);
    display.text = text;
    juce::Image image(juce::Image::ARGB, 100, 32, true);
    juce::Graphics g(image);
    display.paintEntireComponent(g, false);
    return image;
}

class EditorSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& display = processor.display;
        display.inputLoudness.store(-18.24f);
        display.outputLoudness.store(-14.08f);
        display.channels[0].compressorGainDb.store(1.0f);
        display.channels[0].gainReductionDb.store(4.0f);
        display.channels[1].compressorGainDb.store(0.5f);
        display.channels[1].gainReductionDb.store(1.5f);
        display.midOn.store(1);
        display.sideOn.store(1);
    }

    juce::Image snapshot(float scale)
    {
        const auto file = directory.getFile().getChildFile("editor.png");
        std::string error;
        EXPECT_TRUE(
            writeEditorSnapshot(processor, file.getFullPathName().toStdString(), scale, error))
            << error;
        EXPECT_EQ(processor.getActiveEditor(), nullptr) << "the editor must be closed again";
        return juce::ImageFileFormat::loadFrom(file);
    }

    void TearDown() override { directory.getFile().deleteRecursively(); }

    QuandrelAudioProcessor processor;
    juce::TemporaryFile directory;
};

TEST_F(EditorSnapshotTest, ShowsTheReadoutsDetectorTextAndMeterWhereTheLayoutPutsThem)
{
    ASSERT_TRUE(directory.getFile().createDirectory());
    const auto image = snapshot(1.0f);
    ASSERT_EQ(image.getWidth(), 1240);
    ASSERT_EQ(image.getHeight(), 350);

    // The loudness readouts show the published values.
    EXPECT_TRUE(samePixels(crop(image, {586, 95, 100, 32}), readout("-18.2")));
    EXPECT_TRUE(samePixels(crop(image, {693, 95, 100, 32}), readout("-14.1")));

    // Where no component lies, the window is the background picture.
    const auto background =
        juce::ImageFileFormat::loadFrom(backgroundJpg, (size_t)backgroundJpgSize);
    ASSERT_TRUE(background.isValid());
    for (const auto& area :
         {juce::Rectangle<int>{0, 0, 900, 90}, {290, 270, 100, 80}, {625, 140, 155, 80}})
        EXPECT_TRUE(samePixels(crop(image, area), crop(background, area))) << area.toString();

    // The low-cut slider shows "170Hz" over the background.
    const juce::Rectangle<int> lowCut{403, 289, 104, 43};
    auto expectedLowCut = crop(background, lowCut);
    {
        BLaFdigi digits;
        digits.text = "170Hz";
        juce::Graphics g(expectedLowCut);
        juce::Slider slider;
        digits.drawRotarySlider(g, 0, 0, 104, 43, 0.0f, 0.0f, 1.0f, slider);
    }
    EXPECT_TRUE(samePixels(crop(image, lowCut), expectedLowCut));

    // The meter: a dark square with the blue mid trail and the magenta crossing dots.
    const juce::Rectangle<int> meter{909, 21, 315, 315};
    const int dark =
        countPixels(image, meter, [](juce::Colour c) { return c.getBrightness() < 0.3f; });
    const int blue = countPixels(
        image, meter, [](juce::Colour c) { return c.getBlue() > 150 && c.getRed() < 100; });
    const int magenta = countPixels(
        image, meter,
        [](juce::Colour c) { return c.getRed() > 120 && c.getBlue() > 120 && c.getGreen() < 80; });
    EXPECT_GT(dark, meter.getWidth() * meter.getHeight() / 2);
    EXPECT_GT(blue, 500);
    EXPECT_GT(magenta, 20);

    // The Match button is drawn over the background.
    const juce::Rectangle<int> match{799, 93, 91, 36};
    EXPECT_FALSE(samePixels(crop(image, match), crop(background, match)));

    // The knobs show their strip's frame, unless the strip is only a transparent stand-in.
    const auto strip = juce::ImageCache::getFromMemory(largeKnobPng, largeKnobPngSize);
    const bool stripHasPixels = countPixels(strip, {0, 0, strip.getWidth(), strip.getWidth()},
                                            [](juce::Colour c) { return c.getAlpha() > 0; }) > 0;
    if (stripHasPixels)
    {
        const juce::Rectangle<int> compression{15, 111, 154, 154};
        EXPECT_FALSE(samePixels(crop(image, compression), crop(background, compression)));
    }
}

TEST_F(EditorSnapshotTest, TheShownSizeIs55Percent)
{
    ASSERT_TRUE(directory.getFile().createDirectory());
    const auto image = snapshot(0.55f);
    ASSERT_EQ(image.getWidth(), 682);
    ASSERT_EQ(image.getHeight(), 192); // 192.5 rounded half to even

    // The meter's square at 55 %: mostly dark.
    const juce::Rectangle<int> meter{501, 12, 173, 173};
    EXPECT_GT(countPixels(image, meter, [](juce::Colour c) { return c.getBrightness() < 0.3f; }),
              meter.getWidth() * meter.getHeight() / 2);
    // The readouts at 55 %: black with light digits.
    const juce::Rectangle<int> input{323, 53, 55, 17};
    EXPECT_GT(countPixels(image, input, [](juce::Colour c) { return c.getGreen() > 150; }), 10);
}

TEST_F(EditorSnapshotTest, AnUnwritablePathIsReported)
{
    std::string error;
    EXPECT_FALSE(writeEditorSnapshot(processor, "/nonexistent-folder/editor.png", 1.0f, error));
    EXPECT_NE(error.find("/nonexistent-folder/editor.png"), std::string::npos) << error;
    EXPECT_EQ(processor.getActiveEditor(), nullptr);
}
} // namespace
