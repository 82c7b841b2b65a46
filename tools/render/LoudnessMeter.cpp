#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <new>

LoudnessMeter::LoudnessMeter(int numChannels, double sampleRate) : channels(numChannels)
{
    state = ebur128_init((unsigned)numChannels, (unsigned long)std::lround(sampleRate),
                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S |
                             EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr)
        throw std::bad_alloc();
}

LoudnessMeter::~LoudnessMeter()
{
    ebur128_destroy(&state);
}

void LoudnessMeter::add(const float* interleaved, long long frames)
{
    if (frames > 0)
        ebur128_add_frames_float(state, interleaved, (size_t)frames);
}

double LoudnessMeter::integratedLufs() const
{
    double loudness = noSignalDb;
    if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness))
        return noSignalDb;
    return loudness;
}

double LoudnessMeter::loudnessRangeLu() const
{
    double range = 0.0;
    if (ebur128_loudness_range(state, &range) != EBUR128_SUCCESS || !std::isfinite(range))
        return 0.0;
    return range;
}

double LoudnessMeter::shortTermLufs() const
{
    double loudness = noSignalDb;
    if (ebur128_loudness_shortterm(state, &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness))
        return noSignalDb;
    return loudness;
}

double LoudnessMeter::decibels(double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : noSignalDb;
}

double LoudnessMeter::samplePeakDbfs() const
{
    double highest = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double peak = 0.0;
        if (ebur128_sample_peak(state, (unsigned)ch, &peak) == EBUR128_SUCCESS)
            highest = std::max(highest, peak);
    }
    return decibels(highest);
}

double LoudnessMeter::truePeakDbtp() const
{
    double highest = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double peak = 0.0;
        if (ebur128_true_peak(state, (unsigned)ch, &peak) == EBUR128_SUCCESS)
            highest = std::max(highest, peak);
    }
    return decibels(highest);
}
