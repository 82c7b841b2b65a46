/*
 * add() feeds interleaved frames down two independent paths. weigh() K-filters the frames and sums
 * energy per 100 ms step, and each closed step makes closeStep() append gating and short-term
 * blocks. findPeaks() tracks the sample peak and, in 32-frame chunks, the true peak, interpolating
 * only when the bound allows. The constructor fixes the filter coefficients and the oversampling
 * factor from the rate. A partly filled step, the filter state and the last samples of each
 * channel carry over between add() calls. The query methods only read the accumulated vectors and
 * can be called at any point.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double loudnessOffsetDb = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -10.0;
constexpr double rangeRelativeGateLu = -20.0;
constexpr double rangeLowFraction = 0.10;
constexpr double rangeHighFraction = 0.95;
// Four 100 ms steps make a 400 ms gating block, thirty make a 3 s short-term window, and ten (1 s)
// separate short-term blocks.
constexpr size_t stepsPerGatingBlock = 4;
constexpr size_t stepsPerShortTerm = 30;
constexpr long long stepsBetweenRangeBlocks = 10;
constexpr int interpolatorTaps = 49;
constexpr double fourTimesBelowHz = 96000.0;
constexpr double twiceBelowHz = 192000.0;
constexpr double almostZero = 0.000001;
constexpr long long peakChunkFrames = LoudnessMeter::peakChunkFrames;
// Float rounding in the interpolator's sums stays far below this margin on the bound.
constexpr float boundMargin = 1.0001f;
// Filter state below this magnitude is flushed to zero.
constexpr double smallest = 1e-200;

double energyOf(double lufs)
{
    // The absolute gate of -70 LUFS corresponds to an energy of about 1.17e-7.
    return std::pow(10.0, (lufs - loudnessOffsetDb) / 10.0);
}
} // namespace

LoudnessMeter::LoudnessMeter(int numChannels, double sampleRate)
    : channels(std::clamp(numChannels, 1, maxChannels)),
      framesPer100ms(std::max<long long>(1, ((long long)std::lround(sampleRate) + 5) / 10))
{
    setUpKWeighting(sampleRate);
    // 48 kHz gives 4x, 96 kHz gives 2x. From 192 kHz no interpolator is built, history stays 0,
    // and the true peak falls back to the sample peak.
    if (sampleRate < fourTimesBelowHz)
        setUpInterpolator(interpolatorTaps, 4);
    else if (sampleRate < twiceBelowHz)
        setUpInterpolator(interpolatorTaps, 2);
}

// The high shelf and the high pass of BS.1770, combined into one fourth-order filter, with the
// coefficients libebur128 derives for any rate.
void LoudnessMeter::setUpKWeighting(double sampleRate)
{
    double f0 = 1681.974450955533;
    const double gainDb = 3.999843853973347;
    double q = 0.7071752369554196;
    // Prewarped bilinear-transform constant for the shelf's corner frequency.
    double k = std::tan(pi * f0 / sampleRate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    const double pb[3] = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                          (vh - vb * k / q + k * k) / a0};
    const double pa[3] = {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};

    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / sampleRate);
    const double rb[3] = {1.0, -2.0, 1.0};
    const double ra[3] = {1.0, 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k),
                          (1.0 - k / q + k * k) / (1.0 + k / q + k * k)};

    auto& b = filter.b;
    auto& a = filter.a;
    // The fourth-order coefficients are the polynomial products of the two biquads. a[0] comes out
    // as 1, which lets weighChannels skip the division.
    b = {pb[0] * rb[0], pb[0] * rb[1] + pb[1] * rb[0],
         pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0], pb[1] * rb[2] + pb[2] * rb[1],
         pb[2] * rb[2]};
    a = {pa[0] * ra[0], pa[0] * ra[1] + pa[1] * ra[0],
         pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0], pa[1] * ra[2] + pa[2] * ra[1],
         pa[2] * ra[2]};
}

// libebur128's interpolator: a Hann-windowed sinc of `taps` taps split into `factor` phases.
void LoudnessMeter::setUpInterpolator(int taps, int factor)
{
    phases.assign((size_t)factor, {});
    // History rounds up: 49 taps give 13 samples at 4x and 25 at 2x, the maxHistory.
    history = (taps + factor - 1) / factor;
    for (int j = 0; j < taps; ++j)
    {
        // m is the offset from the centre tap: j = 24 gives m = 0 and a coefficient of 1.
        const double m = (double)j - (double)(taps - 1) / 2.0;
        double c = 1.0;
        if (std::abs(m) > almostZero)
            c = std::sin(m * pi / factor) / (m * pi / factor);
        c *= 0.5 * (1.0 - std::cos(2.0 * pi * j / (taps - 1)));
        // Sinc zeros and the zero window ends are dropped. At 4x, phase 0 keeps only the centre
        // tap (1 at delay 6), so it reproduces the input samples.
        if (std::abs(c) <= almostZero)
            continue;
        auto& phase = phases[(size_t)(j % factor)];
        phase.coefficients.push_back((float)c);
        phase.delays.push_back(j / factor);
    }
    // This bound is what lets findPeaks skip chunks that cannot raise the true peak.
    largestGain = 0.0f;
    for (const auto& phase : phases)
    {
        float gain = 0.0f;
        for (const float c : phase.coefficients)
            gain += std::abs(c);
        largestGain = std::max(largestGain, gain);
    }
    // Resets each channel's kept samples to `history` zeros, as if silence came before the stream.
    for (auto& samples : recent)
        samples.assign((size_t)history, 0.0f);
}

void LoudnessMeter::add(const float* interleaved, long long frames)
{
    if (frames <= 0)
        return;
    weigh(interleaved, frames);
    findPeaks(interleaved, frames);
}

// Both channels at once: lane k of every value is channel k (0 in lane 1 for mono).
void LoudnessMeter::weigh(const float* interleaved, long long frames)
{
    if (channels == 2)
        weighChannels<2>(interleaved, frames);
    else
        weighChannels<1>(interleaved, frames);
}

template <int numChannels>
void LoudnessMeter::weighChannels(const float* interleaved, long long frames)
{
    const Lanes b0 = {filter.b[0], filter.b[0]}, b1 = {filter.b[1], filter.b[1]},
                b2 = {filter.b[2], filter.b[2]}, b3 = {filter.b[3], filter.b[3]},
                b4 = {filter.b[4], filter.b[4]};
    const Lanes a1 = {filter.a[1], filter.a[1]}, a2 = {filter.a[2], filter.a[2]},
                a3 = {filter.a[3], filter.a[3]}, a4 = {filter.a[4], filter.a[4]};
    const Lanes tiny = {smallest, smallest};
    Lanes v1 = filter.v[1], v2 = filter.v[2], v3 = filter.v[3], v4 = filter.v[4];
    // Lane 0 starts from the energy of a step left unfinished by the previous call, so a step
    // split across calls is summed whole.
    Lanes energy{stepEnergy, 0.0};
    for (long long i = 0; i < frames;)
    {
        // Up to the end of the current 100 ms step.
        const long long end = std::min(frames, i + (framesPer100ms - framesInStep));
        framesInStep += end - i;
        for (; i < end; ++i)
        {
            const float* frame = interleaved + i * numChannels;
            // Lane 1 takes the last channel of the frame. Mono puts 0 there, so the energy is
            // unchanged.
            const Lanes x = {(double)frame[0],
                             numChannels > 1 ? (double)frame[numChannels - 1] : 0.0};
            // Direct form II: v0 is the new state, and the output reads the same five states.
            Lanes v0 = x - a1 * v1 - a2 * v2 - a3 * v3 - a4 * v4;
            // A decaying tail would otherwise go subnormal, which is slow and measures nothing.
            const Lanes magnitude = v0 < 0.0 ? -v0 : v0;
            // The comparisons give per-lane masks, so each channel is flushed on its own.
            v0 = magnitude > tiny ? v0 : Lanes{0.0, 0.0};
            const Lanes y = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
            v4 = v3;
            v3 = v2;
            v2 = v1;
            v1 = v0;
            energy += y * y;
        }
        if (framesInStep == framesPer100ms)
        {
            // The energy of both lanes is summed, so channels add into one energy per step.
            stepEnergy = energy[0] + energy[1];
            closeStep();
            energy = Lanes{0.0, 0.0};
        }
    }
    // Only v1 to v4 are state; slot 0 is stored empty.
    filter.v = {Lanes{}, v1, v2, v3, v4};
    // Saves the energy of an unfinished step for the next call.
    stepEnergy = energy[0] + energy[1];
}

double LoudnessMeter::energyOfLast(size_t steps) const
{
    // Before enough steps exist, the sum of what there is is still divided by the full window.
    // After 10 steps the short-term value is therefore about 4.8 LU below that of the same energy
    // over 30 steps.
    const size_t available = std::min(steps, stepEnergies.size());
    const double sum =
        std::accumulate(stepEnergies.end() - (std::ptrdiff_t)available, stepEnergies.end(), 0.0);
    // Mean square per frame, summed over channels.
    return sum / (double)(steps * (size_t)framesPer100ms);
}

// Every 100 ms closes a 400 ms gating block; from 3 s on, every second a short-term block for
// the loudness range. Blocks below the absolute gate are not kept.
void LoudnessMeter::closeStep()
{
    stepEnergies.push_back(stepEnergy);
    stepEnergy = 0.0;
    framesInStep = 0;
    const double absoluteGate = energyOf(absoluteGateLufs);
    // From the 4th step on, every step yields a block, so consecutive blocks overlap by 300 ms.
    if (stepEnergies.size() >= stepsPerGatingBlock)
        if (const double block = energyOfLast(stepsPerGatingBlock); block >= absoluteGate)
            gatingBlocks.push_back(block);
    const auto steps = (long long)stepEnergies.size();
    // Short-term blocks close at steps 30, 40, 50 and so on, that is at 3 s, 4 s, 5 s.
    if (steps >= (long long)stepsPerShortTerm &&
        (steps - (long long)stepsPerShortTerm) % stepsBetweenRangeBlocks == 0)
        if (const double block = energyOfLast(stepsPerShortTerm); block >= absoluteGate)
            shortTermBlocks.push_back(block);
}

void LoudnessMeter::findPeaks(const float* interleaved, long long frames)
{
    for (long long start = 0; start < frames; start += peakChunkFrames)
    {
        // The last chunk of a call may be shorter than 32 frames.
        const long long count = std::min(peakChunkFrames, frames - start);
        const float* chunk = interleaved + start * channels;
        std::array<float, maxChannels> chunkPeak{};
        for (long long i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch)
                chunkPeak[(size_t)ch] =
                    std::max(chunkPeak[(size_t)ch], std::abs(chunk[i * channels + ch]));
        for (int ch = 0; ch < channels; ++ch)
        {
            samplePeak[(size_t)ch] = std::max(samplePeak[(size_t)ch], chunkPeak[(size_t)ch]);
            // A history of 0 means no interpolator was built.
            if (history == 0)
                continue;
            auto& kept = recent[(size_t)ch];
            float keptPeak = 0.0f;
            for (const float sample : kept)
                keptPeak = std::max(keptPeak, std::abs(sample));
            // Every interpolated value is a sum of these samples weighted by at most
            // largestGain in all: below the peak so far, it cannot raise it.
            if (std::max(chunkPeak[(size_t)ch], keptPeak) * largestGain * boundMargin >=
                truePeak[(size_t)ch])
                interpolate(ch, count, chunk + ch);
            else
                keepNewest(kept, chunk + ch, count);
        }
    }
}

// The interpolated values of `frames` (at most peakChunkFrames) samples of one channel (a stride
// of `channels`), after the samples kept from before them. Each phase is summed tap by tap over
// the whole chunk, which vectorises, in the same order as libebur128 sums each value.
void LoudnessMeter::interpolate(int channel, long long frames, const float* first)
{
    auto& kept = recent[(size_t)channel];
    const auto keep = (long long)kept.size();
    // The kept samples come first, then the chunk: at most 25 + 32 entries.
    std::array<float, peakChunkFrames + maxHistory> line{};
    std::copy(kept.begin(), kept.end(), line.begin());
    for (long long i = 0; i < frames; ++i)
        line[(size_t)(keep + i)] = first[i * channels];

    float peak = truePeak[(size_t)channel];
    std::array<float, peakChunkFrames> sums{};
    for (const auto& phase : phases)
    {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (size_t t = 0; t < phase.coefficients.size(); ++t)
        {
            const float c = phase.coefficients[t];
            // source[n] is the sample delays[t] back from the newest sample at output n.
            const float* source = line.data() + keep - phase.delays[t];
            // The loop always runs the full 32 so it vectorises. Sums past `frames` read zeros or
            // leftover entries and are never used.
            for (long long n = 0; n < peakChunkFrames; ++n)
                sums[(size_t)n] += source[n] * c;
        }
        for (long long n = 0; n < frames; ++n)
            peak = std::max(peak, std::abs(sums[(size_t)n]));
    }
    truePeak[(size_t)channel] = peak;
    // The last keep entries of the line become the new history: with 32 frames and 13 kept,
    // entries 32 to 44.
    std::copy(line.begin() + frames, line.begin() + frames + keep, kept.begin());
}

// The last kept.size() samples of what was kept and the `frames` samples at `first`.
void LoudnessMeter::keepNewest(std::vector<float>& kept, const float* first, long long frames) const
{
    const auto keep = (long long)kept.size();
    // With 13 kept and 32 new frames, nothing old survives: kept[0] is frame 19 and kept[12] is
    // frame 31. With 5 new frames, the last 8 old samples move to the front.
    const long long shifted = std::max(0LL, keep - frames);
    std::copy(kept.end() - shifted, kept.end(), kept.begin());
    for (long long i = shifted; i < keep; ++i)
        kept[(size_t)i] = first[(frames - (keep - i)) * channels];
}

double LoudnessMeter::loudness(double energy)
{
    // An energy of 1 gives -0.691 LUFS; an energy of 0 gives -inf.
    return energy > 0.0 ? 10.0 * std::log10(energy) + loudnessOffsetDb : noSignalDb;
}

double LoudnessMeter::decibels(double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : noSignalDb;
}

double LoudnessMeter::integratedLufs() const
{
    if (gatingBlocks.empty())
        return noSignalDb;
    const double mean = std::accumulate(gatingBlocks.begin(), gatingBlocks.end(), 0.0) /
                        (double)gatingBlocks.size();
    // The relative gate is a tenth of the mean block energy, 10 LU below it.
    const double relativeGate = mean * std::pow(10.0, relativeGateLu / 10.0);
    double sum = 0.0;
    size_t count = 0;
    for (const double block : gatingBlocks)
        if (block >= relativeGate)
        {
            sum += block;
            ++count;
        }
    return count == 0 ? noSignalDb : loudness(sum / (double)count);
}

double LoudnessMeter::loudnessRangeLu() const
{
    if (shortTermBlocks.empty())
        return 0.0;
    const double mean = std::accumulate(shortTermBlocks.begin(), shortTermBlocks.end(), 0.0) /
                        (double)shortTermBlocks.size();
    const double relativeGate = mean * std::pow(10.0, rangeRelativeGateLu / 10.0);
    std::vector<double> gated;
    for (const double block : shortTermBlocks)
        if (block >= relativeGate)
            gated.push_back(block);
    if (gated.empty())
        return 0.0;
    std::sort(gated.begin(), gated.end());
    const auto at = [&gated](double fraction)
    { return gated[(size_t)((double)(gated.size() - 1) * fraction + 0.5)]; };
    return loudness(at(rangeHighFraction)) - loudness(at(rangeLowFraction));
}

double LoudnessMeter::shortTermLufs() const
{
    return stepEnergies.empty() ? noSignalDb : loudness(energyOfLast(stepsPerShortTerm));
}

double LoudnessMeter::samplePeakDbfs() const
{
    return decibels(*std::max_element(samplePeak.begin(), samplePeak.begin() + channels));
}

double LoudnessMeter::truePeakDbtp() const
{
    float highest = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        highest = std::max({highest, truePeak[(size_t)ch], samplePeak[(size_t)ch]});
    return decibels(highest);
}
