#pragma once

#include <string>
#include <vector>

class QuandrelAudioProcessor;

// The processor's state as a file: the XML a host stores (plain, or in the binary wrapper the
// plug-in hands to a host).
class StateFile
{
public:
    // Loads a state into the processor. Returns false with a message when the file is not one,
    // or when a value is not a number or (without `clamp`) outside its parameter's range.
    // Unknown parameters, and values clamped, are added to `warnings`.
    static bool load(const std::string& path, QuandrelAudioProcessor& processor, bool clamp,
                     std::vector<std::string>& warnings, std::string& error);

    // Writes the processor's current state as XML (refusing to replace a file with
    // `noClobber`). Returns false with a message.
    static bool save(const std::string& path, QuandrelAudioProcessor& processor, bool noClobber,
                     std::string& error);
};
