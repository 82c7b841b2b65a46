// quandrel-reference: renders the reference cases through the processor and writes them as
// files that the unit tests compare later builds with. Run it only to record a new reference:
//   quandrel-reference tests/data/reference

#include "ReferenceCases.h"
#include "ReferenceFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quandrel-reference OUTPUT_DIRECTORY\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const std::filesystem::path directory(argv[1]);
    std::filesystem::create_directories(directory);

    for (const auto& referenceCase : referenceCases())
    {
        const auto rendered = renderReference(referenceCase);
        const auto path = (directory / referenceCase.fileName()).string();
        const float peak = rendered.output.getMagnitude(0, rendered.output.getNumSamples());

        std::string error;
        if (!ReferenceFile::write(path, rendered.output, referenceCase.sampleRate,
                                  rendered.latencySamples, error))
        {
            std::cerr << "quandrel-reference: " << error << "\n";
            return 1;
        }
        std::cout << referenceCase.fileName() << ": latency " << rendered.latencySamples
                  << ", peak " << juce::Decibels::gainToDecibels(peak, -200.0f) << " dBFS\n";
    }
    return 0;
}
