// Compiled with the library's X11 declarations, which its event loop needs; kept apart from the
// processor's headers, whose DSP types clash with the X11 macros.
#include "Lv2HostEventLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

struct Lv2HostEventLoop::Shared
{
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
};

Lv2HostEventLoop::Lv2HostEventLoop() : shared(std::make_unique<Shared>()) {}

Lv2HostEventLoop::~Lv2HostEventLoop() = default;

void Lv2HostEventLoop::processPendingEvents()
{
    shared->loop->processPendingEvents();
}
