// Compiled with the library's X11 declarations, which its message thread needs; kept apart from
// the processor's headers, whose DSP types clash with the X11 macros.
#include "Lv2MessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

struct Lv2MessageThread::Shared
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

Lv2MessageThread::Lv2MessageThread() : shared(std::make_unique<Shared>()) {}

Lv2MessageThread::~Lv2MessageThread() = default;
