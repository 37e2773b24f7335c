/*
 * Keeps a bounded window of recent durations, dropping the oldest on each add, and averages them.
 */
#include "ui/render/TimeHistory.h"

#include <numeric>

void TimeHistory::add (double ms)
{
    values.push_back (ms);
    while (values.size() > capacity)
        values.pop_front();
}

double TimeHistory::mean() const
{
    if (values.empty())
        return 0.0;
    return std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
}
