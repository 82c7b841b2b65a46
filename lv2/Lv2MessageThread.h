#pragma once

#include <memory>

// Keeps the library's Linux message thread running while any plug-in instance exists, as the
// library's own plug-in wrappers do: the processor's parameters and the editor rely on it.
class Lv2MessageThread
{
public:
    Lv2MessageThread();
    ~Lv2MessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
