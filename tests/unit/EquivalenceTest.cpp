// The processor's output against renders recorded from an earlier build (tools/reference):
// optimisations of the signal path must not change what it sounds like.

#include "ReferenceCases.h"
#include "ReferenceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
// -100 dB re full scale.
constexpr float largestSampleDifference = 1.0e-5f;
// Every render carries sound: a silent render would match a silent reference trivially.
constexpr float smallestRenderPeak = 0.01f;

struct Difference
{
    float largest = 0.0f;
    int channel = 0;
    int sample = 0;
};

// Reads b at a's channel and sample indices, so b must be at least as large; the test asserts
// equal shapes before calling. Only a strictly larger difference replaces the kept one, so among
// equal differences the first position is reported.
Difference largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference difference;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs(a.getSample(ch, i) - b.getSample(ch, i));
            if (!(d <= difference.largest)) // NaN counts as the largest
                difference = {d, ch, i};
        }
    return difference;
}

TEST(Equivalence, EveryReferenceRenderIsReproducedWithinMinus100DbAndTheSameLatency)
{
    float largestOfAll = 0.0f;

    for (const auto& referenceCase : referenceCases())
    {
        SCOPED_TRACE(referenceCase.fileName());

        juce::AudioBuffer<float> reference;
        double referenceRate = 0.0;
        int referenceLatency = -1;
        std::string error;
        const auto path =
            std::string(QUANDREL_REFERENCE_DIRECTORY) + "/" + referenceCase.fileName();
        ASSERT_TRUE(ReferenceFile::read(path, reference, referenceRate, referenceLatency, error))
            << error;
        ASSERT_EQ(referenceRate, referenceCase.sampleRate);

        const auto rendered = renderReference(referenceCase);
        EXPECT_EQ(rendered.latencySamples, referenceLatency);
        ASSERT_EQ(rendered.output.getNumChannels(), reference.getNumChannels());
        ASSERT_EQ(rendered.output.getNumSamples(), reference.getNumSamples());
        // Only the reference's peak is checked; since the render must then match it within 1e-5,
        // the render also peaks above about 0.01.
        EXPECT_GT(reference.getMagnitude(0, reference.getNumSamples()), smallestRenderPeak);

        const auto difference = largestDifference(rendered.output, reference);
        EXPECT_LT(difference.largest, largestSampleDifference)
            << "channel " << difference.channel << ", sample " << difference.sample;
        // Same comparison as in largestDifference, so a NaN difference also replaces the running
        // maximum.
        if (!(difference.largest <= largestOfAll))
            largestOfAll = difference.largest;
    }

    // The 1e-12 floor keeps log10 finite when every render matched exactly, reporting −240 dB
    // instead of minus infinity; a largest difference of 1e-5 reports −100 dB.
    RecordProperty("largestDifferenceDb",
                   std::to_string(20.0 * std::log10(std::max(largestOfAll, 1.0e-12f))));
    std::cout << "largest difference from the references: "
              << 20.0 * std::log10(std::max(largestOfAll, 1.0e-12f)) << " dB re full scale\n";
}
} // namespace
