/*
 * Tests the editor's knob, font, button and digital-readout drawing by rendering into transparent
 * ARGB images and checking pixels. The knob tests pick a frame from a vertical strip of 129 square
 * frames and place it in an even-sided square inside the slider bounds. The helpers either build a
 * synthetic strip or draw an embedded strip's frame directly, so that a look-and-feel's output can
 * be compared pixel for pixel. The font tests load embedded typefaces, check their names and check
 * that they give glyphs real widths. The last tests read colours and alpha from the Match button
 * and the digital readout.
 */
#include "editor/BLaFdigi.h"
#include "editor/EditorDrawing.h"
#include "editor/EmbeddedResources.h"
#include "editor/LookAndFeel1.h"
#include "editor/LookAndFeel2.h"

#include <gtest/gtest.h>

namespace
{
// ---------------------------------------------------------------------------------------------
// Knob frames: 129 frames, index = ceil (128 · proportion), never rounded to nearest.

TEST(KnobFrames, TheFrameIndexIsRoundedUp)
{
    // 0.0079 · 128 = 1.0112 rounds up to frame 2, while exactly 1/128 gives 1.0 and stays at frame
    // 1, so these rows pin the ceiling at the boundary.
    const struct
    {
        float proportion;
        int frame;
    } table[] = {
        {0.0f, 0},      {1.0e-6f, 1}, {0.0078125f, 1},               // exactly 1/128
        {0.0079f, 2},   {0.25f, 32},  {0.5f, 64},      {0.79f, 102}, // 101.12 rounds up
        {0.9999f, 128}, {1.0f, 128},
    };
    for (const auto& row : table)
        EXPECT_EQ(editorDrawing::knobFrameIndex(129, row.proportion), row.frame) << row.proportion;
}

TEST(KnobFrames, TheDestinationIsAnEvenSquareInsideTheSlider)
{
    // r = min (w, h) / 2 - 0.5, side = 2 · (int) r, corner = (int) (x - 1 + w / 2 - r).
    const struct
    {
        int x, y, width, height;
        // For 200 × 100: r = 100 / 2 − 0.5 = 49.5, side = 2 · 49 = 98, x = (int) (0 − 1 + 100 −
        // 49.5) = 49, y = (int) (−0.5) = 0 because the cast truncates toward zero; for x = 10 and
        // width 155, r = 77 and the corner is (int) 9.5 = 9.
        juce::Rectangle<int> destination;
    } table[] = {
        {0, 0, 155, 155, {0, 0, 154, 154}}, {0, 0, 130, 130, {0, 0, 128, 128}},
        {0, 0, 105, 105, {0, 0, 104, 104}}, {10, 20, 155, 155, {9, 19, 154, 154}},
        {0, 0, 200, 100, {49, 0, 98, 98}},
    };
    for (const auto& row : table)
        EXPECT_EQ(editorDrawing::knobDestination(row.x, row.y, row.width, row.height),
                  row.destination)
            << row.width << " x " << row.height;
}

// A strip of 129 frames of 97 × 97 whose frame i is filled with red = i.
juce::Image numberedStrip()
{
    // Each frame's red channel equals its index, so the red value of the centre pixel tells which
    // frame was drawn; the frames are fully opaque.
    constexpr int frameSide = 97;
    juce::Image strip(juce::Image::ARGB, frameSide, 129 * frameSide, true);
    juce::Graphics g(strip);
    for (int frame = 0; frame < 129; ++frame)
    {
        g.setColour(juce::Colour((juce::uint8)frame, 40, 200));
        g.fillRect(0, frame * frameSide, frameSide, frameSide);
    }
    return strip;
}

TEST(KnobFrames, TheFrameIsDrawnIntoTheDestinationSquare)
{
    const auto strip = numberedStrip();
    const struct
    {
        int side;
        float proportion;
        int frame;
    } table[] = {{155, 0.0f, 0},   {155, 0.25f, 32},  {130, 0.79f, 102},
                 {130, 1.0f, 128}, {105, 1.0e-6f, 1}, {105, 0.5f, 64}};
    for (const auto& row : table)
    {
        juce::Image image(juce::Image::ARGB, row.side, row.side, true);
        {
            juce::Graphics g(image);
            editorDrawing::drawKnobFrame(g, strip, 0, 0, row.side, row.side, row.proportion);
        }
        // The destination side is side − 1 for odd sides and side − 2 for even ones, as
        // knobDestination gives at the origin.
        const int drawnSide = row.side - 1 - (row.side % 2 == 0 ? 1 : 0); // 154, 128, 104
        const auto centre = image.getPixelAt(drawnSide / 2, drawnSide / 2);
        EXPECT_EQ(centre.getRed(), row.frame) << row.side << " at " << row.proportion;
        EXPECT_EQ(centre.getAlpha(), 255);
        // The last pixel inside the square must be opaque and the first one outside must stay
        // transparent, which bounds the drawn square exactly.
        EXPECT_EQ(image.getPixelAt(drawnSide - 1, drawnSide - 1).getAlpha(), 255) << row.side;
        EXPECT_EQ(image.getPixelAt(drawnSide, drawnSide).getAlpha(), 0) << row.side;
    }
}

TEST(KnobFrames, ANullStripDrawsNothing)
{
    juce::Image image(juce::Image::ARGB, 130, 130, true);
    {
        juce::Graphics g(image);
        editorDrawing::drawKnobFrame(g, juce::Image(), 0, 0, 130, 130, 0.5f);
    }
    // The image starts fully transparent, so an ARGB of 0 at the centre means the null strip drew
    // nothing.
    EXPECT_EQ(image.getPixelAt(64, 64).getARGB(), 0u);
}

// The look-and-feels draw exactly the rounded-up frame of their embedded strip.
juce::Image drawKnob(juce::LookAndFeel& lookAndFeel, int side, float proportion)
{
    juce::Image image(juce::Image::ARGB, side, side, true);
    juce::Graphics g(image);
    juce::Slider slider;
    // The angle arguments 0 and 1 and a default slider leave the proportion as the only input that
    // selects the frame.
    lookAndFeel.drawRotarySlider(g, 0, 0, side, side, proportion, 0.0f, 1.0f, slider);
    return image;
}

juce::Image drawFrame(const juce::Image& strip, int side, int frame)
{
    // Builds the expected picture by drawing one frame straight into the destination square at the
    // origin. Frames are square and stacked vertically, so the strip's width is also each frame's
    // height.
    const int destinationSide = editorDrawing::knobDestination(0, 0, side, side).getWidth();
    const int frameSide = strip.getWidth();
    juce::Image image(juce::Image::ARGB, side, side, true);
    juce::Graphics g(image);
    g.drawImage(strip, 0, 0, destinationSide, destinationSide, 0, frame * frameSide, frameSide,
                frameSide);
    return image;
}

// Compares every pixel of a exactly; b must be at least as large as a.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(KnobFrames, LookAndFeelsDrawTheFrameOfTheirOwnStrip)
{
    LookAndFeel1 large;
    LookAndFeel2 small;
    const struct
    {
        juce::LookAndFeel& lookAndFeel;
        const char* data;
        int size;
        int side;
        float proportion;
        int frame;
    } table[] = {
        {large, largeKnobPng, largeKnobPngSize, 155, 0.79f, 102},
        {large, largeKnobPng, largeKnobPngSize, 105, 0.25f, 32},
        {small, smallKnobPng, smallKnobPngSize, 130, 0.0f, 0},
        {small, smallKnobPng, smallKnobPngSize, 130, 0.001f, 1},
    };
    for (const auto& row : table)
    {
        const auto strip = juce::ImageCache::getFromMemory(row.data, row.size);
        ASSERT_TRUE(strip.isValid());
        // Integer division checks that the strip holds 129 square frames.
        ASSERT_EQ(strip.getHeight() / strip.getWidth(), 129);
        // If frames 0 and 64 render alike, a match could not show which frame was chosen, so the
        // row gives no evidence.
        if (samePixels(drawFrame(strip, row.side, 0), drawFrame(strip, row.side, 64)))
            GTEST_SKIP() << "the strip's frames are all alike";

        const auto drawn = drawKnob(row.lookAndFeel, row.side, row.proportion);
        EXPECT_TRUE(samePixels(drawn, drawFrame(strip, row.side, row.frame)))
            << "frame " << row.frame << " at " << row.proportion;
        // Checks that a different frame does not also match, so the comparison above really tells
        // frames apart.
        EXPECT_FALSE(samePixels(drawn, drawFrame(strip, row.side, row.frame == 0 ? 64 : 0)));
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts

TEST(EmbeddedFonts, EveryFontLoadsWithItsFamily)
{
    const struct
    {
        const char* data;
        int size;
        const char* family;
    } table[] = {
        {interBoldFont, interBoldFontSize, "Inter"},
        {notoSansMonoBoldFont, notoSansMonoBoldFontSize, "Noto Sans Mono"},
        {notoSansBoldFont, notoSansBoldFontSize, "Noto Sans"},
    };
    for (const auto& row : table)
    {
        auto typeface = editorDrawing::loadTypeface(row.data, row.size);
        ASSERT_NE(typeface, nullptr) << row.family;
        EXPECT_EQ(typeface->getName(), row.family);
        EXPECT_EQ(typeface->getStyle(), "Bold") << row.family;
        // The font lays out the readout characters with real widths.
        juce::GlyphArrangement glyphs;
        // At height 30, "-14.3 kHz" must span more than 60 pixels, which zero-width or missing
        // glyphs would not reach.
        glyphs.addLineOfText(editorDrawing::fontOf(typeface, 30.0f), "-14.3 kHz", 0.0f, 0.0f);
        EXPECT_GT(glyphs.getBoundingBox(0, -1, true).getWidth(), 60.0f) << row.family;
    }
}

TEST(EmbeddedFonts, NoBytesGiveNoTypefaceAndTheLibraryFont)
{
    EXPECT_EQ(editorDrawing::loadTypeface(nullptr, 0), nullptr);
    // With no typeface, fontOf still honours the requested height and falls back to the library's
    // default face.
    const auto font = editorDrawing::fontOf(nullptr, 30.0f);
    EXPECT_FLOAT_EQ(font.getHeight(), 30.0f);
    EXPECT_EQ(font.getTypefaceName(), juce::Font().getTypefaceName());
}

TEST(EmbeddedFonts, TheTypefaceForAnyFontIsInterBold)
{
    LookAndFeel1 one;
    LookAndFeel2 two;
    // The fonts differ in family, style and height, yet both look-and-feels resolve each of them
    // to Inter.
    for (const auto& font : {juce::Font(), juce::Font("Courier", 12.0f, juce::Font::italic),
                             juce::Font(juce::Font::getDefaultMonospacedFontName(), 20.0f, 0)})
    {
        EXPECT_EQ(one.getTypefaceForFont(font)->getName(), "Inter");
        EXPECT_EQ(two.getTypefaceForFont(font)->getName(), "Inter");
    }
    juce::Slider slider;
    juce::Label label;
    // The popup font is 28 high in Inter, while label fonts in both look-and-feels use the
    // monospaced Noto face.
    EXPECT_FLOAT_EQ(one.getSliderPopupFont(slider).getHeight(), 28.0f);
    EXPECT_EQ(one.getSliderPopupFont(slider).getTypefaceName(), "Inter");
    EXPECT_EQ(two.getLabelFont(label).getTypefaceName(), "Noto Sans Mono");
    EXPECT_EQ(one.getLabelFont(label).getTypefaceName(), "Noto Sans Mono");
}

// ---------------------------------------------------------------------------------------------
// Buttons and digital text

// The Match button (style A) at its design size, on a transparent image.
juce::Image drawMatchButton(bool on)
{
    LookAndFeel1 lookAndFeel;
    juce::TextButton button("", "");
    button.setButtonText("Match");
    button.setBounds(0, 0, 91, 36);
    button.setClickingTogglesState(true);
    button.setToggleState(on, juce::dontSendNotification);
    button.setLookAndFeel(&lookAndFeel);
    juce::Image image(juce::Image::ARGB, 91, 36, true);
    {
        juce::Graphics g(image);
        button.paintEntireComponent(g, false);
    }
    // The button is detached before the local look-and-feel is destroyed at return, so it never
    // keeps a reference to a dead object.
    button.setLookAndFeel(nullptr);
    return image;
}

TEST(ButtonStyle, TheMatchButtonIsDarkerWhenOn)
{
    const auto on = drawMatchButton(true);
    const auto off = drawMatchButton(false);
    // At x = 89 only the dark outline (rectangle from 1.85 to 88.85, 2.7 thick) covers the
    // pixel: 0x8a000000 when on, 0x61000000 when off.
    EXPECT_NEAR(on.getPixelAt(89, 18).getAlpha(), 0x8a, 2);
    EXPECT_NEAR(off.getPixelAt(89, 18).getAlpha(), 0x61, 2);
    // A red of 0 shows that the outline is pure black with only its alpha varying.
    EXPECT_EQ(on.getPixelAt(89, 18).getRed(), 0);

    // The text: fully covered letter pixels are 0x545454 when on; when off, 0x737373 at 90 %
    // over the 40 % white fill gives about 0x79.
    auto darkestInLabel = [](const juce::Image& image)
    {
        int darkest = 255;
        // The scan stays inside the outline, so its minimum red comes from fully covered letter
        // pixels over the fill.
        for (int y = 6; y < 30; ++y)
            for (int x = 6; x < 85; ++x)
                darkest = juce::jmin(darkest, (int)image.getPixelAt(x, y).getRed());
        return darkest;
    };
    EXPECT_NEAR(darkestInLabel(on), 0x54, 3);
    EXPECT_NEAR(darkestInLabel(off), 0x79, 4);
}

TEST(DigitalText, AnEmptyTextDrawsNothingAndATextDrawsOrange)
{
    BLaFdigi lookAndFeel;
    juce::Slider slider;
    juce::Image image(juce::Image::ARGB, 104, 43, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawRotarySlider(g, 0, 0, 104, 43, 0.5f, 0.0f, 1.0f, slider);
    }
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 104; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getARGB(), 0u) << x << ", " << y;

    // The second draw goes into the same image, which the first draw left fully transparent, so
    // every pixel counted below comes from the text.
    lookAndFeel.text = "170Hz";
    {
        juce::Graphics g(image);
        lookAndFeel.drawRotarySlider(g, 0, 0, 104, 43, 0.5f, 0.0f, 1.0f, slider);
    }
    int orange = 0;
    int rightmost = 0;
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 104; ++x)
        {
            const auto pixel = image.getPixelAt(x, y);
            // Alpha above 0xa0 keeps mostly covered text pixels and skips antialiased edges, whose
            // colour is blended.
            if (pixel.getAlpha() > 0xa0)
            {
                ++orange;
                rightmost = juce::jmax(rightmost, x);
                EXPECT_NEAR(pixel.getRed(), 0xff, 2);
                EXPECT_NEAR(pixel.getGreen(), 0xa3, 2);
                EXPECT_EQ(pixel.getBlue(), 0);
                // The orange (ff, a3, 00) is drawn partly transparent, so even fully covered
                // pixels stay at or below 0xbf alpha.
                EXPECT_LE(pixel.getAlpha(), 0xbf);
            }
        }
    EXPECT_GT(orange, 50);
    // The image is 104 wide, so a rightmost text pixel below 100 means the text fits with a margin
    // and is not centred past the edge.
    EXPECT_LT(rightmost, 100) << "the text is left-aligned and fits";
}
} // namespace
