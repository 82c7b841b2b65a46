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

// The sidechain bus is disabled until a host enables it. Under LV2 the wrapper declares the ports
// of a disabled bus optional yet reads from them unchecked, so there the bus starts enabled and
// every host connects its ports.
bool sidechainEnabledByDefault()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2;
}

} // namespace

juce::AudioProcessor::BusesProperties QuandrelAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Sidechain", juce::AudioChannelSet::stereo(), sidechainEnabledByDefault());
}

QuandrelAudioProcessor::QuandrelAudioProcessor()
    : juce::AudioProcessor(makeBusesProperties()),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (int index = 0; index < numParameters; ++index)
    {
        const auto& id = parameterIds()[index];
        parameterValues[(size_t)index] = parameters.getRawParameterValue(id);
        lastQueuedValues[(size_t)index].store(std::numeric_limits<float>::quiet_NaN());
        parameters.addParameterListener(id, this);
    }

    for (auto& channel : channels)
        applyFixedChannelSettings(channel);

    prepared = 0;
    latencyTimer = 0.0f;
}

void QuandrelAudioProcessor::applyFixedChannelSettings(DynamicsChannel& channel)
{
    channel.kneeWidthDb = 4.0f;
    channel.kneeHalfWidthDb = 2.0f;
    channel.attackDelayEnabled = 1;
    channel.attackDelayFraction = 0.05f;
}

void QuandrelAudioProcessor::prepareAfresh(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    for (auto& channel : channels)
    {
        const bool keepReductionTrace = channel.keepReductionTrace;
        const bool reductionInPasses = channel.reductionInPasses;
        channel = DynamicsChannel();
        applyFixedChannelSettings(channel);
        channel.keepReductionTrace = keepReductionTrace;
        channel.reductionInPasses = reductionInPasses;
    }
    outputMatcher = LevelMatcher();
    wetLoudnessMeasured = 0;
    initialRefreshDone = 0;
    prepareToPlay(newSampleRate, maximumExpectedSamplesPerBlock);
}

QuandrelAudioProcessor::~QuandrelAudioProcessor() = default;

const juce::StringArray& QuandrelAudioProcessor::parameterIds()
{
    static const juce::StringArray ids{"tMOT",   "ratio",   "HPF",       "LPF",       "lookahead",
                                       "attack", "release", "floor",     "compmix",   "bypass",
                                       "mid",    "side",    "sidechain", "makeupgain"};
    return ids;
}

juce::AudioProcessorValueTreeState::ParameterLayout QuandrelAudioProcessor::createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;

    list.push_back(
        makeFloatParameter("tMOT", "Compression", Range(0.0f, 100.0f, 1.0f, 1.0f), 79.0f, 0, "%"));
    list.push_back(
        makeFloatParameter("ratio", "Ratio", Range(1.0f, 4.0f, 0.01f, 0.8f), 3.18f, 2, "x"));
    list.push_back(
        makeFloatParameter("HPF", "Low cut", Range(0.0f, 5000.0f, 0.1f, 0.25f), 170.0f, 0, "Hz"));
    list.push_back(makeFloatParameter("LPF", "High cut", Range(150.0f, 22000.0f, 1.0f, 0.4f),
                                      5500.0f, 0, "Hz"));
    list.push_back(makeFloatParameter("lookahead", "Look-ahead", Range(0.0f, 10.0f, 0.1f, 1.0f),
                                      2.0f, 1, "ms"));
    list.push_back(
        makeFloatParameter("attack", "Attack", Range(0.1f, 75.0f, 0.1f, 0.6f), 55.0f, 1, "ms"));
    list.push_back(
        makeFloatParameter("release", "Release", Range(10.0f, 300.0f, 0.1f, 0.6f), 52.6f, 1, "ms"));
    list.push_back(
        makeFloatParameter("floor", "Gating", Range(0.0f, 6.0f, 0.1f, 1.0f), 1.5f, 1, "dB"));
    list.push_back(makeFloatParameter("compmix", "Compression Mix", Range(0.0f, 100.0f, 1.0f, 1.0f),
                                      25.0f, 0, "% wet"));
    list.push_back(makeSwitchParameter("bypass", "Bypass", false));
    list.push_back(makeSwitchParameter("mid", "Mid on", true));
    list.push_back(makeSwitchParameter("side", "Side on", true));
    list.push_back(makeSwitchParameter("sidechain", "Sidechain", false));
    list.push_back(makeSwitchParameter("makeupgain", "Match LUFS", true));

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
    return index == 0 ? juce::String(programName) : juce::String();
}

void QuandrelAudioProcessor::changeProgramName(int, const juce::String&) {}

void QuandrelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void QuandrelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameters.state.getType()))
        return;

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
        const auto clamped = juce::jlimit(range.start, range.end, storedValue);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(clamped));
    }

    // A restored look-ahead or sidechain setting belongs to the session from its first sample:
    // the host hears of the latency now, and the audio thread applies it without the deferral
    // meant for a knob being turned while audio runs.
    if (prepared != 0)
    {
        setLatencySamples(latencyForParameterValues());
        pendingChanges.push({latencyNowMarker, 0.0f});
    }
}

bool QuandrelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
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
    return new QuandrelAudioProcessor();
}
