#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

// EBU R 128 measurements of a stream fed block by block: integrated loudness, loudness range,
// short-term loudness, sample peak and true peak, computed the way libebur128 computes them
// (the tests check the figures against it) at a fraction of its cost:
// - K-weighting as one fourth-order filter in double precision; the energy of every 100 ms
//   builds the 400 ms gating blocks (every 100 ms), the 3 s short-term windows and the loudness
//   range's short-term blocks (3 s, every second), with libebur128's gates (-70 LUFS absolute,
//   -10 LU relative for the integrated loudness, -20 LU for the range, whose 10th to 95th
//   percentile spread it is).
// - True peak from libebur128's interpolator (a 49-tap Hann-windowed sinc, 4x below 96 kHz, 2x
//   below 192 kHz, none above), evaluated only where it can raise the peak found so far: where
//   the samples it reads, times the largest gain the filter has, stay below that peak, the
//   interpolated values do too.
class LoudnessMeter
{
public:
    static constexpr double noSignalDb = -std::numeric_limits<double>::infinity();
    static constexpr int maxChannels = 2;
    static constexpr long long peakChunkFrames = 32;
    static constexpr int maxHistory = 25; // samples an interpolated value reads, at most

    LoudnessMeter(int numChannels, double sampleRate);

    void add(const float* interleaved, long long frames);

    // -inf when there is too little audio above the gate to measure.
    double integratedLufs() const;
    double loudnessRangeLu() const;
    // The last three seconds (whole 100 ms steps; before three seconds, what there is over
    // three seconds, as libebur128 gives it); -inf before the first 100 ms.
    double shortTermLufs() const;
    // Highest sample and highest inter-sample level of all channels.
    double samplePeakDbfs() const;
    double truePeakDbtp() const;

private:
    // Two doubles that arithmetic treats lane by lane: the two channels side by side.
    typedef double Lanes __attribute__((vector_size(2 * sizeof(double))));

    struct KWeighting
    {
        std::array<double, 5> b{}, a{};
        std::array<Lanes, 5> v{}; // the filter's state, both channels
    };

    struct PhaseFilter
    {
        std::vector<float> coefficients;
        std::vector<int> delays; // samples back from the newest
    };

    void setUpKWeighting(double sampleRate);
    void setUpInterpolator(int taps, int factor);
    void weigh(const float* interleaved, long long frames);
    template <int numChannels> void weighChannels(const float* interleaved, long long frames);
    void closeStep();
    void findPeaks(const float* interleaved, long long frames);
    void interpolate(int channel, long long frames, const float* first);
    void keepNewest(std::vector<float>& kept, const float* first, long long frames) const;
    double energyOfLast(std::size_t steps) const;
    static double loudness(double energy);
    static double decibels(double amplitude);

    int channels;
    long long framesPer100ms;
    long long framesInStep = 0;
    double stepEnergy = 0.0;
    KWeighting filter;
    std::vector<double> stepEnergies;    // every finished 100 ms step
    std::vector<double> gatingBlocks;    // 400 ms blocks above the absolute gate
    std::vector<double> shortTermBlocks; // 3 s blocks every second, above the absolute gate
    long long stepsSinceShortTerm = 0;

    std::vector<PhaseFilter> phases;
    float largestGain = 1.0f; // the largest sum of absolute coefficients of a phase
    int history = 0;          // samples an interpolated value reads
    std::array<std::vector<float>, maxChannels> recent; // the last `history` samples
    std::array<float, maxChannels> samplePeak{}, truePeak{};
};
