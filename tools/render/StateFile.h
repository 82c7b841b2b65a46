#pragma once

#include <string>

class QuandrelAudioProcessor;

// The processor's state as a file: the XML a host stores (plain, or in the binary wrapper the
// plug-in hands to a host).
class StateFile
{
public:
    // Loads a state into the processor. Returns false with a message when the file is not one.
    static bool load(const std::string& path, QuandrelAudioProcessor& processor,
                     std::string& error);

    // Writes the processor's current state as XML. Returns false with a message.
    static bool save(const std::string& path, QuandrelAudioProcessor& processor,
                     std::string& error);
};
