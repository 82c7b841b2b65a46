#pragma once

#include "processor/QuandrelAudioProcessor.h"

#include "Lv2HostEventLoop.h"
#include "Lv2Plugin.h"
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <memory>

// The plug-in's own editor inside an LV2 host's window. The host drives the library's events
// through the idle interface. A control moved in the editor reaches the host through the UI's
// write function; a value the host sends arrives through portEvent and moves the control.
class Lv2Ui : private juce::AudioProcessorListener
{
public:
    // Null when the host offers no parent window or no access to the plug-in instance, and while
    // another UI shows this instance's editor: an instance has one editor, owned by one UI.
    static std::unique_ptr<Lv2Ui> create(LV2UI_Write_Function write, LV2UI_Controller controller,
                                         LV2UI_Widget* widget, const LV2_Feature* const* features);

    Lv2Ui(Lv2Plugin& plugin, LV2UI_Write_Function write, LV2UI_Controller controller,
          void* parentWindow, const LV2UI_Resize* resize);
    ~Lv2Ui() override;

    void* getWidget() const;
    void portEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);
    int idle();

private:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Lv2HostEventLoop eventLoop;
    Lv2Plugin& plugin;
    QuandrelAudioProcessor& processor;
    LV2UI_Write_Function writeFunction;
    LV2UI_Controller controller;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // Set while a value from the host is applied, so that it is not written back. Written on the
    // UI thread; the parameter listener reads it on whichever thread changed a parameter.
    std::atomic<bool> applyingHostValue{false};
};
