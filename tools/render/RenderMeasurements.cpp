#include "RenderMeasurements.h"

#include <algorithm>
#include <cmath>

RenderMeasurements::RenderMeasurements(int numChannels, double rate)
    : input(numChannels, rate), output(numChannels, rate), sampleRate(rate),
      framesPerStep(std::max<long long>(1, std::llround(traceStepSeconds * rate)))
{
}

void RenderMeasurements::addInput(const float* interleaved, long long frames)
{
    input.add(interleaved, frames);
}

void RenderMeasurements::addOutput(const float* interleaved, long long frames)
{
    output.add(interleaved, frames);
    outputFrames += frames;
    framesInStep += frames;
    if (framesInStep >= framesPerStep)
        closeTraceStep();
}

void RenderMeasurements::addHeldReduction(size_t channel, float reductionDb, long long samples)
{
    reduction[channel].add(reductionDb, samples);
    if (samples > 0)
        stepReductionDb[channel] = std::max(stepReductionDb[channel], reductionDb);
}

void RenderMeasurements::addReductions(size_t channel, const float* reductionsDb, int samples)
{
    for (int i = 0; i < samples; ++i)
    {
        reduction[channel].add(reductionsDb[i], 1);
        stepReductionDb[channel] = std::max(stepReductionDb[channel], reductionsDb[i]);
    }
}

void RenderMeasurements::closeTraceStep()
{
    trace.push_back({(double)outputFrames / sampleRate, (float)input.shortTermLufs(),
                     (float)output.shortTermLufs(), stepReductionDb, lastMatcherGainDb});
    framesInStep = 0;
    stepReductionDb = {};
}
