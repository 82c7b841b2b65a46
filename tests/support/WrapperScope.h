#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Makes processors created while it lives believe they run under the given plug-in wrapper, the
// way a wrapper sets it up before creating its processor.
class WrapperScope
{
public:
    explicit WrapperScope(juce::AudioProcessor::WrapperType type)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    }

    ~WrapperScope()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType =
            juce::AudioProcessor::wrapperType_Undefined;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }

    WrapperScope(const WrapperScope&) = delete;
    WrapperScope& operator=(const WrapperScope&) = delete;
};
