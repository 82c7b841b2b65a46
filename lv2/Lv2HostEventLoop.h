#pragma once

#include <memory>

// While an editor is open the host drives the library's events from its UI thread: the message
// thread stops, and the host's idle calls dispatch what is pending.
class Lv2HostEventLoop
{
public:
    Lv2HostEventLoop();
    ~Lv2HostEventLoop();

    void processPendingEvents();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
