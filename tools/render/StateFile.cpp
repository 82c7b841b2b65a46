#include "StateFile.h"

#include "processor/QuandrelAudioProcessor.h"

namespace
{
juce::File fileFor(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

// The plain-XML form, or the binary wrapper's XML.
std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& bytes)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), (int)bytes.getSize()))
        return xml;
    return juce::parseXML(bytes.toString());
}
} // namespace

bool StateFile::load(const std::string& path, QuandrelAudioProcessor& processor, std::string& error)
{
    juce::MemoryBlock bytes;
    if (!fileFor(path).loadFileAsData(bytes))
    {
        error = "cannot read the state '" + path + "'";
        return false;
    }
    const auto xml = stateXml(bytes);
    if (xml == nullptr || !xml->hasTagName(processor.parameters.state.getType()))
    {
        error = "'" + path + "' is not a Quandrel state (an XML <" +
                processor.parameters.state.getType().toString().toStdString() +
                "> element as the plug-in saves it)";
        return false;
    }
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(*xml, state);
    processor.setStateInformation(state.getData(), (int)state.getSize());
    return true;
}

bool StateFile::save(const std::string& path, QuandrelAudioProcessor& processor, std::string& error)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
    if (xml == nullptr || !xml->writeTo(fileFor(path)))
    {
        error = "cannot write the state '" + path + "'";
        return false;
    }
    return true;
}
