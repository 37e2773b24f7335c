#pragma once

#include "analysis/SpectrumBands.h"

#include <complex>
#include <memory>

namespace Tonehaven
{
    /** A forward 8192-point complex transform with buffers of its own, unscaled
        (X[k] = sum x[n] e^(-2 pi i k n / N)). Runs on FFTW with SIMD-aligned buffers when the build
        has it, otherwise on JUCE's FFT.

        Threading: one instance per analysis; several instances may run on different threads. */
    class SpectrumTransform
    {
    public:
        static constexpr int size = SpectrumBands::fftSize;

        SpectrumTransform();
        ~SpectrumTransform();

        /** The size input values to fill before perform(). */
        std::complex<float>* input() noexcept;
        /** The size output bins after perform(). */
        const std::complex<float>* output() const noexcept;

        void perform() noexcept;

    private:
        struct Engine;
        std::unique_ptr<Engine> engine;

        SpectrumTransform (const SpectrumTransform&) = delete;
        SpectrumTransform& operator= (const SpectrumTransform&) = delete;
    };
}
