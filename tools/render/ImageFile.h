#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

// A picture written in the format its file name's extension names: PNG (.png) or JPEG (.jpg,
// .jpeg), through a temporary file that is synced and renamed when complete.
class ImageFile
{
public:
    // Whether the extension of `path` names a format this class writes; otherwise `error` says
    // which ones it does.
    static bool checkExtension(const std::string& path, std::string& error);

    static bool write(const juce::Image& image, const std::string& path, bool noClobber,
                      std::string& error);
};
