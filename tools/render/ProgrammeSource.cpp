/*
 * Plays the default programme, synthesised once at construction for the requested rate, out as
 * interleaved frames until it runs out.
 */
#include "ProgrammeSource.h"

#include "DefaultProgramme.h"

ProgrammeSource::ProgrammeSource(double sampleRate)
    : rate(sampleRate), programme(synthesiseDefaultProgramme(sampleRate))
{
}

long long ProgrammeSource::read(float* destination, long long frames)
{
    // Clamped to what remains, so every read after the end returns 0.
    const int count = (int)std::min<long long>(frames, programme.getNumSamples() - position);
    const int channels = programme.getNumChannels();
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < channels; ++ch)
            destination[(size_t)(i * channels + ch)] = programme.getSample(ch, position + i);
    position += count;
    return count;
}
