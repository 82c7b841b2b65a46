/*
 * Checks the embedded fonts and pictures both as raw bytes and after decoding. Each asset is
 * described once in a table of name, data, size and expected properties, and every test loops over
 * its table, tagging each failure with the asset's name. Font tests load each font from memory
 * into a typeface and measure text with it. Picture tests decode each file and also read its
 * header bytes directly, and the knob-strip tests slice the tall knob images into square frames
 * and locate the pointer in chosen frames. Tests share nothing but these constant tables and the
 * arrays declared in the included header.
 */
#include "editor/EmbeddedResources.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------------------------
// Fonts: each embedded font loads into a typeface of the expected family and style, and is
// the right kind of font file.

struct EmbeddedFont
{
    const char* name;
    const char* data;
    int size;
    const char* family;
    const char* fileTag; // first four bytes of an OpenType file: "OTTO" for CFF outlines
};

// Compared with memcmp over exactly four bytes, so this is not a terminated string; its zero bytes
// would end any string comparison early.
const char trueTypeTag[] = {0x00, 0x01, 0x00, 0x00};

// Order does not matter to the tests: the monospace test picks its font by comparing data
// pointers, not by position.
const EmbeddedFont embeddedFonts[] = {
    {"interBoldFont", interBoldFont, interBoldFontSize, "Inter", "OTTO"},
    {"notoSansMonoBoldFont", notoSansMonoBoldFont, notoSansMonoBoldFontSize, "Noto Sans Mono",
     trueTypeTag},
    {"notoSansBoldFont", notoSansBoldFont, notoSansBoldFontSize, "Noto Sans", trueTypeTag},
};

juce::Typeface::Ptr loadTypeface(const EmbeddedFont& font)
{
    // Loads straight from the embedded bytes; a null result means the data did not parse as a
    // font, which the loading test asserts against before using it.
    return juce::Typeface::createSystemTypefaceFor(font.data, (size_t)font.size);
}

TEST(EmbeddedFontFiles, EachIsAnOpenTypeFileOfItsKind)
{
    for (const auto& font : embeddedFonts)
    {
        ASSERT_NE(font.data, nullptr) << font.name;
        // A size of at least five keeps the four-byte comparison below inside the data.
        ASSERT_GT(font.size, 4) << font.name;
        EXPECT_EQ(std::memcmp(font.data, font.fileTag, 4), 0) << font.name;
    }
}

TEST(EmbeddedFontFiles, EachLoadsAsABoldTypefaceOfItsFamily)
{
    for (const auto& font : embeddedFonts)
    {
        const auto typeface = loadTypeface(font);
        ASSERT_NE(typeface, nullptr) << font.name;
        EXPECT_EQ(typeface->getName(), juce::String(font.family)) << font.name;
        EXPECT_EQ(typeface->getStyle(), juce::String("Bold")) << font.name;

        const juce::Font sized(typeface);
        // An eight-letter word at 30 units high must be wider than 30, so the font has real glyph
        // advances rather than zero-width glyphs.
        EXPECT_GT(sized.withHeight(30.0f).getStringWidthFloat("Quandrel"), 30.0f) << font.name;
    }
}

TEST(EmbeddedFontFiles, OnlyTheMonospacedFontGivesNarrowAndWideLettersOneWidth)
{
    for (const auto& font : embeddedFonts)
    {
        const auto sized = juce::Font(loadTypeface(font)).withHeight(30.0f);
        const float narrow = sized.getStringWidthFloat("iiii");
        const float wide = sized.getStringWidthFloat("MMMM");
        // The mono font is recognised by its data pointer. For it, four i and four M must match
        // within 0.01; for the others the M run must exceed one and a half times the i run, so
        // widths of 40 against 100 pass (60 < 100) but 80 against 100 fail (120 > 100).
        if (font.data == notoSansMonoBoldFont)
            EXPECT_NEAR(narrow, wide, 0.01f) << font.name;
        else
            EXPECT_LT(narrow * 1.5f, wide) << font.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Pictures: each decodes at its size; the file headers say what kind of picture it is.

struct EmbeddedPicture
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
};

// Kept apart from the PNG table because only it is a JPEG, checked by its own header walk; the
// decode test appends it to the PNGs.
const EmbeddedPicture backgroundPicture{"backgroundJpg", backgroundJpg, backgroundJpgSize, 1240,
                                        350};
const EmbeddedPicture pngPictures[] = {
    {"meterTexturePng", meterTexturePng, meterTexturePngSize, 341, 341},
    {"smallKnobPng", smallKnobPng, smallKnobPngSize, 65, 8385},
    {"largeKnobPng", largeKnobPng, largeKnobPngSize, 97, 12513},
};

unsigned byteAt(const EmbeddedPicture& picture, int index)
{
    // Going through unsigned char first stops a byte such as 0xff from sign-extending where char
    // is signed, which would give 0xffffffff instead of 255.
    return (unsigned)(unsigned char)picture.data[index];
}

TEST(EmbeddedPictures, EachDecodesAtItsSize)
{
    std::vector<EmbeddedPicture> all(std::begin(pngPictures), std::end(pngPictures));
    all.push_back(backgroundPicture);
    for (const auto& picture : all)
    {
        const auto image = juce::ImageFileFormat::loadFrom(picture.data, (size_t)picture.size);
        ASSERT_TRUE(image.isValid()) << picture.name;
        EXPECT_EQ(image.getWidth(), picture.width) << picture.name;
        EXPECT_EQ(image.getHeight(), picture.height) << picture.name;
    }
}

// Walks the JPEG marker segments up to the first start-of-frame marker and returns it, with
// the number of colour components in that frame.
struct JpegFrameHeader
{
    // All fields stay zero when no frame is found, so a failed walk shows up as marker 0 in the
    // test.
    unsigned marker = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned components = 0;
};

JpegFrameHeader findJpegFrameHeader(const EmbeddedPicture& picture)
{
    int position = 2; // after the start-of-image marker
    // The bound keeps every read, up to position + 9 for the component count, inside the data.
    while (position + 9 < picture.size)
    {
        // Each segment must begin at a 0xff byte; anything else means the walk has lost its place,
        // and it gives up with an empty header.
        if (byteAt(picture, position) != 0xff)
            return {};
        const unsigned marker = byteAt(picture, position + 1);
        // The big-endian length counts itself and the payload but not the two marker bytes, hence
        // the step of 2 + length below; a length of 16 read at position 2 moves the walk to 20.
        const int length =
            (int)(byteAt(picture, position + 2) << 8 | byteAt(picture, position + 3));
        // Of the markers 0xc0 to 0xcf, the three excluded codes are not frame headers; the test
        // then accepts only 0xc0 among the rest.
        const bool isStartOfFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (isStartOfFrame)
            return {marker, byteAt(picture, position + 7) << 8 | byteAt(picture, position + 8),
                    byteAt(picture, position + 5) << 8 | byteAt(picture, position + 6),
                    byteAt(picture, position + 9)};
        position += 2 + length;
    }
    return {};
}

TEST(EmbeddedPictures, TheBackgroundIsABaselineColourJpeg)
{
    // Five bytes at least, so the two start-of-image bytes can be read; the header walk keeps its
    // own bound.
    ASSERT_GT(backgroundPicture.size, 4);
    EXPECT_EQ(byteAt(backgroundPicture, 0), 0xffu);
    EXPECT_EQ(byteAt(backgroundPicture, 1), 0xd8u);

    const auto frame = findJpegFrameHeader(backgroundPicture);
    EXPECT_EQ(frame.marker, 0xc0u) << "not a baseline frame";
    EXPECT_EQ(frame.width, 1240u);
    EXPECT_EQ(frame.height, 350u);
    EXPECT_EQ(frame.components, 3u);
}

TEST(EmbeddedPictures, ThePngsAreEightBitRgba)
{
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    constexpr int bitDepthOffset = 24; // signature 8, chunk length 4, "IHDR" 4, width 4, height 4
    constexpr int colourTypeOffset = 25;
    constexpr unsigned rgbaColourType = 6;
    for (const auto& picture : pngPictures)
    {
        // The colour-type byte at offset 25 is the last one read, so the data must be longer than
        // that.
        ASSERT_GT(picture.size, colourTypeOffset) << picture.name;
        EXPECT_EQ(std::memcmp(picture.data, signature, sizeof(signature)), 0) << picture.name;
        // The header chunk must come first, right after the eight signature bytes and its
        // four-byte length field.
        EXPECT_EQ(std::memcmp(picture.data + 12, "IHDR", 4), 0) << picture.name;
        EXPECT_EQ(byteAt(picture, bitDepthOffset), 8u) << picture.name;
        EXPECT_EQ(byteAt(picture, colourTypeOffset), rgbaColourType) << picture.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Knob strips: 129 square frames whose pointer sweeps from the lower left through straight up
// to the lower right.

constexpr int knobFrameCount = 129;

struct KnobStrip
{
    const char* name;
    const char* data;
    int size;
    int frameSize;
    bool darkPointer; // an engraved dark groove on a light cap, or a light line on a dark face
};

const KnobStrip knobStrips[] = {
    {"smallKnobPng", smallKnobPng, smallKnobPngSize, 65, false},
    {"largeKnobPng", largeKnobPng, largeKnobPngSize, 97, true},
};

juce::Image loadStrip(const KnobStrip& strip)
{
    return juce::ImageCache::getFromMemory(strip.data, strip.size);
}

TEST(KnobStrips, HoldOneHundredAndTwentyNineSquareFrames)
{
    for (const auto& strip : knobStrips)
    {
        const auto image = loadStrip(strip);
        ASSERT_TRUE(image.isValid()) << strip.name;
        EXPECT_EQ(image.getWidth(), strip.frameSize) << strip.name;
        // The remainder is checked first, so a height that is not a whole number of frames is
        // reported as such rather than only as a wrong count.
        EXPECT_EQ(image.getHeight() % image.getWidth(), 0) << strip.name;
        EXPECT_EQ(image.getHeight() / image.getWidth(), knobFrameCount) << strip.name;
    }
}

bool looksLikePointer(juce::Colour pixel, bool darkPointer)
{
    // Pixels with alpha under 200 never count, so anti-aliased edges and transparent background
    // are skipped whatever their colour.
    if (pixel.getAlpha() < 200)
        return false;
    return darkPointer ? pixel.getBrightness() < 0.25f : pixel.getBrightness() > 0.85f;
}

// The direction of the pointer in degrees clockwise from straight up, from the centroid of the
// pointer-coloured pixels near the middle of the frame (inside the cap or face, away from the
// rims and the skirt).
double pointerAngleDegrees(const juce::Image& image, const KnobStrip& strip, int frame)
{
    const double centre = strip.frameSize * 0.5;
    // About a fifth of the frame: 14.3 pixels for the 65-pixel knob and 21.34 for the 97-pixel
    // one.
    const double searchRadius = strip.frameSize * 0.22;
    double sumX = 0.0;
    double sumY = 0.0;
    int count = 0;
    for (int y = 0; y < strip.frameSize; ++y)
        for (int x = 0; x < strip.frameSize; ++x)
        {
            // Pixel centres sit at x + 0.5, so a 65-pixel frame measures offsets symmetrically
            // about 32.5.
            const double dx = x + 0.5 - centre;
            const double dy = y + 0.5 - centre;
            if (std::hypot(dx, dy) > searchRadius)
                continue;
            // Frame n occupies rows n × frameSize up to (n + 1) × frameSize − 1 of the strip, so
            // its row y is read at frame × frameSize + y.
            if (!looksLikePointer(image.getPixelAt(x, frame * strip.frameSize + y),
                                  strip.darkPointer))
                continue;
            sumX += dx;
            sumY += dy;
            ++count;
        }
    // With no pointer pixels the result is NaN, which fails EXPECT_NEAR against every expected
    // angle.
    if (count == 0)
        return std::nan("");
    // Image y grows downwards, so −sumY points up and atan2(x, up) is 0 for straight up and
    // positive to the right; a centroid at dx = −1, dy = +1, down and to the left, gives −135.
    return juce::radiansToDegrees(std::atan2(sumX, -sumY));
}

TEST(KnobStrips, ThePointerSweepsFromLowerLeftThroughUpToLowerRight)
{
    // 129 frames span 270 degrees, 270 / 128 ≈ 2.11 per frame, so frame 32 sits 67.5 past −135;
    // the 5-degree tolerance allows a little over two frames of error.
    const struct
    {
        int frame;
        double degrees;
    } expected[] = {{0, -135.0}, {32, -67.5}, {64, 0.0}, {96, 67.5}, {128, 135.0}};

    for (const auto& strip : knobStrips)
    {
        const auto image = loadStrip(strip);
        ASSERT_TRUE(image.isValid()) << strip.name;
        for (const auto& row : expected)
            EXPECT_NEAR(pointerAngleDegrees(image, strip, row.frame), row.degrees, 5.0)
                << strip.name << " frame " << row.frame;
    }
}

TEST(KnobStrips, NeighbouringFramesDiffer)
{
    for (const auto& strip : knobStrips)
    {
        const auto image = loadStrip(strip);
        ASSERT_TRUE(image.isValid()) << strip.name;
        // Starts at 1 so each frame is compared with the one before; any identical neighbouring
        // pair fails.
        for (int frame = 1; frame < knobFrameCount; ++frame)
        {
            int differing = 0;
            for (int y = 0; y < strip.frameSize; ++y)
                for (int x = 0; x < strip.frameSize; ++x)
                    if (image.getPixelAt(x, frame * strip.frameSize + y) !=
                        image.getPixelAt(x, (frame - 1) * strip.frameSize + y))
                        ++differing;
            EXPECT_GT(differing, 0) << strip.name << " frame " << frame;
        }
    }
}
} // namespace
