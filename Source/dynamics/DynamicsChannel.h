#pragma once

#include "dynamics/LevelMatcher.h"
#include "numeric/Biquad.h"
#include "numeric/GainCache.h"
#include "signal/HalfBandOversampler.h"
#include "signal/IntegerDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// The dynamics engine for one signal (the mid or mono signal, or the side signal).
//
// Two stages run in series, in place, on one channel:
//   1. a compressor at the host rate whose threshold rides below the detector's peak level by
//      compressionDb, with a three-segment soft-knee gain computer, attack/release smoothing,
//      a downward gate, look-ahead, automatic make-up gain and a dry/wet mix;
//   2. while saturatorEnabled is set, a soft clipper run at twice the host rate (below
//      160 kHz) whose drive follows its own held level, with automatic gain and a parallel mix.
//
// The owner sets the parameters through the setters, stage by stage, between blocks; each
// stage's formulas live in the source file named after it. The settings stay public fields, for
// tests that set up a stage directly. Levels are dB re full scale.
class DynamicsChannel
{
public:
    static constexpr int delayCapacitySamples = 8192;
    static constexpr double defaultSampleRate = 44100.0;

    DynamicsChannel();

    // Stores the rate and block size, resets the level trackers, sizes the working buffers,
    // prepares delay lines, oversampler and matchers and splits the attack time. Allocates.
    void prepare(double newSampleRate, int newMaxBlockSize, int role);

    // Forgets the audio the channel has heard while keeping what it has learnt of the level:
    // clears the delay lines, the detector filters and the oversampler and sets the fast
    // envelopes (held peak, gain reduction, gate, saturator envelope) to rest, and keeps the
    // level tracker, threshold, saturator hold and level, trims and matchers. Silence in gives
    // silence out from the next sample on. No allocation.
    void clearAudioHistory();

    // Rebuilds the oversampler for the sample rate (2x below 160 kHz, none above) and updates
    // the latency, the dry-path delays and the saturator's rate-dependent values. Allocates.
    void prepareOversampling();

    // Sets the look-ahead and the matching dry-path delays (DynamicsChannel.cpp, with the
    // latency).
    void setLookahead(float ms);

    // The detector (DynamicsChannelDetector.cpp): its filters' corners from the "Low cut" and
    // "High cut" values in Hz, and the held peak's fall.
    void setDetector(float lowCutHz, float highCutHz);
    // Sets the detector low-pass corner; the coefficients are rewritten in place.
    void setLowPass(float hz);
    // Sets the detector high-pass corner; the coefficients are rewritten in place.
    void setHighPass(float hz);

    // The compressor (DynamicsChannelCompressor.cpp). Every coefficient it derives from a
    // parameter's plain value is worked out there. A change of compression or ratio rescales
    // the running reduction and make-up with it, so the order of the calls matters.
    struct CompressorParameters
    {
        float compressionPercent;
        float ratio;
        float attackMs;
        float releaseMs;
        float mixPercent;
        float gatingDb;
    };
    // All of them, in the order above, as on preparation: the mix then scales the attack delay
    // even while it is disabled.
    void setCompressor(const CompressorParameters& parameters);
    void setCompression(float percent);
    void setRatio(float newRatio);
    void setAttack(float ms);
    void setRelease(float ms);
    void setMix(float percent);
    void setGating(float depthDb);
    // The knee width and the attack delay's share of the attack, which no parameter moves.
    void setFixedShape();

    // The saturator (DynamicsChannelSaturator.cpp): its fixed threshold, mix, trim and release;
    // rescales its automatic gain for the new threshold.
    void configureSaturator();

    // The held peak falls this fast, and the saturator's envelope with it.
    static constexpr float peakFallDbPerSecond = 650.0f;

    // Runs both stages on channel 0 of audio, in place, with channel 0 of detector as the
    // level source (it may be the same view as audio). The saturator stage also runs while
    // saturatorEnabled is clear, with its result unused, so that its state stays current. No
    // allocation for blocks up to maxBlockSize; longer blocks are processed in pieces.
    void process(juce::dsp::AudioBlock<float>& audio, juce::dsp::AudioBlock<float>& detector,
                 int numSamples);

    // A time in ms as whole samples at sampleRateHz (ties to even), stored as float.
    static float samplesFromMs(float ms, double sampleRateHz);

    // One-pole coefficient 1 − exp(−1/(T·f)) for a time constant in ms, clamped to 0..1;
    // times below 0.0001 ms (and NaN) give 1.
    static float onePoleCoeffFromMs(float timeMs, double sampleRateHz);

    float lookaheadMs = 0.0f;
    // The slow level trackers are double: at high sample rates their per-sample steps fall
    // below a float's resolution and would stall.
    double levelTrackerDb = -75.0;
    double thresholdDb = -75.0;
    double saturatorHoldDb = -25.0;
    double saturatorLevelDb = -25.0;
    float gainReductionDb = 0.0f;
    float saturatorTrimDb = 0.0f;
    float previousSaturatorTrimDb = 0.0f;
    GainCache trimGainCache;
    float peakDb = -200.0f;
    float saturatorEnvelopeDb = -200.0f;
    float targetReductionDb = 0.0f;
    float compressionDb = 7.5f;
    float wetMix = 0.5f;
    float saturatorThresholdDb = -35.0f;
    float saturatorMix = 0.0f;
    int attackDelayEnabled = 1;
    int saturatorEnabled = 1;
    HalfBandOversampler oversampler;
    float attackDelayFraction = 0.0f;
    int oversamplingFactor = 1;
    int oversamplingOrder = 0;
    float oversamplingLatency = 0.0f;
    float dryDelaySamples = 0.0f;
    float attackDelayMs = 0.0f;
    int gateEnabled = 1;
    float gateOffsetDb = 0.0f;
    float gateDepthDb = 0.0f;
    float gateReleaseCoeff = 1.0f;
    float gateGainDb = 0.0f;
    float fastFallThresholdDb = 5.0f;
    float levelFloorDb = -75.0f;
    float lookaheadSamples = 0.0f;
    LevelMatcher compressorMatcher;
    LevelMatcher saturatorMatcher;
    // Every delay in the channel is a whole number of samples.
    IntegerDelay saturatorDryDelay;
    IntegerDelay peakDelay;
    IntegerDelay lookaheadDelay;
    double sampleRate = defaultSampleRate;
    int maxBlockSize = 0;
    juce::AudioBuffer<float> detectorLevelBuffer;
    juce::AudioBuffer<float> saturatorLevelBuffer;
    juce::AudioBuffer<float> detectorBuffer;
    juce::AudioBuffer<float> saturatorBuffer;
    juce::AudioBuffer<float> compressorBuffer;
    // Per-sample working arrays of one piece: the held peak, the same delayed by the attack
    // delay, the compressor's gain (first in dB), the oversampled signal and the saturator's
    // drive (first in dB).
    std::vector<float> peakLevelsDb;
    std::vector<float> delayedPeakLevelsDb;
    std::vector<float> compressorGains;
    std::vector<float> oversampledSamples;
    std::vector<float> saturatorDrives;
    // The detector's filters, the low-pass first.
    Biquad highPass;
    Biquad lowPass;
    float highPassHz = 0.0f;
    float lowPassHz = 20000.0f;
    float peakFallPerSample = 0.01f;
    float saturatorReleaseDb = 0.0f;
    float levelFallPerSample = 2.0f / static_cast<float>(defaultSampleRate);
    float ratio = 2.8f;
    float kneeWidthDb = 4.0f;
    float kneeHalfWidthDb = 2.0f;
    float attackDelaySamples = 0.0f;
    float attackCoeff = 1.0f;
    float attackMs = 55.0f;
    float releaseCoeff = 1.0f;
    float saturatorAttackCoeff = 0.1f;
    float saturatorSmoothCoeff = 0.1f;
    float thresholdCoeff = 0.1f;
    float stageOffset2Db = 0.0f;
    float stageOffset3Db = 0.0f;
    float saturatorReleasePerSample = 0.0f;
    float saturatorHoldFall = 0.0f;
    float maxReductionDb = 0.0f;
    float thresholdShiftRate = 0.05f;

    // For offline measurement: while keepReductionTrace is set, the latest process call leaves
    // each sample's reduction (gate and compressor together, dB, positive) in
    // reductionTraceDb, up to maxBlockSize samples, reductionTraceLength of them valid.
    bool keepReductionTrace = false;

    // While set (the default), the gain reduction is computed in passes over runs of samples
    // (see trackGainReduction); clear, sample by sample throughout. Both give the same results,
    // bit for bit; the sample-by-sample loop is the definition the passes are held against.
    bool reductionInPasses = true;
    std::vector<float> reductionTraceDb;
    int reductionTraceLength = 0;

private:
    void prepareCompressor(int role);
    void prepareSaturator();
    void setSaturatorRate();
    void setMixAndAttackDelay(float percent, bool scaleEvenWithoutDelay);
    void processPiece(float* audio, const float* detector, int detectorCount, int numSamples);
    void filterDetector(int numSamples);
    void runCompressor(float* audio, int numSamples);
    void holdPeaks(const float* levelsDb, int numSamples);
    void trackGainReduction(const float* levelsDb, float* reductionsDb, int numSamples);
    void appendReductionTrace(const float* reductionsDb, int numSamples);
    void finishCompressor(float* audio, int numSamples);
    void runSaturator(float* audio, int numSamples);
    void shapeSaturatorSamples(float* samples, int numOversampledSamples);
    void trackSaturatorDrive(const float* levelsDb, float* drivesDb, int numOversampledSamples);
    void applySaturatorTrim(int numSamples);
    void updateLatency();
    void splitAttackTime();
};
