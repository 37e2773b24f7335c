#pragma once

class OptimizedPaintManager;
class RenderScheduler;

/** Frame statistics and quality levels. So far it only knows whether it is monitoring. Message
    thread only. */
class PerformanceMonitor
{
public:
    PerformanceMonitor (OptimizedPaintManager& paint, RenderScheduler& scheduler) : paintManager (paint), renderScheduler (scheduler) {}

    void startMonitoring() noexcept { monitoring = true; }
    void stopMonitoring() noexcept  { monitoring = false; }
    bool isMonitoring() const noexcept { return monitoring; }

private:
    OptimizedPaintManager& paintManager;
    RenderScheduler& renderScheduler;
    bool monitoring = false;
};
