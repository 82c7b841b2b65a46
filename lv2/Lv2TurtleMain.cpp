// quandrel-lv2-turtle BUNDLE: writes the LV2 bundle's Turtle files from the processor's own
// parameter layout.

#include "Lv2TurtleWriter.h"

#include "processor/QuandrelAudioProcessor.h"

#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quandrel-lv2-turtle BUNDLE_FOLDER\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    QuandrelAudioProcessor processor;
    const Lv2TurtleWriter writer(processor);

    juce::String error;
    if (!writer.writeBundle(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]), error))
    {
        std::cerr << "quandrel-lv2-turtle: " << error << "\n";
        return 1;
    }
    return 0;
}
