// The LV2 entry points: the plug-in and UI descriptors the host looks up by symbol.

#include "Lv2Plugin.h"
#include "Lv2Ports.h"
#include "Lv2Ui.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstring>

namespace
{
Lv2Plugin* pluginFrom(LV2_Handle handle)
{
    return static_cast<Lv2Plugin*>(handle);
}

Lv2Ui* uiFrom(LV2UI_Handle handle)
{
    return static_cast<Lv2Ui*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features)
{
    // Lv2Plugin::create gives null for an unsupported sample rate, and a failed allocation also
    // ends in null, so the host gets a null handle either way.
    try
    {
        return Lv2Plugin::create(sampleRate, features).release();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data)
{
    // A port number outside the known layout is ignored by Lv2Plugin::connectPort.
    pluginFrom(handle)->connectPort(port, data);
}

void activate(LV2_Handle handle)
{
    pluginFrom(handle)->activate();
}

void run(LV2_Handle handle, uint32_t numSamples)
{
    pluginFrom(handle)->run(numSamples);
}

void deactivate(LV2_Handle handle)
{
    pluginFrom(handle)->deactivate();
}

void cleanup(LV2_Handle handle)
{
    // This deletes the instance that instantiate released to the host; its destructor first waits
    // for any port-value announcement still under way.
    delete pluginFrom(handle);
}

const void* extensionData(const char*)
{
    // The plug-in offers no extension interfaces.
    return nullptr;
}

LV2UI_Handle instantiateUi(const LV2UI_Descriptor*, const char*, const char*,
                           LV2UI_Write_Function write, LV2UI_Controller controller,
                           LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    // release hands ownership of the UI to the host until cleanupUi deletes it.
    return Lv2Ui::create(write, controller, widget, features).release();
}

void cleanupUi(LV2UI_Handle handle)
{
    delete uiFrom(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t bufferSize, uint32_t format,
               const void* buffer)
{
    uiFrom(handle)->portEvent(port, bufferSize, format, buffer);
}

int idle(LV2UI_Handle handle)
{
    return uiFrom(handle)->idle();
}

const void* uiExtensionData(const char* uri)
{
    // The idle interface lets the host call idle from its UI thread, where the UI's pending events
    // are dispatched.
    static const LV2UI_Idle_Interface idleInterface{idle};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    return nullptr;
}
} // namespace

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
    {
        // The initialiser follows the field order of LV2_Descriptor: URI, instantiate,
        // connect_port, activate, run, deactivate, cleanup, extension_data.
        static const LV2_Descriptor descriptor{
            lv2Ports::pluginUri, instantiate, connectPort,  activate, run,
            deactivate,          cleanup,     extensionData};
        // The binary holds one plug-in, so only index 0 answers; hosts read indices until they get
        // null.
        return index == 0 ? &descriptor : nullptr;
    }

    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
    {
        // Likewise one UI, at index 0, in the field order of LV2UI_Descriptor.
        static const LV2UI_Descriptor descriptor{lv2Ports::uiUri, instantiateUi, cleanupUi,
                                                 portEvent, uiExtensionData};
        return index == 0 ? &descriptor : nullptr;
    }
}
