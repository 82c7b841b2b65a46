#include "Lv2Plugin.h"

#include "Lv2Ports.h"
#include "Lv2Features.h"

#include <algorithm>
#include <cmath>

namespace
{
// A fresh processor believes it runs under the LV2 wrapper.
std::unique_ptr<QuandrelAudioProcessor> createLv2Processor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType =
        juce::AudioProcessor::wrapperType_LV2;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    auto processor = std::make_unique<QuandrelAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// The total reduction of a dynamics channel, in dB (0 or more).
float reductionDb(const DisplayValues::Channel& channel)
{
    return channel.gainReductionDb.load(DisplayValues::order) +
           channel.gateGainDb.load(DisplayValues::order);
}
} // namespace

std::unique_ptr<Lv2Plugin> Lv2Plugin::create(double sampleRate, const LV2_Feature* const* features)
{
    if (!QuandrelAudioProcessor::sampleRateSupported(sampleRate))
        return nullptr;
    return std::make_unique<Lv2Plugin>(sampleRate, maxBlockLengthFrom(features));
}

int Lv2Plugin::maxBlockLengthFrom(const LV2_Feature* const* features)
{
    const int announced = lv2Features::maxBlockLength(features);
    return announced > 0 ? announced : lv2Ports::fallbackMaxBlockLength;
}

Lv2Plugin::Lv2Plugin(double rate, int maxBlockLengthToUse)
    : processor(createLv2Processor()), sampleRate(rate), maxBlockLength(maxBlockLengthToUse)
{
    // Stereo in and out with a stereo sidechain: a sidechain port the host leaves unconnected
    // reads as silence.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    processor->setBusesLayout(layout);

    const auto& all = processor->getParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i] = dynamic_cast<juce::RangedAudioParameter*>(all[(int)i]);
    lastControlValues.fill(std::numeric_limits<float>::quiet_NaN());

    buffer.setSize(4, maxBlockLength);
    processor->setRateAndBufferSizeDetails(sampleRate, maxBlockLength);
    processor->prepareToPlay(sampleRate, maxBlockLength);
    startTimer(announceIntervalMs);
}

Lv2Plugin::~Lv2Plugin()
{
    // A timer callback already under way may still run after stopTimer returns: wait for it.
    stopTimer();
    {
        const std::lock_guard<std::mutex> waitForAnnouncement(announcementLock);
    }
    readWetLoudness(false);
    processor->releaseResources();
}

void Lv2Plugin::timerCallback()
{
    announcePortValues();
}

void Lv2Plugin::announcePortValues()
{
    const std::lock_guard<std::mutex> announcement(announcementLock);
    const uint32_t changed = portValuesToAnnounce.exchange(0);
    if (changed == 0)
        return;

    announcing.store(true);
    for (size_t i = 0; i < parameters.size(); ++i)
        if ((changed & (1u << i)) != 0 && parameters[i] != nullptr)
            parameters[i]->sendValueChangedMessageToListeners(parameters[i]->getValue());
    announcing.store(false);
}

bool Lv2Plugin::isAnnouncingPortValues() const
{
    return announcing.load() && juce::MessageManager::existsAndIsCurrentThread();
}

void Lv2Plugin::connectPort(uint32_t port, void* data)
{
    auto* samples = static_cast<float*>(data);
    switch (port)
    {
    case lv2Ports::inputLeft:
        audioInputs[0] = samples;
        return;
    case lv2Ports::inputRight:
        audioInputs[1] = samples;
        return;
    case lv2Ports::sidechainLeft:
        sidechainInputs[0] = samples;
        return;
    case lv2Ports::sidechainRight:
        sidechainInputs[1] = samples;
        return;
    case lv2Ports::outputLeft:
        audioOutputs[0] = samples;
        return;
    case lv2Ports::outputRight:
        audioOutputs[1] = samples;
        return;
    case lv2Ports::enabled:
        enabledInput = samples;
        return;
    case lv2Ports::latency:
        latencyOutput = samples;
        return;
    case lv2Ports::inputLoudness:
        inputLoudnessOutput = samples;
        return;
    case lv2Ports::outputLoudness:
        outputLoudnessOutput = samples;
        readWetLoudness(samples != nullptr);
        return;
    case lv2Ports::midReduction:
        midReductionOutput = samples;
        return;
    case lv2Ports::sideReduction:
        sideReductionOutput = samples;
        return;
    default:
        break;
    }

    if (port >= lv2Ports::firstParameter &&
        port < lv2Ports::firstParameter + lv2Ports::numParameters)
        controlInputs[port - lv2Ports::firstParameter] = samples;
}

// The output-loudness port shows the processed signal's loudness while "Match LUFS" is off, so
// the processor measures it while the port is connected.
void Lv2Plugin::readWetLoudness(bool read)
{
    if (read == readsWetLoudness)
        return;
    processor->countWetLoudnessReader(read);
    readsWetLoudness = read;
}

void Lv2Plugin::activate()
{
    buffer.clear();
    sidechainHoldsSamples = false;
    // Preparation reads the parameters: they first take every value the ports gave.
    announcePortValues();
    processor->prepareAfresh(sampleRate, maxBlockLength);
}

void Lv2Plugin::run(uint32_t numSamples)
{
    applyControlPorts();

    // Longer runs than announced are processed in announced-size pieces.
    const int total = (int)numSamples;
    for (int start = 0; start < total; start += maxBlockLength)
        runPiece(start, std::min(maxBlockLength, total - start));

    writeOutputControls();
}

void Lv2Plugin::applyControlPorts()
{
    for (size_t i = 0; i < controlInputs.size(); ++i)
    {
        const float* port = controlInputs[i];
        auto* parameter = parameters[i];
        if (port == nullptr || parameter == nullptr)
            continue;

        const float value = *port;
        if (!std::isfinite(value) || value == lastControlValues[i])
            continue;

        lastControlValues[i] = value;
        const float normalised = parameter->convertTo0to1(value);
        if (normalised != parameter->getValue())
        {
            // The engine gets the value the parameter holds (snapped to its steps), as it would
            // from the parameter's listeners.
            parameter->setValue(normalised);
            processor->queueParameterChange((int)i, parameter->convertFrom0to1(normalised));
            portValuesToAnnounce.fetch_or(1u << i);
        }
    }
}

void Lv2Plugin::runPiece(int start, int numSamples)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* main = audioInputs[ch];
        if (main != nullptr)
            buffer.copyFrom(ch, 0, main + start, numSamples);
        else
            buffer.clear(ch, 0, numSamples);
    }
    copySidechainInputs(start, numSamples);

    juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 4, numSamples);
    const bool hostBypassed = enabledInput != nullptr && *enabledInput < 0.5f;
    if (hostBypassed)
        processor->processBlockBypassed(block, noMidi);
    else
        processor->processBlock(block, noMidi);

    for (int ch = 0; ch < 2; ++ch)
        if (float* output = audioOutputs[ch])
            std::copy(block.getReadPointer(ch), block.getReadPointer(ch) + numSamples,
                      output + start);
}

// The sidechain pair is copied only while the processor may read it. Otherwise it is cleared
// once, so that a switch-on taking effect inside the next processBlock finds silence there.
void Lv2Plugin::copySidechainInputs(int start, int numSamples)
{
    if (!processor->sidechainInputWanted())
    {
        if (sidechainHoldsSamples)
            for (int ch = 0; ch < 2; ++ch)
                buffer.clear(2 + ch, 0, buffer.getNumSamples());
        sidechainHoldsSamples = false;
        return;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* sidechain = sidechainInputs[ch];
        if (sidechain != nullptr)
            buffer.copyFrom(2 + ch, 0, sidechain + start, numSamples);
        else
            buffer.clear(2 + ch, 0, numSamples);
    }
    sidechainHoldsSamples = true;
}

void Lv2Plugin::writeOutputControls()
{
    const auto& display = processor->meters();
    const float inputLoudness = display.inputLoudness.load(DisplayValues::order);
    // Under either bypass the host hears the input, delayed: its loudness, and no reduction.
    const bool bypassed = display.active.load(DisplayValues::order) == 0 ||
                          display.hostBypassed.load(DisplayValues::order) != 0;
    if (latencyOutput != nullptr)
        *latencyOutput = (float)processor->latencyNowSamples();
    if (inputLoudnessOutput != nullptr)
        *inputLoudnessOutput = inputLoudness;
    // The loudness of what leaves the plug-in: the matched output, or with "Match LUFS" off the
    // processed signal.
    if (outputLoudnessOutput != nullptr)
        *outputLoudnessOutput = bypassed ? inputLoudness
                                : display.makeupOn.load(DisplayValues::order) != 0
                                    ? display.outputLoudness.load(DisplayValues::order)
                                    : display.wetLoudness.load(DisplayValues::order);
    if (midReductionOutput != nullptr)
        *midReductionOutput = bypassed ? 0.0f : reductionDb(display.channels[0]);
    if (sideReductionOutput != nullptr)
        *sideReductionOutput = bypassed ? 0.0f : reductionDb(display.channels[1]);
}
