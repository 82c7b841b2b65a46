/*
 * Keeps one IntegerDelay per channel, all with one shared delay. The delay is also stored here, so
 * a value set before prepare, or while there are no channels, is applied to the channels when they
 * are prepared.
 */
#include "signal/MultiChannelDelay.h"

#include <cstddef>

void MultiChannelDelay::prepare(int numChannels, int maxDelaySamples, int maxBlockSize)
{
    channels.resize(static_cast<std::size_t>(numChannels));
    for (auto& channel : channels)
    {
        channel.prepare(maxDelaySamples, maxBlockSize);
        // Each channel clamps the delay to its new maximum; the read-back below keeps delaySamples
        // equal to that clamped value.
        channel.setDelay(delaySamples);
    }
    if (!channels.empty())
        delaySamples = channels.front().getDelay();
}

void MultiChannelDelay::reset()
{
    for (auto& channel : channels)
        channel.reset();
}

void MultiChannelDelay::setDelay(int newDelaySamples)
{
    for (auto& channel : channels)
        channel.setDelay(newDelaySamples);
    delaySamples = channels.empty() ? newDelaySamples : channels.front().getDelay();
}

void MultiChannelDelay::process(int channel, float* samples, int numSamples)
{
    channels[static_cast<std::size_t>(channel)].process(samples, numSamples);
}

void MultiChannelDelay::write(int channel, const float* samples, int numSamples)
{
    channels[static_cast<std::size_t>(channel)].write(samples, numSamples);
}
