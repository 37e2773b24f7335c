#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

/** A generation counter shared between an owner and the work it starts. Incrementing it disowns
    every asynchronous result tagged with an older value; closures hold the shared pointer so the
    counter outlives its owner. */
struct RequestEpoch
{
    std::atomic<std::uint64_t> value { 0 };

    std::uint64_t current() const noexcept        { return value.load (std::memory_order_acquire); }
    std::uint64_t advance() noexcept              { return value.fetch_add (1, std::memory_order_acq_rel) + 1; }
    bool isCurrent (std::uint64_t e) const noexcept { return current() == e; }
};

using SharedRequestEpoch = std::shared_ptr<RequestEpoch>;
using SharedAliveFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedAliveFlag makeAliveFlag()     { return std::make_shared<std::atomic<bool>> (true); }
