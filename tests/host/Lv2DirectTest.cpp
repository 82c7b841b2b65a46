// Drives the built LV2 bundle through its C interface, the way any LV2 host does: features
// present or missing, unconnected optional ports, unusual run lengths, the host's bypass, and
// the UI in a real X window (when a display is available).

#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The port layout the bundle describes.
constexpr uint32_t firstParameter = 6;
constexpr uint32_t numParameters = 14;
constexpr uint32_t enabledPort = 20;
constexpr uint32_t latencyPort = 21;
constexpr uint32_t numPorts = 26;
constexpr uint32_t ratioPort = firstParameter + 1;
constexpr uint32_t lookaheadPort = firstParameter + 4;
constexpr uint32_t attackPort = firstParameter + 5;
constexpr uint32_t midPort = firstParameter + 10;
constexpr uint32_t sidePort = firstParameter + 11;
constexpr uint32_t sidechainPort = firstParameter + 12;
constexpr uint32_t makeupPort = firstParameter + 13;
constexpr uint32_t sidechainLeft = 2, sidechainRight = 3;
const float parameterDefaults[numParameters] = {79.0f, 3.18f, 170.0f, 5500.0f, 2.0f, 55.0f, 52.6f,
                                                1.5f,  25.0f, 0.0f,   1.0f,    1.0f, 0.0f,  1.0f};

struct Library
{
    Library()
    {
        // A window manager creates these atoms, which the library's windowing uses once they
        // exist. Under a bare X server the test creates them, before the library looks them up;
        // the connection stays open, as a bare server forgets its atoms when its last client
        // leaves.
        if (atomKeeper = XOpenDisplay(nullptr); atomKeeper != nullptr)
            for (const char* name :
                 {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                  "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                  "_NET_WM_STATE_HIDDEN"})
                XInternAtom(atomKeeper, name, False);
        handle = dlopen(QUANDREL_LV2_PATH "/Quandrel.so", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        auto dspEntry = (LV2_Descriptor_Function)dlsym(handle, "lv2_descriptor");
        auto uiEntry = (LV2UI_DescriptorFunction)dlsym(handle, "lv2ui_descriptor");
        dsp = dspEntry != nullptr ? dspEntry(0) : nullptr;
        ui = uiEntry != nullptr ? uiEntry(0) : nullptr;
    }

    Display* atomKeeper = nullptr;
    void* handle = nullptr;
    const LV2_Descriptor* dsp = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
};

Library& library()
{
    static Library loaded; // stays loaded: the library keeps threads of its own
    return loaded;
}

class UridMap
{
public:
    UridMap() : feature{LV2_URID__map, &map} {}

    LV2_URID_Map map{this, [](LV2_URID_Map_Handle handle, const char* uri)
                     { return static_cast<UridMap*>(handle)->idFor(uri); }};
    LV2_Feature feature;

private:
    LV2_URID idFor(const char* uri)
    {
        auto [it, added] = ids.emplace(uri, (LV2_URID)ids.size() + 1);
        return it->second;
    }
    std::map<std::string, LV2_URID> ids;
};

// A plug-in instance with every port connected to its own memory, sidechain left unconnected.
struct Instance
{
    explicit Instance(double rate = 48000.0, int maxBlock = 256, bool withFeatures = true)
    {
        maxBlockLength = maxBlock;
        options[0] = {LV2_OPTIONS_INSTANCE,
                      0,
                      urids.map.map(urids.map.handle, LV2_BUF_SIZE__maxBlockLength),
                      sizeof(int32_t),
                      urids.map.map(urids.map.handle, "http://lv2plug.in/ns/ext/atom#Int"),
                      &maxBlockLength};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        const LV2_Feature* features[] = {&urids.feature, &optionsFeature, nullptr};
        const LV2_Feature* none[] = {nullptr};
        handle = library().dsp->instantiate(library().dsp, rate, QUANDREL_LV2_PATH,
                                            withFeatures ? features : none);
        if (handle == nullptr)
            return;

        for (uint32_t i = 0; i < numParameters; ++i)
            controls[i] = parameterDefaults[i];
        for (int ch = 0; ch < 2; ++ch)
        {
            connect((uint32_t)ch, inputs[(size_t)ch].data());
            connect(4 + (uint32_t)ch, outputs[(size_t)ch].data());
        }
        for (uint32_t i = 0; i < numParameters; ++i)
            connect(firstParameter + i, &controls[i]);
        connect(enabledPort, &enabled);
        connect(latencyPort, &latency);
        for (uint32_t port = latencyPort + 1; port < numPorts; ++port)
            connect(port, &meters[port - latencyPort - 1]);
        library().dsp->activate(handle);
    }

    ~Instance()
    {
        if (handle != nullptr)
        {
            library().dsp->deactivate(handle);
            library().dsp->cleanup(handle);
        }
    }

    void connect(uint32_t port, float* data) { library().dsp->connect_port(handle, port, data); }

    // Runs `n` samples of `signal` (one value per sample, both channels) and returns the left
    // output.
    std::vector<float> run(const std::vector<float>& signal)
    {
        const auto n = signal.size();
        for (auto& channel : inputs)
            channel = signal;
        for (auto& channel : outputs)
            channel.assign(n, 1.0e9f);
        connect(0, inputs[0].data());
        connect(1, inputs[1].data());
        connect(4, outputs[0].data());
        connect(5, outputs[1].data());
        library().dsp->run(handle, (uint32_t)n);
        return outputs[0];
    }

    UridMap urids;
    int32_t maxBlockLength = 256;
    std::array<LV2_Options_Option, 2> options{};
    LV2_Feature optionsFeature{};
    LV2_Handle handle = nullptr;
    std::array<std::vector<float>, 2> inputs, outputs;
    std::array<float, numParameters> controls{};
    float enabled = 1.0f;
    float latency = -1.0f;
    std::array<float, 4> meters{};
};

std::vector<float> burst(size_t length, size_t offset = 0)
{
    std::vector<float> samples(length);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double)(i + offset) / 48000.0;
        samples[i] = (float)((0.05 + 0.5 * std::exp(-std::fmod(t, 0.25) * 12.0)) *
                             std::sin(6.283185307 * 220.0 * t));
    }
    return samples;
}

bool allFinite(const std::vector<float>& samples)
{
    for (const float x : samples)
        if (!std::isfinite(x))
            return false;
    return true;
}
} // namespace

TEST(Lv2Direct, TheBundleExportsBothDescriptors)
{
    ASSERT_NE(library().handle, nullptr) << dlerror();
    ASSERT_NE(library().dsp, nullptr);
    ASSERT_NE(library().ui, nullptr);
    EXPECT_STREQ(library().dsp->URI, QUANDREL_LV2_URI);
}

TEST(Lv2Direct, InstantiateRefusesUnsupportedRatesAndNeedsNoFeatures)
{
    ASSERT_NE(library().dsp, nullptr);
    for (const double rate : {0.0, -48000.0, 1000.0, 1.0e7, std::nan("")})
        EXPECT_EQ(Instance(rate).handle, nullptr) << rate;

    // Without options or a URID map the plug-in prepares for its fallback block size.
    Instance bare(48000.0, 256, false);
    ASSERT_NE(bare.handle, nullptr);
    const auto output = bare.run(burst(5000));
    EXPECT_TRUE(allFinite(output));
    EXPECT_EQ(bare.latency, 145.0f);
}

TEST(Lv2Direct, RunsOfAnyLengthWithTheSidechainUnconnected)
{
    ASSERT_NE(library().dsp, nullptr);
    Instance pieces;
    Instance reference;
    ASSERT_NE(pieces.handle, nullptr);
    ASSERT_NE(reference.handle, nullptr);

    // The sidechain switch is on, so the plug-in reads its sidechain ports. This instance leaves
    // them unconnected (null), which must read as silence; the other feeds silence through them.
    pieces.controls[sidechainPort - firstParameter] = 1.0f;
    reference.controls[sidechainPort - firstParameter] = 1.0f;
    std::vector<float> silence(256, 0.0f);
    reference.connect(sidechainLeft, silence.data());
    reference.connect(sidechainRight, silence.data());

    // A run of 0 samples, then runs longer than the announced 256, which the plug-in must split.
    // The processor's per-block steps make its output depend on the block lengths, so the other
    // instance gets the same audio in the pieces of at most 256 the split should produce.
    EXPECT_TRUE(pieces.run({}).empty());
    constexpr size_t runLength = 3000, maxBlock = 256;
    std::vector<float> joined, expected;
    for (size_t start = 0; start < 48000; start += runLength)
    {
        const auto signal = burst(runLength, start);
        const auto out = pieces.run(signal);
        joined.insert(joined.end(), out.begin(), out.end());
        for (size_t offset = 0; offset < runLength; offset += maxBlock)
        {
            const auto end = std::min(runLength, offset + maxBlock);
            const auto piece = reference.run(std::vector<float>(
                signal.begin() + (std::ptrdiff_t)offset, signal.begin() + (std::ptrdiff_t)end));
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
    }
    ASSERT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(allFinite(joined));
    EXPECT_EQ(joined, expected);
    // With the sidechain on the latency is the look-ahead's alone (2 ms), without the saturator's.
    EXPECT_EQ(pieces.latency, 96.0f);
    EXPECT_LT(pieces.meters[0], -5.0f); // input loudness, measured
    EXPECT_GT(pieces.meters[0], -40.0f);
}

TEST(Lv2Direct, TheEnabledPortBypassesWithTheLatency)
{
    ASSERT_NE(library().dsp, nullptr);
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    instance.enabled = 0.0f;
    const auto signal = burst(4096);
    const auto output = instance.run(signal);
    ASSERT_EQ(instance.latency, 145.0f);
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(output[i], i < 145 ? 0.0f : signal[i - 145]) << i;
}

TEST(Lv2Direct, ControlPortsReachTheProcessorAndTheLatencyPort)
{
    ASSERT_NE(library().dsp, nullptr);
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    instance.controls[lookaheadPort - firstParameter] = 10.0f; // before the first block
    instance.run(burst(512));
    EXPECT_EQ(instance.latency, 480.0f + 49.0f);
}

// The way a DAW starts a session: instantiate and activate, one run at the defaults to read the
// latency, deactivate and activate again, and only then the session's values in the ports. The
// run after the re-activation is a fresh start: the latency port reads the session's latency
// when it returns, and an impulse comes out exactly that late.
struct ReactivationCase
{
    uint32_t port;
    float value;
    float latency;
};

class Lv2Reactivation : public ::testing::TestWithParam<ReactivationCase>
{
};

TEST_P(Lv2Reactivation, TheFirstRunAfterActivateTakesThePortsAtOnce)
{
    ASSERT_NE(library().dsp, nullptr);
    const auto [port, value, latency] = GetParam();
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    instance.run(burst(512));
    ASSERT_EQ(instance.latency, 145.0f);

    library().dsp->deactivate(instance.handle);
    library().dsp->activate(instance.handle);
    instance.controls[port - firstParameter] = value;
    std::vector<float> impulse(4096, 0.0f);
    impulse[0] = 0.5f;
    const auto output = instance.run(impulse);
    EXPECT_EQ(instance.latency, latency);

    size_t loudest = 0;
    for (size_t i = 0; i < output.size(); ++i)
        if (std::abs(output[i]) > std::abs(output[loudest]))
            loudest = i;
    EXPECT_EQ((float)loudest, latency);
}

INSTANTIATE_TEST_SUITE_P(SessionValues, Lv2Reactivation,
                         ::testing::Values(ReactivationCase{lookaheadPort, 10.0f, 529.0f},
                                           ReactivationCase{sidechainPort, 1.0f, 96.0f}));

TEST(Lv2Direct, ReactivationLeavesNothingOfTheAudioBefore)
{
    ASSERT_NE(library().dsp, nullptr);
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    std::vector<float> loud(4096);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 7) % 2 == 0 ? 0.9f : -0.9f;
    for (int i = 0; i < 12; ++i)
        instance.run(loud);

    library().dsp->deactivate(instance.handle);
    library().dsp->activate(instance.handle);
    for (int i = 0; i < 12; ++i)
    {
        const auto output = instance.run(std::vector<float>(4096, 0.0f));
        for (size_t k = 0; k < output.size(); ++k)
            ASSERT_EQ(output[k], 0.0f) << "run " << i << ", sample " << k;
    }
}

// Under the host's bypass the meters show what the host hears: the input, unreduced.
TEST(Lv2Direct, TheMetersUnderTheHostsBypassShowTheInput)
{
    ASSERT_NE(library().dsp, nullptr);
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    for (int i = 0; i < 24; ++i)
        instance.run(burst(4096, 4096 * (size_t)i));
    ASSERT_GT(instance.meters[2], 0.5f) << "mid reduction while processing";

    instance.enabled = 0.0f;
    instance.run(burst(4096));
    EXPECT_EQ(instance.meters[1], instance.meters[0]) << "output loudness = input loudness";
    EXPECT_EQ(instance.meters[2], 0.0f);
    EXPECT_EQ(instance.meters[3], 0.0f);
}

// The plug-in's UI in a window of its own, for as long as this lives (nothing when there is no
// X display). What the UI writes to the host is dropped.
struct ShownUi
{
    explicit ShownUi(Instance& instance)
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 300, 0, 0, 0);
        XMapWindow(display, parent);
        XFlush(display);
        const LV2_Feature parentFeature{LV2_UI__parent, (void*)(uintptr_t)parent};
        const LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, instance.handle};
        const LV2_Feature* features[] = {&instance.urids.feature, &parentFeature, &instanceFeature,
                                         nullptr};
        const LV2UI_Write_Function ignore = [](LV2UI_Controller, uint32_t, uint32_t, uint32_t,
                                               const void*) {};
        LV2UI_Widget widget = nullptr;
        handle = library().ui->instantiate(library().ui, QUANDREL_LV2_URI, QUANDREL_LV2_PATH,
                                           ignore, nullptr, &widget, features);
        idle = static_cast<const LV2UI_Idle_Interface*>(
            library().ui->extension_data(LV2_UI__idleInterface));
    }

    ~ShownUi()
    {
        if (handle != nullptr)
            library().ui->cleanup(handle);
        if (display != nullptr)
        {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    void idleFor(int milliseconds)
    {
        for (int i = 0; handle != nullptr && i < milliseconds / 5; ++i)
        {
            idle->idle(handle);
            usleep(5000);
        }
    }

    Display* display = nullptr;
    Window parent = 0;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

// run is real-time safe: with the control ports moving every run, with and without the editor
// open, it takes no lock and allocates nothing. The UI idles between runs, as a host's UI thread
// does, so the editor hears of the moves.
TEST(Lv2Direct, RunTakesNoLockAndAllocatesNothingWhilePortsMove)
{
    ASSERT_NE(library().dsp, nullptr);
    if (!AllocationCounter::isAvailable() || !LockCounter::isAvailable())
        GTEST_SKIP() << "allocations and locks are not counted under a sanitizer";

    for (const bool withEditor : {false, true})
    {
        Instance instance;
        ASSERT_NE(instance.handle, nullptr);
        std::unique_ptr<ShownUi> ui;
        if (withEditor)
        {
            ui = std::make_unique<ShownUi>(instance);
            if (ui->handle == nullptr)
                GTEST_SKIP() << "no X display for the editor";
        }

        const auto signal = burst(256);
        instance.run(signal); // the first run prepares what the first block needs
        std::size_t allocations = 0, locks = 0;
        for (int i = 0; i < 200; ++i)
        {
            const float phase = (float)(i % 20) / 20.0f;
            instance.controls[0] = 100.0f * phase; // "tMOT"
            instance.controls[ratioPort - firstParameter] = 1.0f + 3.0f * phase;
            instance.controls[lookaheadPort - firstParameter] = 10.0f * phase;
            instance.controls[attackPort - firstParameter] = 1.0f + 50.0f * phase;
            instance.controls[sidePort - firstParameter] = i % 2 == 0 ? 0.0f : 1.0f;
            instance.controls[makeupPort - firstParameter] = i % 3 == 0 ? 0.0f : 1.0f;
            {
                const AllocationCounter allocationCounter;
                const LockCounter lockCounter;
                library().dsp->run(instance.handle, (uint32_t)signal.size());
                allocations += allocationCounter.count();
                locks += lockCounter.count();
            }
            if (ui != nullptr)
                ui->idleFor(5);
        }
        EXPECT_EQ(allocations, 0u) << (withEditor ? "with the editor open" : "without an editor");
        EXPECT_EQ(locks, 0u) << (withEditor ? "with the editor open" : "without an editor");
    }
}

TEST(Lv2Direct, TheUiShowsTheEditorAndTalksToTheHost)
{
    ASSERT_NE(library().ui, nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 300, 0, 0, 0);
    XMapWindow(display, parent);
    XFlush(display);

    // No block has run yet: a look-ahead arriving now belongs to the session's start.
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);

    struct Written
    {
        uint32_t port;
        float value;
    };
    std::vector<Written> written;
    const LV2UI_Write_Function write = [](LV2UI_Controller controller, uint32_t port, uint32_t size,
                                          uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof(float))
            static_cast<std::vector<Written>*>(controller)
                ->push_back({port, *static_cast<const float*>(buffer)});
    };

    struct Resized
    {
        int width = 0, height = 0;
    } resized;
    LV2UI_Resize resize{&resized, [](LV2UI_Feature_Handle handle, int width, int height)
                        {
                            auto* size = static_cast<Resized*>(handle);
                            size->width = width;
                            size->height = height;
                            return 0;
                        }};
    const LV2_Feature parentFeature{LV2_UI__parent, (void*)(uintptr_t)parent};
    const LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, instance.handle};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature* features[] = {&instance.urids.feature, &parentFeature, &instanceFeature,
                                     &resizeFeature, nullptr};

    // Without a parent window the UI cannot be made.
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* noParent[] = {&instance.urids.feature, &instanceFeature, nullptr};
    EXPECT_EQ(library().ui->instantiate(library().ui, QUANDREL_LV2_URI, QUANDREL_LV2_PATH, write,
                                        &written, &widget, noParent),
              nullptr);

    auto ui = library().ui->instantiate(library().ui, QUANDREL_LV2_URI, QUANDREL_LV2_PATH, write,
                                        &written, &widget, features);
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(widget, nullptr);

    // An instance has one editor: a second UI on it is refused while the first is open.
    LV2UI_Widget secondWidget = nullptr;
    EXPECT_EQ(library().ui->instantiate(library().ui, QUANDREL_LV2_URI, QUANDREL_LV2_PATH, write,
                                        &written, &secondWidget, features),
              nullptr);
    EXPECT_EQ(secondWidget, nullptr);
    EXPECT_EQ(resized.width, 682);  // 1240 × 0.55
    EXPECT_EQ(resized.height, 192); // 350 × 0.55, as the editor rounds it
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(
        library().ui->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    auto idleFor = [&](int milliseconds)
    {
        for (int i = 0; i < milliseconds / 5; ++i)
        {
            idle->idle(ui);
            usleep(5000);
        }
    };
    idleFor(100);

    // A host changes its port, then tells the UI through port_event: the control moves without
    // being written back. With mid already off, switching side off makes the editor switch mid
    // back on, which the host hears through the write function and puts in its port.
    const float lookahead = 10.0f, off = 0.0f;
    auto hostSets = [&](uint32_t port, float value)
    {
        instance.controls[port - firstParameter] = value;
        library().ui->port_event(ui, port, sizeof(float), 0, &value);
    };
    // The editor shows the host's value: its look-ahead display (at 800, 290, 95 x 44 in the
    // 1240 x 350 design, drawn at 0.55) changes for 10 ms, and is as before once the host sends
    // 2 ms again.
    auto lookaheadPixels = [&]
    {
        XImage* image = XGetImage(display, parent, 440, 159, 52, 24, AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        for (int y = 0; image != nullptr && y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                pixels.push_back(XGetPixel(image, x, y));
        if (image != nullptr)
            XDestroyImage(image);
        return pixels;
    };
    const auto shownAtDefault = lookaheadPixels();
    hostSets(lookaheadPort, lookahead);
    idleFor(100);
    EXPECT_NE(lookaheadPixels(), shownAtDefault);
    hostSets(lookaheadPort, parameterDefaults[lookaheadPort - firstParameter]);
    idleFor(100);
    EXPECT_EQ(lookaheadPixels(), shownAtDefault);
    hostSets(lookaheadPort, lookahead);
    hostSets(midPort, off);
    idleFor(50);
    EXPECT_TRUE(written.empty());
    hostSets(sidePort, off);
    idleFor(200);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back().port, midPort);
    EXPECT_EQ(written.back().value, 1.0f);
    instance.controls[midPort - firstParameter] = written.back().value;

    // The first block takes the session's values as they stand: the look-ahead's latency at once.
    instance.run(burst(512));
    EXPECT_EQ(instance.latency, 480.0f + 49.0f);
    // The host's port carried the mid the editor wrote, so the plug-in still holds it after the
    // run: had the run taken mid off again, the editor would switch it on with a second write.
    idleFor(100);
    EXPECT_EQ(written.size(), 1u);

    // Automation the plug-in reads from its port during run is the host's own: nothing is written
    // back, from the audio thread or later.
    instance.controls[ratioPort - firstParameter] = 3.0f;
    std::thread audioThread([&] { instance.run(burst(512)); });
    audioThread.join();
    idleFor(50);
    EXPECT_EQ(written.size(), 1u);

    // The host sends port events and the UI idles while runs go on in an audio thread.
    std::atomic<bool> running{true};
    std::thread runner(
        [&]
        {
            for (size_t i = 0; running.load(); ++i)
                instance.run(burst(256, 256 * i));
        });
    auto uiHears = [&](uint32_t port, float value)
    { library().ui->port_event(ui, port, sizeof(float), 0, &value); };
    for (int i = 0; i < 40; ++i)
    {
        uiHears(ratioPort, i % 2 == 0 ? 2.0f : 3.0f);
        uiHears(lookaheadPort, i % 2 == 0 ? 5.0f : 10.0f);
        idleFor(10);
    }
    running.store(false);
    runner.join();
    EXPECT_EQ(written.size(), 1u);

    // Closed, the instance's editor can be shown again.
    library().ui->cleanup(ui);
    ui = library().ui->instantiate(library().ui, QUANDREL_LV2_URI, QUANDREL_LV2_PATH, write,
                                   &written, &secondWidget, features);
    ASSERT_NE(ui, nullptr);
    idleFor(50);
    library().ui->cleanup(ui);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
