/*
 * Loads and saves the processor's state as XML. On load, the file is read and its XML is taken
 * from the binary wrapper or from plain text. The root tag must match the processor's state type.
 * Each value is then checked against its parameter before the XML is wrapped again as binary and
 * handed to setStateInformation. On save, the processor's binary state is unwrapped and written
 * out as XML text.
 */
#include "StateFile.h"

#include "TemporaryOutput.h"

#include "processor/QuandrelAudioProcessor.h"

#include <cmath>

namespace
{
juce::File fileFor(const std::string& path)
{
    // Relative paths resolve against the current working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

// The plain-XML form, or the binary wrapper's XML.
std::unique_ptr<juce::XmlElement> stateXml(const juce::MemoryBlock& bytes)
{
    // The binary wrapper is tried first. If that yields nothing, the bytes are parsed as plain XML
    // text.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), (int)bytes.getSize()))
        return xml;
    return juce::parseXML(bytes.toString());
}

std::string number(double value)
{
    // Prints four decimals and then trims trailing zeros and any trailing point, so 2.5 prints as
    // "2.5" rather than "2.5000".
    return juce::String(value, 4).trimCharactersAtEnd("0").trimCharactersAtEnd(".").toStdString();
}

// Checks each stored value against its parameter before the processor sees it (the processor
// itself skips what it does not know and clamps what is out of range, silently).
bool checkValues(const std::string& path, const juce::XmlElement& xml,
                 QuandrelAudioProcessor& processor, bool clamp, std::vector<std::string>& warnings,
                 std::string& error)
{
    for (const auto* child : xml.getChildIterator())
    {
        const auto id = child->getStringAttribute("id");
        auto* parameter = processor.parameters.getParameter(id);
        if (parameter == nullptr)
        {
            warnings.push_back("the state '" + path + "' sets an unknown parameter '" +
                               id.toStdString() + "', ignored");
            continue;
        }
        const auto text = child->getStringAttribute("value").trim();
        const auto value = text.getDoubleValue();
        // The text must be non-empty, contain only sign, digit, point and exponent characters, and
        // parse to a finite value. "abc" and an empty value are both rejected.
        const bool isNumber =
            text.isNotEmpty() && text.containsOnly("+-0123456789.eE") && std::isfinite(value);
        if (!isNumber)
        {
            error = "the state '" + path + "' sets " + id.toStdString() + " to '" +
                    text.toStdString() + "', which is not a number";
            return false;
        }
        const auto& range = parameter->getNormalisableRange();
        // Values at either end of the range are accepted.
        if (value >= range.start && value <= range.end)
            continue;
        const auto problem = "the state '" + path + "' sets " + id.toStdString() + "=" +
                             number(value) + ", outside the range " + number(range.start) + " to " +
                             number(range.end);
        if (!clamp)
        {
            error = problem + " (--clamp takes the nearest end instead)";
            return false;
        }
        // Only the warning is recorded here. The XML keeps the stored value, and the processor
        // clamps it when it loads the state.
        warnings.push_back(problem + "; clamped to " +
                           number(juce::jlimit((double)range.start, (double)range.end, value)));
    }
    return true;
}
} // namespace

bool StateFile::load(const std::string& path, QuandrelAudioProcessor& processor, bool clamp,
                     std::vector<std::string>& warnings, std::string& error)
{
    juce::MemoryBlock bytes;
    if (!fileFor(path).loadFileAsData(bytes))
    {
        error = "cannot read the state '" + path + "'";
        return false;
    }
    const auto xml = stateXml(bytes);
    // The root tag must match the processor's own state type. Otherwise the file is rejected
    // before any value is looked at.
    if (xml == nullptr || !xml->hasTagName(processor.parameters.state.getType()))
    {
        error = "'" + path + "' is not a Quandrel state (an XML <" +
                processor.parameters.state.getType().toString().toStdString() +
                "> element as the plug-in saves it)";
        return false;
    }
    if (!checkValues(path, *xml, processor, clamp, warnings, error))
        return false;
    juce::MemoryBlock state;
    // The XML is wrapped again in binary form, since setStateInformation takes the same bytes a
    // host would pass.
    juce::AudioProcessor::copyXmlToBinary(*xml, state);
    processor.setStateInformation(state.getData(), (int)state.getSize());
    return true;
}

bool StateFile::save(const std::string& path, QuandrelAudioProcessor& processor, bool noClobber,
                     std::string& error)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // getStateInformation produces the binary wrapper, so it is unwrapped here to write plain XML.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
    if (xml == nullptr)
    {
        error = "cannot write the state '" + path + "'";
        return false;
    }
    return TemporaryOutput::writeWhole(path, xml->toString().toStdString(), noClobber, error);
}
