/*
 * Provides the plug-in's host-facing shell: one parameter per parameterTable entry in table order,
 * stereo main buses plus a stereo sidechain input, the editor, and saving and restoring parameter
 * values as XML. The constructor links each parameter object to its table index and listens to it,
 * and the destructor removes those listeners. Restoring state checks every stored value before
 * applying it and, once the processor is prepared, reports the resulting latency at once.
 */
#include "processor/QuandrelAudioProcessor.h"

#include "editor/QuandrelAudioProcessorEditor.h"

namespace
{
constexpr int parameterVersionHint = 0;

// A continuous parameter whose text is the value with a fixed number of decimals and a unit
// suffix. Text is turned back into a value by the library default (the leading number).
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter(const juce::String& id,
                                                              const juce::String& name,
                                                              juce::NormalisableRange<float> range,
                                                              float defaultValue, int decimals,
                                                              const juce::String& suffix)
{
    // Captured by value, so the text function outlives this call. The length limit is ignored, so
    // text is never shortened. For example, a ratio of 3.18 with 2 decimals and suffix "x" reads
    // "3.18x".
    auto valueToText = [decimals, suffix](float value, int /*maximumLength*/)
    { return juce::String((double)value, decimals) + suffix; };

    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, parameterVersionHint}, name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(valueToText));
}

std::unique_ptr<juce::AudioParameterBool>
makeSwitchParameter(const juce::String& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, parameterVersionHint},
                                                      name, defaultValue);
}

// The sidechain bus is disabled until a host enables it, except under LV2: the LV2 plug-in
// (lv2/Lv2Plugin) always has a stereo sidechain, whose ports read as silence while the host leaves
// them unconnected, so there the bus starts enabled, as the plug-in's layout has it.
bool sidechainEnabledByDefault()
{
    // True only when the wrapper is LV2; in every other format the sidechain bus starts disabled.
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2;
}

} // namespace

juce::AudioProcessor::BusesProperties QuandrelAudioProcessor::makeBusesProperties()
{
    // The main input and output start enabled in stereo; the third argument sets only the
    // sidechain's initial state.
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Sidechain", juce::AudioChannelSet::stereo(), sidechainEnabledByDefault());
}

QuandrelAudioProcessor::QuandrelAudioProcessor()
    : juce::AudioProcessor(makeBusesProperties()),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout())
{
    const auto& all = getParameters();
    // The layout is built from parameterTable in order, so the host's parameter list should match
    // the table index by index; the jassert checks this for each parameter.
    for (int index = 0; index < numParameters; ++index)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(all[index]);
        jassert(parameter != nullptr && parameter->getParameterIndex() == index);
        parameterObjects[(size_t)index] = parameter;
        // NaN equals no value, so the first real value compared with it always counts as a change.
        lastQueuedValues[(size_t)index].store(std::numeric_limits<float>::quiet_NaN());
        parameter->addListener(this);
    }

    for (auto& channel : channels)
        channel.setFixedShape();

    // Zero means prepareToPlay has not run yet; setStateInformation reads this before reporting
    // latency.
    prepared = 0;
    latencyTimer = 0.0f;
}

void QuandrelAudioProcessor::prepareAfresh(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    for (auto& channel : channels)
    {
        // Only these two flags survive the reset; all other channel state is rebuilt from a
        // default DynamicsChannel.
        const bool keepReductionTrace = channel.keepReductionTrace;
        const bool reductionInPasses = channel.reductionInPasses;
        channel = DynamicsChannel();
        // Reapplied because the freshly assigned channel has only default construction, as in the
        // processor's constructor.
        channel.setFixedShape();
        channel.keepReductionTrace = keepReductionTrace;
        channel.reductionInPasses = reductionInPasses;
    }
    outputMatcher = LevelMatcher();
    wetLoudnessMeasured = 0;
    initialRefreshDone = 0;
    // Called last, so preparation starts from the cleared channels, matcher and flags.
    prepareToPlay(newSampleRate, maximumExpectedSamplesPerBlock);
}

QuandrelAudioProcessor::~QuandrelAudioProcessor()
{
    // Pairs with the addListener calls in the constructor, one for each parameter object.
    for (auto* parameter : parameterObjects)
        parameter->removeListener(this);
}

const juce::StringArray& QuandrelAudioProcessor::parameterIds()
{
    // Built once, on first call, in table order; later calls return the same array.
    static const juce::StringArray ids = []
    {
        juce::StringArray all;
        for (const auto& description : parameterTable)
            all.add(description.id);
        return all;
    }();
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout QuandrelAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    for (const auto& description : parameterTable)
    {
        if (description.isSwitch)
            list.push_back(makeSwitchParameter(description.id, description.name,
                                               description.defaultValue != 0.0f));
        else
            list.push_back(makeFloatParameter(
                description.id, description.name,
                juce::NormalisableRange<float>(description.minimum, description.maximum,
                                               description.interval, description.skew),
                description.defaultValue, description.decimals, description.suffix));
    }
    // The layout takes over the parameter objects from the list.
    return {list.begin(), list.end()};
}

const juce::String QuandrelAudioProcessor::getName() const
{
    return "Quandrel";
}

double QuandrelAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool QuandrelAudioProcessor::acceptsMidi() const
{
    return false;
}
bool QuandrelAudioProcessor::producesMidi() const
{
    return false;
}
bool QuandrelAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* QuandrelAudioProcessor::createEditor()
{
    return new QuandrelAudioProcessorEditor(*this, parameters);
}

bool QuandrelAudioProcessor::hasEditor() const
{
    return true;
}
int QuandrelAudioProcessor::getNumPrograms()
{
    return 1;
}
int QuandrelAudioProcessor::getCurrentProgram()
{
    return 0;
}
void QuandrelAudioProcessor::setCurrentProgram(int) {}

const juce::String QuandrelAudioProcessor::getProgramName(int index)
{
    // Only program 0 has a name; any other index gives an empty string.
    return index == 0 ? juce::String(programName) : juce::String();
}

void QuandrelAudioProcessor::changeProgramName(int, const juce::String&) {}

void QuandrelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // If no XML can be made, destData is left untouched.
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void QuandrelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);
    // State whose root tag differs from the value tree's type is ignored entirely, so no parameter
    // changes.
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;

    // Parameters missing from the XML keep their current values, and unknown ids are skipped.
    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute("id");
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr || !child->hasAttribute("value"))
            continue;

        const auto storedValue = (float)child->getDoubleAttribute("value");
        if (!std::isfinite(storedValue))
            continue;

        const auto& range = parameter->getNormalisableRange();
        // An out-of-range value is clamped before normalising. For example, a stored ratio of 9
        // becomes 4, the range end, which normalises to 1.
        const auto clamped = juce::jlimit(range.start, range.end, storedValue);
        // Notifying the host also reaches this processor's own listener for each restored
        // parameter.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(clamped));
    }

    // A restored look-ahead or sidechain setting belongs to the session from its first sample:
    // the host hears of the latency now, and the audio thread applies it without the deferral
    // meant for a knob being turned while audio runs.
    if (prepared != 0)
    {
        // The latency comes from the values just restored. The marker then tells the audio thread
        // to apply it without deferral.
        setLatencySamples(latencyForParameterValues());
        pendingChanges.push({latencyNowMarker, 0.0f});
    }
}

bool QuandrelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // An empty bus list counts as disabled, which is neither mono nor stereo, so it is rejected.
    // The input must then match the output exactly: mono-in with stereo-out fails. The sidechain
    // bus is not checked.
    const auto mainOutput = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                          : layouts.getMainOutputChannelSet();

    if (mainOutput != juce::AudioChannelSet::mono() &&
        mainOutput != juce::AudioChannelSet::stereo())
        return false;

    const auto mainInput = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                        : layouts.getMainInputChannelSet();
    return mainInput == mainOutput;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Entry point the plug-in wrapper calls to create each new instance.
    return new QuandrelAudioProcessor();
}
