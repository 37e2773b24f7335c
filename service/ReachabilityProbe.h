#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** The Linux side of reachability: whether the service's host resolves and a route to it
    exists. Resolution runs through the C library's asynchronous resolver so that a slow name
    server never holds the caller past its own stop request.

    Threading: called on the watcher's thread. */
namespace ReachabilityProbe
{
    /** Host and port of an origin such as "https://api.example.com" or "http://127.0.0.1:8787". */
    bool splitOrigin (const juce::String& origin, juce::String& host, int& port);

    /** True when host:port resolves and the system has a route to it (no packet is sent).
        Gives up, reporting false, as soon as shouldStop returns true. */
    bool isReachable (const juce::String& host, int port, const std::function<bool()>& shouldStop);
}
