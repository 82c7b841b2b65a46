/*
 * Builds the fixed test signal one sample at a time. At each sample, the time sets the section
 * gain, the beat and sixteenth positions that retrigger the decaying kick, snare and hat voices,
 * and the bass note. Bass and pad are additive sawtooths whose phase accumulators carry over from
 * sample to sample. After the loop, the whole buffer is scaled so its peak is 0.93. Every run
 * gives the same samples because the noise generator starts from a fixed state and is advanced
 * exactly once per sample.
 */
#include "DefaultProgramme.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double beatSeconds = 0.5; // 120 BPM
constexpr double sixteenthSeconds = beatSeconds / 4.0;

// Deterministic white noise in [-1, 1).
class NoiseSource
{
public:
    float next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 24 bits of the state (0 to 16777215) divided by 2^23 give 0 to just under 2, and
        // subtracting 1 gives [-1, 1).
        return (float)((double)(state >> 40) / (double)(1ULL << 23) - 1.0);
    }

private:
    std::uint64_t state = 0x1234567887654321ULL;
};

// Section gain over time: quiet intro, groove, near-silent break, loud ending.
double sectionGain(double t)
{
    // Sections: below 2 s is the intro, 2 to 5 s the groove, 5 to 6 s the break, and from 6 s the
    // ending.
    if (t < 2.0)
        return 0.12;
    if (t < 5.0)
        return 0.45;
    if (t < 6.0)
        return 0.02;
    return 0.9;
}

double midiToHz(int note)
{
    // Note 69 gives 440 Hz; note 33 is three octaves down, 440 / 8 = 55 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

double kick(double sinceHit)
{
    // The pitch falls from 120 Hz to 45 Hz; the phase is the integral of that frequency.
    const double phase =
        twoPi * (45.0 * sinceHit + 75.0 * (1.0 - std::exp(-sinceHit * 30.0)) / 30.0);
    // At 0.5 s, one beat after the hit, the envelope exp(-4.5) is about 0.011.
    return std::sin(phase) * std::exp(-sinceHit * 9.0);
}

double snare(double sinceHit, float noise)
{
    const double body = std::sin(twoPi * 185.0 * sinceHit) * std::exp(-sinceHit * 25.0);
    return 0.5 * body + 0.7 * noise * std::exp(-sinceHit * 18.0);
}

double hat(double sinceHit, float noise)
{
    return noise * std::exp(-sinceHit * 70.0);
}

// A band-limited-enough sawtooth from a few harmonics.
double saw(double phaseCycles, int harmonics)
{
    double sum = 0.0;
    for (int k = 1; k <= harmonics; ++k)
        sum += std::sin(twoPi * k * phaseCycles) / k;
    return sum * 0.55;
}
} // namespace

juce::AudioBuffer<float> synthesiseDefaultProgramme(double sampleRate)
{
    const int numSamples = (int)std::lround(defaultProgrammeSeconds * sampleRate);
    juce::AudioBuffer<float> out(2, numSamples);
    out.clear();

    static const int bassNotes[] = {33, 33, 36, 38, 40, 38, 36, 31}; // one per beat, looping
    static const int padChord[] = {57, 60, 64, 67};

    NoiseSource noise;
    double bassPhase = 0.0;
    double padPhase[4][2] = {};

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double gain = sectionGain(t);
        // At t = 1.3 s: beat 2, sinceBeat 0.3; sixteenth 10, sinceSixteenth 0.05.
        const int beat = (int)(t / beatSeconds);
        const double sinceBeat = t - beat * beatSeconds;
        const int sixteenth = (int)(t / sixteenthSeconds);
        const double sinceSixteenth = t - sixteenth * sixteenthSeconds;
        // One noise value per sample, shared by the snare and the hats.
        const float n = noise.next();

        const bool drumsPlay = t >= 2.0 && (t < 5.0 || t >= 6.0);
        double drums = 0.0;
        if (drumsPlay)
        {
            // The kick falls on beats 0 and 2 of every four. In the second half of beat 3
            // (sinceBeat above 0.25 s) an extra kick is timed from that half-beat, so at sinceBeat
            // 0.3 it is 0.05 s old.
            if (beat % 2 == 0 || (beat % 4 == 3 && sinceBeat > 0.25))
                drums +=
                    1.1 * kick(beat % 4 == 3 && sinceBeat > 0.25 ? sinceBeat - 0.25 : sinceBeat);
            if (beat % 2 == 1)
                drums += 0.8 * snare(sinceBeat, n);
        }
        // Hats are not gated by drumsPlay, so they also sound in the intro and the break; even
        // sixteenths get 0.25, odd ones 0.12.
        const double hats = (sixteenth % 2 == 0 ? 0.25 : 0.12) * hat(sinceSixteenth, n);

        const double bassHz = midiToHz(bassNotes[beat % 8]);
        // Frequency is accumulated in cycles, so a note change at a beat boundary keeps the
        // waveform continuous.
        bassPhase += bassHz / sampleRate;
        // The envelope starts each beat at 1.0 and settles toward 0.6.
        const double bassEnvelope = 0.6 + 0.4 * std::exp(-sinceBeat * 6.0);
        const double bass =
            t >= 2.0 && (t < 5.0 || t >= 6.0) ? 0.5 * bassEnvelope * saw(bassPhase, 6) : 0.0;

        double padLeft = 0.0, padRight = 0.0;
        for (int v = 0; v < 4; ++v)
        {
            const double hz = midiToHz(padChord[v]);
            // Left and right are detuned by -0.15% and +0.15%. For note 57 (220 Hz) the two sides
            // differ by 0.66 Hz, which gives the stereo beating.
            padPhase[v][0] += hz * 0.9985 / sampleRate;
            padPhase[v][1] += hz * 1.0015 / sampleRate;
            padLeft += saw(padPhase[v][0], 4);
            padRight += saw(padPhase[v][1], 4);
        }
        // Varies between 0.036 and 0.06 with a 4 s period.
        const double padLevel = 0.06 * (0.8 + 0.2 * std::sin(twoPi * 0.25 * t));

        const double centre = drums + bass;
        out.setSample(0, i, (float)(gain * (centre + 0.7 * hats + padLevel * padLeft)));
        // The hats are 0.7 on the left and 1.0 on the right; drums and bass are identical in both
        // channels.
        out.setSample(1, i, (float)(gain * (centre + 1.0 * hats + padLevel * padRight)));
    }

    // Keep the loudest passage just below full scale.
    const float peak = out.getMagnitude(0, numSamples);
    // The guard avoids dividing by zero. A peak of 1.86 gives a gain of 0.5.
    if (peak > 0.0f)
        out.applyGain(0.93f / peak);
    return out;
}
