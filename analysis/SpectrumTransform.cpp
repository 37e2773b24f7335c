/*
 * Wraps one forward 8192-point complex FFT behind a pointer to an Engine chosen at build time:
 * FFTW when TONEHAVEN_HAVE_FFTW is set, otherwise juce::dsp::FFT. Callers fill input(), call
 * perform(), then read output(). Each instance owns its buffers, while the FFTW build shares one
 * process-wide plan among all instances.
 */
#include "analysis/SpectrumTransform.h"

#if TONEHAVEN_HAVE_FFTW
 #include <fftw3.h>
#else
 #include <juce_dsp/juce_dsp.h>
 #include <vector>
#endif

namespace Tonehaven
{
#if TONEHAVEN_HAVE_FFTW

namespace
{
    // Owns one FFTW-allocated array of n complex floats and frees it on destruction.
    struct FftwBuffer
    {
        explicit FftwBuffer (int n) : data (fftwf_alloc_complex ((size_t) n)) {}
        ~FftwBuffer() { fftwf_free (data); }
        fftwf_complex* data;
    };

    // FFTW's planner is not thread-safe, its executor is: plan once for the whole process and
    // run that plan on each analysis's own buffers (fftwf_malloc gives them the planned alignment).
    fftwf_plan sharedPlan()
    {
        // A function-local static is initialised once even when several threads arrive together,
        // so the planner runs only once. FFTW_ESTIMATE plans without trial runs, so the temporary
        // buffers only supply the alignment and are freed straight after.
        static const fftwf_plan plan = []
        {
            FftwBuffer in (SpectrumTransform::size), out (SpectrumTransform::size);
            return fftwf_plan_dft_1d (SpectrumTransform::size, in.data, out.data, FFTW_FORWARD, FFTW_ESTIMATE);
        }();
        return plan;
    }
}

struct SpectrumTransform::Engine
{
    fftwf_plan plan = sharedPlan();
    FftwBuffer in { size }, out { size };

    // fftwf_complex is a pair of floats laid out like std::complex<float>, so the buffers can be
    // handed out as that type.
    std::complex<float>* input() noexcept              { return reinterpret_cast<std::complex<float>*> (in.data); }
    const std::complex<float>* output() const noexcept { return reinterpret_cast<const std::complex<float>*> (out.data); }
    void perform() noexcept                            { fftwf_execute_dft (plan, in.data, out.data); }
};

#else

struct SpectrumTransform::Engine
{
    juce::dsp::FFT fft { SpectrumBands::fftOrder };
    std::vector<juce::dsp::Complex<float>> in = std::vector<juce::dsp::Complex<float>> ((size_t) size);
    std::vector<juce::dsp::Complex<float>> out = std::vector<juce::dsp::Complex<float>> ((size_t) size);

    std::complex<float>* input() noexcept              { return in.data(); }
    const std::complex<float>* output() const noexcept { return out.data(); }
    // The false selects JUCE's forward transform rather than the inverse.
    void perform() noexcept                            { fft.perform (in.data(), out.data(), false); }
};

#endif

SpectrumTransform::SpectrumTransform() : engine (std::make_unique<Engine>()) {}
SpectrumTransform::~SpectrumTransform() = default;

std::complex<float>* SpectrumTransform::input() noexcept              { return engine->input(); }
const std::complex<float>* SpectrumTransform::output() const noexcept { return engine->output(); }
void SpectrumTransform::perform() noexcept                            { engine->perform(); }
}
