/*
 * Checks the file itself rather than the music. Its format, peak level, DC offset and
 * clipped-sample count are first listed as figures. Then each of three tests (DC offset, clipping,
 * peaks over full scale) may add one finding with its own evidence rows. The tests are
 * independent, so a hot file can raise both clipping and over-full-scale.
 */
#include "advisor/TechnicalCheck.h"

#include "advisor/FigureText.h"

#include <algorithm>
#include <cmath>

namespace Tonehaven
{
AreaReport TechnicalCheck::check (const AudioMeasurements& m)
{
    AreaReport report;
    report.area = MixArea::technical;

    const double peak = FigureText::larger (m.samplePeakDbL, m.samplePeakDbR);
    const double dc = FigureText::larger (std::abs (m.dcOffsetL), std::abs (m.dcOffsetR));
    // A negative count on either side means the count is unknown; clipped is then -1, which the
    // clipping test's clipped > 0 rejects.
    const bool countsKnown = m.clippedSamplesL >= 0 && m.clippedSamplesR >= 0;
    // The right channel's count is added only for a true stereo file, so a stereo file holding one
    // mono signal is not counted twice.
    const int clipped = countsKnown ? m.clippedSamplesL + (m.isMono || m.channels == 1 ? 0 : m.clippedSamplesR) : -1;

    // For example, 44100 Hz at 24 bit in two channels reads "44.1 kHz, 24 bit, 2 channels"; a bit
    // depth of 0 or less is left out.
    if (FigureText::known (m.sampleRate) && m.sampleRate > 0.0)
        report.figures.push_back ({ "Format", juce::String (m.sampleRate / 1000.0, 1) + " kHz, "
                                                  + (m.bitDepth > 0 ? juce::String (m.bitDepth) + " bit, " : juce::String())
                                                  + juce::String (m.channels) + (m.channels == 1 ? " channel" : " channels"),
                                    m.codec });
    report.figures.push_back ({ "Sample peak", FigureText::level (peak, "dBFS"), peak > 0.0 ? "over full scale" : "" });
    if (FigureText::known (dc))
        report.figures.push_back ({ "DC offset (larger side)", FigureText::number (dc, 5), dc >= dcOffset ? "off-centre waveform" : dc >= smallDcOffset ? "a small offset" : "negligible" });
    else
        report.missing.add ("DC offset");
    if (countsKnown)
        report.figures.push_back ({ "Clipped samples", juce::String (clipped), clipped > 0 ? "at or near full scale" : "none" });
    else
        report.missing.add ("clipped samples");

    if (FigureText::known (dc) && dc >= smallDcOffset)
    {
        // Offsets from smallDcOffset up to dcOffset get severity 3; offsets at dcOffset or more
        // get 6.
        report.findings.push_back ({ "dc_offset", MixArea::technical, dc >= dcOffset ? 6.0 : 3.0, topicTechnical | topicLowEnd,
                                     "DC offset: the waveform sits off the centre line",
                                     { { "DC offset L", FigureText::number (m.dcOffsetL, 5), "" }, { "DC offset R", FigureText::number (m.dcOffsetR, 5), "" } },
                                     "A constant offset wastes headroom on one side, makes edits and the start and end of the file click, and pushes compressors and limiters unevenly.",
                                     "Put a DC filter or a 10-20 Hz high-pass on the track or bus it comes from (often a faulty interface input, a synth or a distortion plug-in), then bounce again." });
    }

    if (clipped > 0 && FigureText::known (peak) && peak >= clipLevelDb)
    {
        // Severity steps with the count: 100 or more clipped samples gives 8.5, 10 to 99 gives 7,
        // and fewer gives 5. The peak must also reach clipLevelDb.
        report.findings.push_back ({ "clipping", MixArea::technical, clipped >= 100 ? 8.5 : clipped >= 10 ? 7.0 : 5.0, topicTechnical | topicLoudness | topicHarsh,
                                     juce::String (clipped) + " clipped samples at full scale",
                                     { { "Clipped samples L / R", juce::String (m.clippedSamplesL) + " / " + juce::String (m.clippedSamplesR), "at 0.99 of full scale or more" }, { "Sample peak", FigureText::level (peak, "dBFS"), "" } },
                                     "Samples pinned at full scale are flat-topped waves: they sound as crackle or grit on drums and vocals, and lossy encoding makes them worse.",
                                     "Find where it first clips (master fader, mix-bus plug-ins, the export gain) and pull the level down there; finish with a true-peak limiter whose ceiling is -1 dBTP instead of letting the bounce clip." });
    }

    // Only peaks more than 0.05 dB over full scale raise this finding. The suggested cut is the
    // peak plus 1 dB, so a peak of +0.8 dBFS asks for 1.8 dB and lands at -1 dBFS.
    if (FigureText::known (peak) && peak > 0.05)
    {
        report.findings.push_back ({ "over_full_scale", MixArea::technical, 6.5, topicTechnical | topicLoudness,
                                     "Sample peaks above 0 dBFS",
                                     { { "Sample peak", FigureText::level (peak, "dBFS"), "over full scale" } },
                                     "A floating-point file can hold them, but any fixed-point copy (16 or 24 bit WAV, every streaming encode) clips them.",
                                     "Lower the master by at least " + juce::String (peak + 1.0, 1) + " dB or put a -1 dBTP limiter last, and export again." });
    }
    return report;
}
}
