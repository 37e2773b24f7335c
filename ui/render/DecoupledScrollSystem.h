#pragma once

class OptimizedPaintManager;

/** A scroll mode that holds repaints back while the wheel turns. So far it only counts how deep
    the mode is nested. Message thread only. */
class DecoupledScrollSystem
{
public:
    explicit DecoupledScrollSystem (OptimizedPaintManager& manager) : paintManager (manager) {}

    void beginScrollMode() noexcept { ++depth; }
    void endScrollMode() noexcept   { if (depth > 0) --depth; }
    bool isInScrollMode() const noexcept { return depth > 0; }

private:
    OptimizedPaintManager& paintManager;
    int depth = 0;
};
