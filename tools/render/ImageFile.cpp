/*
 * Picks an image encoder from the lowercased extension of the path, encodes the picture into
 * memory, and passes the bytes to TemporaryOutput::writeWhole. If encoding fails, nothing reaches
 * the file system.
 */
#include "ImageFile.h"

#include "TemporaryOutput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
constexpr float jpegQuality = 0.92f;

std::unique_ptr<juce::ImageFileFormat> formatFor(const std::string& path)
{
    // Lowercasing lets ".PNG" and ".JPG" match as well.
    const auto extension = juce::File::createFileWithoutCheckingPath(juce::String(path))
                               .getFileExtension()
                               .toLowerCase();
    if (extension == ".png")
        return std::make_unique<juce::PNGImageFormat>();
    if (extension == ".jpg" || extension == ".jpeg")
    {
        auto jpeg = std::make_unique<juce::JPEGImageFormat>();
        jpeg->setQuality(jpegQuality);
        return jpeg;
    }
    // Any other extension, or none, gives no format.
    return nullptr;
}
} // namespace

bool ImageFile::checkExtension(const std::string& path, std::string& error)
{
    if (formatFor(path) != nullptr)
        return true;
    error = "cannot tell the picture format from '" + path + "': use .png, .jpg or .jpeg";
    return false;
}

bool ImageFile::write(const juce::Image& image, const std::string& path, bool noClobber,
                      std::string& error)
{
    const auto format = formatFor(path);
    if (format == nullptr)
        return checkExtension(path, error);
    juce::MemoryOutputStream bytes;
    if (!format->writeImageToStream(image, bytes))
    {
        error = "cannot encode the picture '" + path + "'";
        return false;
    }
    return TemporaryOutput::writeWhole(
        path, std::string(static_cast<const char*>(bytes.getData()), bytes.getDataSize()),
        noClobber, error);
}
