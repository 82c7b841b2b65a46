#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A bounded, lock-free queue of parameter changes: any number of threads push, one thread (the
// audio thread) pops, in arrival order. Pushing never blocks or allocates; when the queue is
// full the change is dropped and `overflowed` is set, so the consumer can re-read every value.
class ParameterChangeQueue
{
public:
    struct Change
    {
        int parameterIndex = -1;
        float value = 0.0f;
    };

    static constexpr std::size_t capacity = 1024; // a power of two

    ParameterChangeQueue();

    // Any thread. Returns false (and sets the overflow flag) when the queue is full.
    bool push(Change change);

    // The consuming thread only. Returns false when the queue is empty.
    bool pop(Change& change);

    // The consuming thread only: true once after changes were dropped.
    bool takeOverflow();

    // Drops everything queued (consuming thread, or while nothing consumes).
    void clear();

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        Change change;
    };

    static constexpr std::size_t indexMask = capacity - 1;

    std::array<Cell, capacity> cells;
    alignas(64) std::atomic<std::size_t> enqueuePosition{0};
    alignas(64) std::atomic<std::size_t> dequeuePosition{0};
    std::atomic<bool> overflowed{false};
};
