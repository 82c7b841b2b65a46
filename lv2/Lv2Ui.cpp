/*
 * Shows the plug-in instance's own editor inside a window from the LV2 host and keeps it in step
 * with the host's control ports. create looks up the instance, the parent window and the optional
 * resize among the host's features. The constructor attaches the editor and starts listening to
 * the processor. Host values enter through portEvent; parameter changes made on the UI thread
 * leave through audioProcessorParameterChanged and the write function. applyingHostValue and the
 * plug-in's announcing flag keep values from echoing back to the host.
 */
#include "Lv2Ui.h"

#include "Lv2Features.h"
#include "Lv2Plugin.h"
#include "Lv2Ports.h"

#include <lv2/instance-access/instance-access.h>

std::unique_ptr<Lv2Ui> Lv2Ui::create(LV2UI_Write_Function write, LV2UI_Controller controller,
                                     LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* instance = static_cast<Lv2Plugin*>(
        const_cast<void*>(lv2Features::find(features, LV2_INSTANCE_ACCESS_URI)));
    void* parent = const_cast<void*>(lv2Features::find(features, LV2_UI__parent));
    const auto* resize =
        static_cast<const LV2UI_Resize*>(lv2Features::find(features, LV2_UI__resize));
    if (instance == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;
    // createEditorIfNeeded would hand back the editor another UI already owns, which would leave
    // two owners of one editor.
    if (instance->getProcessor().getActiveEditor() != nullptr)
        return nullptr;

    auto ui = std::make_unique<Lv2Ui>(*instance, write, controller, parent, resize);
    *widget = ui->getWidget();
    return ui;
}

Lv2Ui::Lv2Ui(Lv2Plugin& pluginToShow, LV2UI_Write_Function write,
             LV2UI_Controller controllerToWrite, void* parentWindow, const LV2UI_Resize* resize)
    : plugin(pluginToShow), processor(plugin.getProcessor()), writeFunction(write),
      controller(controllerToWrite), editor(processor.createEditorIfNeeded())
{
    editor->setOpaque(true);
    editor->addToDesktop(0, parentWindow);
    editor->setVisible(true);

    // The window's size in the host's pixels: the editor is drawn at the library's global scale.
    if (resize != nullptr && resize->ui_resize != nullptr)
    {
        // The editor's size is in logical pixels, and the host is told physical ones. For example,
        // a width of 1240 at scale 0.55 gives 682.
        const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        resize->ui_resize(resize->handle, juce::roundToInt((float)editor->getWidth() * scale),
                          juce::roundToInt((float)editor->getHeight() * scale));
    }

    processor.addListener(this);
}

Lv2Ui::~Lv2Ui()
{
    // Listening stops first, so nothing is written to the host during teardown. editorBeingDeleted
    // clears the processor's active editor, so a later create can succeed.
    processor.removeListener(this);
    processor.editorBeingDeleted(editor.get());
    editor.reset();
}

void* Lv2Ui::getWidget() const
{
    return editor->getWindowHandle();
}

void Lv2Ui::portEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    const bool controlInput = port >= lv2Ports::firstParameter &&
                              port < lv2Ports::firstParameter + lv2Ports::numParameters;
    // Only float values (format 0) for the parameter ports are accepted; a port's parameter is
    // found at port minus lv2Ports::firstParameter.
    if (!controlInput || format != 0 || bufferSize != sizeof(float) || buffer == nullptr)
        return;

    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(
        processor.getParameters()[(int)(port - lv2Ports::firstParameter)]);
    const float value = *static_cast<const float*>(buffer);
    if (parameter == nullptr || !std::isfinite(value))
        return;

    const float normalised = parameter->convertTo0to1(value);
    // An unchanged value is not set again, so a host repeating the current value causes no change
    // notification.
    if (normalised == parameter->getValue())
        return;

    // The flag is raised around the set because setValueNotifyingHost reaches
    // audioProcessorParameterChanged, which would otherwise write the host's own value back to it.
    applyingHostValue.store(true);
    parameter->setValueNotifyingHost(normalised);
    applyingHostValue.store(false);
}

int Lv2Ui::idle()
{
    // Returning 0 tells the host the UI is still open.
    eventLoop.processPendingEvents();
    return 0;
}

void Lv2Ui::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    // Values the plug-in took from its ports during run are announced here from the message
    // thread: they are the host's already and must not be written back. Only changes made on the
    // UI thread (the editor's controls and its answers to the processor's requests) go to the
    // host.
    if (!juce::MessageManager::existsAndIsCurrentThread() || applyingHostValue.load() ||
        plugin.isAnnouncingPortValues() || index < 0 || index >= (int)lv2Ports::numParameters)
        return;

    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
    if (parameter == nullptr)
        return;

    // The listener receives a normalised value, while the port carries plain units, so the value
    // is converted back before it is written as a float (format 0).
    const float plainValue = parameter->convertFrom0to1(value);
    writeFunction(controller, lv2Ports::firstParameter + (uint32_t)index, sizeof(float), 0,
                  &plainValue);
}
