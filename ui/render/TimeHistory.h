#pragma once

#include <cstddef>
#include <deque>

/** The last few durations in milliseconds, oldest dropped first, with their mean. Not
    synchronised: its owner guards it. */
class TimeHistory
{
public:
    explicit TimeHistory (size_t capacityToKeep) : capacity (capacityToKeep) {}

    void add (double ms);
    /** 0 when empty. */
    double mean() const;
    size_t size() const noexcept { return values.size(); }
    bool empty() const noexcept  { return values.empty(); }
    void clear() noexcept        { values.clear(); }

private:
    size_t capacity;
    std::deque<double> values;
};
