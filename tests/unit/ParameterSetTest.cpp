/*
 * Checks the parameter set as a host sees it: the number and order of parameters, and for each one
 * its ID, name, flags, range and default. It also checks how values are shown as text and how
 * typed text is read back into a value. Every check goes through the juce parameter interface of a
 * freshly built processor, so the default is also the current value.
 */
#include "processor/QuandrelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One expected parameter. The normalised default is the default's 0..1 position after the skew.
// For ratio it is ((3.18 - 1) / 3)^0.8, which is 0.7746.
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isSwitch;
    float start, end, interval, skew, defaultValue;
    const char* defaultText;
    float normalisedDefault;
};

// The fourteen parameters as the layout must declare them, in host order.
const ParameterRow expectedParameters[] = {
    {"tMOT", "Compression", false, 0.0f, 100.0f, 1.0f, 1.0f, 79.0f, "79%", 0.79f},
    {"ratio", "Ratio", false, 1.0f, 4.0f, 0.01f, 0.8f, 3.18f, "3.18x", 0.7746f},
    {"HPF", "Low cut", false, 0.0f, 5000.0f, 0.1f, 0.25f, 170.0f, "170Hz", 0.4294f},
    {"LPF", "High cut", false, 150.0f, 22000.0f, 1.0f, 0.4f, 5500.0f, "5500Hz", 0.5696f},
    {"lookahead", "Look-ahead", false, 0.0f, 10.0f, 0.1f, 1.0f, 2.0f, "2.0ms", 0.2f},
    {"attack", "Attack", false, 0.1f, 75.0f, 0.1f, 0.6f, 55.0f, "55.0ms", 0.83f},
    {"release", "Release", false, 10.0f, 300.0f, 0.1f, 0.6f, 52.6f, "52.6ms", 0.3164f},
    {"floor", "Gating", false, 0.0f, 6.0f, 0.1f, 1.0f, 1.5f, "1.5dB", 0.25f},
    {"compmix", "Compression Mix", false, 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, "25% wet", 0.25f},
    {"bypass", "Bypass", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off", 0.0f},
    {"mid", "Mid on", true, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "On", 1.0f},
    {"side", "Side on", true, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "On", 1.0f},
    {"sidechain", "Sidechain", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "Off", 0.0f},
    {"makeupgain", "Match LUFS", true, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "On", 1.0f},
};

class ParameterSetTest : public ::testing::Test
{
protected:
    // When the ID is missing, a non-fatal failure names it.
    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    juce::String textFor(const char* id, float value)
    {
        auto& p = parameter(id);
        // Text is taken from the normalised value, as a host would ask for it. The length limit of
        // 1024 keeps the text from being cut short.
        return p.getText(p.convertTo0to1(value), 1024);
    }

    float valueForText(const char* id, const char* text)
    {
        auto& p = parameter(id);
        // The parsed 0..1 value is converted back through the range, so clamping and snapping to
        // the interval show up in the result: "2.504x" gives 2.5.
        return p.convertFrom0to1(p.getValueForText(text));
    }

    QuandrelAudioProcessor processor;
};
} // namespace

TEST_F(ParameterSetTest, HostSeesFourteenParametersInTableOrder)
{
    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ(hostParameters.size(), 14);

    for (int index = 0; index < 14; ++index)
    {
        const auto& row = expectedParameters[index];
        SCOPED_TRACE(row.id);
        // Every host parameter must be a ranged parameter, or the test stops for that row.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(hostParameters[index]);
        ASSERT_NE(p, nullptr);

        EXPECT_EQ(p->getParameterID(), row.id);
        EXPECT_EQ(p->getName(100), row.name);
        EXPECT_EQ(p->getLabel(), "");
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_FALSE(p->isOrientationInverted());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ(p->getVersionHint(), 0);
        // Switches must be boolean parameters and every other row must not be.
        EXPECT_EQ(dynamic_cast<juce::AudioParameterBool*>(p) != nullptr, row.isSwitch);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, row.start);
        EXPECT_FLOAT_EQ(range.end, row.end);
        // Switch ranges are only checked at their ends, since their interval and skew are not part
        // of the table.
        if (!row.isSwitch)
        {
            EXPECT_FLOAT_EQ(range.interval, row.interval);
            EXPECT_FLOAT_EQ(range.skew, row.skew);
            EXPECT_FALSE(range.symmetricSkew);
        }

        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), row.defaultValue);
        EXPECT_NEAR(p->getDefaultValue(), row.normalisedDefault, 0.00005f);
        // A new processor must start each parameter at its default, both in 0..1 terms and as
        // text.
        EXPECT_NEAR(p->getValue(), row.normalisedDefault, 0.00005f);
        EXPECT_EQ(p->getCurrentValueAsText(), row.defaultText);
    }
}

TEST_F(ParameterSetTest, ValueTextsUseFixedDecimalsAndUnitSuffix)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {"tMOT", 0.0f, "0%"},       {"tMOT", 100.0f, "100%"},     {"ratio", 1.0f, "1.00x"},
        {"ratio", 4.0f, "4.00x"},   {"ratio", 2.5f, "2.50x"},     {"HPF", 0.0f, "0Hz"},
        {"HPF", 170.3f, "170.3Hz"}, {"HPF", 5000.0f, "5000Hz"},   {"LPF", 22000.0f, "22000Hz"},
        {"LPF", 150.0f, "150Hz"},   {"lookahead", 0.0f, "0.0ms"}, {"lookahead", 10.0f, "10.0ms"},
        {"attack", 0.1f, "0.1ms"},  {"attack", 75.0f, "75.0ms"},  {"release", 300.0f, "300.0ms"},
        {"floor", 0.0f, "0.0dB"},   {"floor", 6.0f, "6.0dB"},     {"compmix", 100.0f, "100% wet"},
        {"bypass", 1.0f, "On"},     {"makeupgain", 0.0f, "Off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textFor(c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST_F(ParameterSetTest, TextIsParsedAsLeadingNumberThenClampedAndSnapped)
{
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    // Only a leading number counts. "abc" reads as 0 and clamps to the 0.1 ms minimum, and "5ms"
    // clamps up to release's 10 ms. Switches accept on/yes/true and off/no/false.
    const Case cases[] = {
        {"attack", "12 ms", 12.0f}, {"attack", "abc", 0.1f},       {"release", "5ms", 10.0f},
        {"tMOT", "79%", 79.0f},     {"tMOT", "79", 79.0f},         {"tMOT", "150", 100.0f},
        {"tMOT", "-20", 0.0f},      {"ratio", "2.504x", 2.5f},     {"HPF", "170.34Hz", 170.3f},
        {"LPF", "99999", 22000.0f}, {"compmix", "40% wet", 40.0f}, {"lookahead", "3.33", 3.3f},
        {"bypass", "on", 1.0f},     {"bypass", "yes", 1.0f},       {"bypass", "true", 1.0f},
        {"mid", "off", 0.0f},       {"mid", "no", 0.0f},           {"mid", "false", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(valueForText(c.id, c.text), c.value, 1e-4f) << c.id << " '" << c.text << "'";
}

TEST_F(ParameterSetTest, SwitchesAreNotTheHostBypassParameter)
{
    // Bypass is an ordinary switch at index 9, not the host's bypass, so the processor reports no
    // bypass parameter.
    EXPECT_EQ(processor.getBypassParameter(), nullptr);
    EXPECT_EQ(processor.getParameters()[9]->getName(100), "Bypass");
    EXPECT_EQ(processor.getParameters()[13]->getName(100), "Match LUFS");
}
