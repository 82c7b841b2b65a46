/*
 * Lets many producer threads hand parameter changes to one consumer through a ring of 1024 cells.
 * Each cell's sequence number says whether a producer may fill it at a given position or the
 * consumer may read it.
 */
#include "processor/ParameterChangeQueue.h"

// A bounded multi-producer queue after D. Vyukov's design: each cell carries a sequence number
// that tells producers and the consumer whose turn it is, so no slot is read before it has been
// completely written.

ParameterChangeQueue::ParameterChangeQueue()
{
    // Cell i starts with sequence i, marking it free for the producer that claims position i.
    for (std::size_t i = 0; i < capacity; ++i)
        cells[i].sequence.store(i, std::memory_order_relaxed);
}

bool ParameterChangeQueue::push(Change change)
{
    auto position = enqueuePosition.load(std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position & indexMask];
        const auto sequence = cell.sequence.load(std::memory_order_acquire);
        // A difference of 0 means the cell is free at this position. Below 0 means it still holds
        // the change from one lap earlier that has not been popped, so the queue is full. Above 0
        // means another producer took the position first.
        const auto difference = (std::intptr_t)sequence - (std::intptr_t)position;

        if (difference == 0)
        {
            // On failure, compare_exchange_weak reloads position with the current value, and the
            // loop tries the cell for that position.
            if (enqueuePosition.compare_exchange_weak(position, position + 1,
                                                      std::memory_order_relaxed))
            {
                cell.change = change;
                // The release store publishes the written change before the consumer can see the
                // cell as filled.
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            overflowed.store(true, std::memory_order_release);
            return false;
        }
        else
        {
            position = enqueuePosition.load(std::memory_order_relaxed);
        }
    }
}

bool ParameterChangeQueue::pop(Change& change)
{
    const auto position = dequeuePosition.load(std::memory_order_relaxed);
    auto& cell = cells[position & indexMask];
    const auto sequence = cell.sequence.load(std::memory_order_acquire);

    // A filled cell carries position + 1; any smaller sequence means nothing has arrived there
    // yet.
    if ((std::intptr_t)sequence - (std::intptr_t)(position + 1) < 0)
        return false;

    change = cell.change;
    dequeuePosition.store(position + 1, std::memory_order_relaxed);
    // Hands the cell to the producer one lap ahead. For example, popping position 5 sets sequence
    // 1029, which a push at position 1029 then finds free.
    cell.sequence.store(position + capacity, std::memory_order_release);
    return true;
}

bool ParameterChangeQueue::takeOverflow()
{
    return overflowed.exchange(false, std::memory_order_acq_rel);
}

void ParameterChangeQueue::clear()
{
    Change ignored;
    while (pop(ignored))
    {
    }
    // Also drops an overflow noted before the clear.
    takeOverflow();
}
