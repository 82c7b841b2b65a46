// quandrel-artwork: draws the editor's pictures and writes them into a folder.
//
// The pictures are the product's own artwork, drawn here deterministically with JUCE's software
// renderer (no display needed); the output is committed in Resources/ and compiled into the
// plug-in. To regenerate after changing this program:
//
//   flock /tmp/quandrel-build.lock cmake --build build --target quandrel-artwork -j2
//   build/tools/artwork/quandrel-artwork Resources
//
// Optionally add "--preview /tmp/quandrel-preview.png" to also write a composite of the editor
// (background, knobs at their defaults, sample readouts) at full and at 55 % size.
//
// Files written:
//   background.jpg    1240 x 350 baseline JPEG, the panel with every caption
//   meterTexture.png  341 x 341 RGBA, pastel grain laid over the meter
//   smallKnob.png     65 x 8385 RGBA, 129 frames of the dark knob
//   largeKnob.png     97 x 12513 RGBA, 129 frames of the brushed-metal knob

#include "BackgroundPainter.h"
#include "KnobStripPainter.h"
#include "MeterTexturePainter.h"
#include "PreviewComposer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
constexpr float backgroundJpegQuality = 0.95f;
constexpr float shownScale = 0.55f;

const char* const backgroundFileName = "background.jpg";
const char* const meterTextureFileName = "meterTexture.png";
const char* const smallKnobFileName = "smallKnob.png";
const char* const largeKnobFileName = "largeKnob.png";

bool writeImage(juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);
    const bool written = stream.openedOk() && format.writeImageToStream(image, stream);
    std::cout << (written ? "wrote " : "FAILED to write ") << file.getFullPathName() << " ("
              << image.getWidth() << " x " << image.getHeight() << ")\n";
    return written;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    juce::PNGImageFormat png;
    return writeImage(png, image, file);
}

bool writeJpeg(const juce::Image& image, const juce::File& file, float quality)
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(quality);
    return writeImage(jpeg, image, file);
}

juce::Image scaledCopy(const juce::Image& image, float scale)
{
    const int width = juce::roundToInt((float)image.getWidth() * scale);
    const int height = juce::roundToInt((float)image.getHeight() * scale);
    return image.rescaled(width, height, juce::Graphics::highResamplingQuality);
}

bool writePreview(const PreviewComposer::Artwork& artwork, const juce::File& file)
{
    const auto preview = PreviewComposer::composePreview(artwork);
    const auto small =
        file.getSiblingFile(file.getFileNameWithoutExtension() + "-55" + file.getFileExtension());
    return writePng(preview, file) && writePng(scaledCopy(preview, shownScale), small);
}

int printUsage()
{
    std::cerr << "usage: quandrel-artwork <output folder> [--preview <file.png>]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
        return printUsage();
    if (argc == 4 && juce::String(argv[2]) != "--preview")
        return printUsage();

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    PreviewComposer::Artwork artwork;
    artwork.background = BackgroundPainter::paintBackground("v" QUANDREL_VERSION_STRING);
    artwork.meterTexture = MeterTexturePainter::paintMeterTexture();
    artwork.smallKnobStrip = KnobStripPainter::paintSmallKnobStrip();
    artwork.largeKnobStrip = KnobStripPainter::paintLargeKnobStrip();

    bool ok = writeJpeg(artwork.background, folder.getChildFile(backgroundFileName),
                        backgroundJpegQuality);
    ok = writePng(artwork.meterTexture, folder.getChildFile(meterTextureFileName)) && ok;
    ok = writePng(artwork.smallKnobStrip, folder.getChildFile(smallKnobFileName)) && ok;
    ok = writePng(artwork.largeKnobStrip, folder.getChildFile(largeKnobFileName)) && ok;

    if (argc == 4)
        ok =
            writePreview(artwork, juce::File::getCurrentWorkingDirectory().getChildFile(argv[3])) &&
            ok;

    return ok ? 0 : 1;
}
