/*
 * Turns measured loudness and true-peak readings into a loudness report: figures that each carry a
 * plain reading, the measurements that could not be judged, and findings with severity, topics,
 * evidence, reason and a suggested move. check pushes the figures first, and the loudness findings
 * then cite report.figures[0] and [1] as evidence, so that order has to hold. The anonymous helper
 * phrases the gain a normalising service would apply at a given target.
 */
#include "advisor/LoudnessCheck.h"

#include "advisor/FigureText.h"

#include <algorithm>
#include <cmath>

namespace Tonehaven
{
namespace
{
    /** "down 4.4 dB" / "up 2.0 dB" / "unchanged" for a master at lufs on a service at target. */
    juce::String normalisation (double lufs, double target)
    {
        // A positive change means the service turns the master up. For example, lufs -9.6 with
        // target -14 gives -4.4, which reads "down 4.4 dB".
        const auto change = target - lufs;
        // Differences under 0.05 would print as 0.0 at one decimal, so they read "unchanged"
        // instead.
        if (std::abs (change) < 0.05)
            return "unchanged";
        return juce::String (change < 0.0 ? "down " : "up ") + juce::String (std::abs (change), 1) + " dB";
    }
}

AreaReport LoudnessCheck::check (const AudioMeasurements& m)
{
    AreaReport report;
    report.area = MixArea::loudness;
    const double lufs = m.integratedLufs;
    // Judged as shown, to one decimal: -0.98 dBTP reads -1.0 and is not called over the ceiling.
    const double truePeak = std::round (FigureText::larger (m.truePeakDbL, m.truePeakDbR) * 10.0) / 10.0;

    if (FigureText::known (lufs))
    {
        juce::String reading;
        // Bands are checked from loudest down; the 0.5 dB margin keeps a master just above
        // streaming level in "around streaming level".
        if (lufs > veryLoudLufs)
            reading = "very loud; every normalising service turns it down";
        else if (lufs > streamingLufs + 0.5)
            reading = "a loud modern master";
        else if (lufs >= quietLufs)
            reading = "around streaming level";
        else
            reading = "quiet for a release";
        report.figures.push_back ({ "Integrated loudness", FigureText::level (lufs, "LUFS"), reading });
        report.figures.push_back ({ "Normalised playback",
                                    "-14 LUFS: " + normalisation (lufs, streamingLufs) + "; -16 LUFS: " + normalisation (lufs, quieterStreamingLufs)
                                        + "; broadcast -23 LUFS: " + normalisation (lufs, broadcastLufs),
                                    "what loudness-normalised playback does to the level" });
    }
    else
    {
        // NaN means the record has no value; any other value that FigureText::known rejects is
        // read as silence or a clip too short to gate.
        report.figures.push_back ({ "Integrated loudness", FigureText::level (lufs, "LUFS"),
                                    std::isnan (lufs) ? "not in the record" : "silent, or too short to gate" });
        report.missing.add ("integrated loudness");
    }

    if (FigureText::known (truePeak))
        report.figures.push_back ({ "True peak (louder side)", FigureText::level (truePeak, "dBTP"),
                                    truePeak > encodingCeilingDbtp ? "over -1 dBTP: lossy encoding may clip"
                                                                   : juce::String (encodingCeilingDbtp - truePeak, 1) + " dB under the -1 dBTP ceiling" });
    else
        report.missing.add ("true peak");

    if (FigureText::known (m.shortTermMaxLufs))
        report.figures.push_back ({ "Loudest 3 s", FigureText::level (m.shortTermMaxLufs, "LUFS"), "short-term maximum" });

    // figures[0] and [1] exist here only because the known-lufs branch above pushed them, and this
    // condition re-checks known.
    if (FigureText::known (lufs) && lufs > veryLoudLufs)
    {
        // Severity starts at 3.5 and rises 0.3 per dB above veryLoudLufs, capped at 5.0. The
        // suggested cut aims 3 dB above streaming level: a master 7 dB over streamingLufs gets
        // "back off by 4 dB".
        report.findings.push_back ({ "very_loud", MixArea::loudness, std::min (5.0, 3.5 + 0.3 * (lufs - veryLoudLufs)), topicLoudness | topicDynamics,
                                     "Very loud master: streaming turns it down " + juce::String (lufs - streamingLufs, 1) + " dB",
                                     { report.figures[0], report.figures[1] },
                                     "Services that normalise play it at the same level as everything else, so the extra loudness buys nothing there, while the limiting it took costs punch and clarity.",
                                     "Unless it is meant for DJ or club use, back the limiter off by " + juce::String (juce::roundToInt (lufs - (streamingLufs + 3.0f))) + " dB or so (around -11 to -14 LUFS) and compare both versions at matched loudness." });
    }

    if (FigureText::known (lufs) && lufs < quietLufs)
    {
        // Below -20 LUFS, severity is 5.0 plus 0.5 per further dB, capped at 8.0; otherwise it is
        // a flat 2.5. For example, -24 LUFS gives 4 + 2 + 1 = 7.0.
        const bool veryQuiet = lufs < -20.0;
        // headroom is NaN when the true peak is unknown, which drops the free-gain clause, as does
        // a peak at or over the ceiling.
        const auto headroom = FigureText::known (truePeak) ? encodingCeilingDbtp - truePeak : NAN;
        juce::String move ("Raise it about " + juce::String (juce::roundToInt (streamingLufs - lufs)) + " dB with a limiter (ceiling -1 dBTP, true-peak detection on)");
        if (std::isfinite (headroom) && headroom > 0.0)
            move << "; the first " + juce::String (headroom, 1) + " dB is free gain, since the peaks are that far under the ceiling";
        move << ". If it is meant for broadcast (-23 LUFS), it is fine as it is.";
        report.findings.push_back ({ "quiet", MixArea::loudness, veryQuiet ? std::min (8.0, 4.0 + 0.5 * (-20.0 - lufs) + 1.0) : 2.5, topicLoudness,
                                     "Quiet master: " + juce::String (streamingLufs - lufs, 1) + " dB under the -14 LUFS streaming level",
                                     { report.figures[0], report.figures[1] },
                                     "Services that do not turn quiet tracks up (and any playlist without normalisation) play it this much softer than its neighbours; broadcast at -23 LUFS is the exception.",
                                     move });
    }

    if (FigureText::known (truePeak) && truePeak > encodingCeilingDbtp)
    {
        // Severity is 4.5 once the rounded peak is above 0 dBTP, else 3.5; the evidence shows the
        // raw per-channel readings, not the rounded value.
        report.findings.push_back ({ "true_peak", MixArea::loudness, truePeak > 0.0 ? 4.5 : 3.5, topicLoudness | topicTechnical,
                                     "Peaks too close to full scale for lossy encoding",
                                     { { "True peak L", FigureText::level (m.truePeakDbL, "dBTP"), "" }, { "True peak R", FigureText::level (m.truePeakDbR, "dBTP"), "" } },
                                     "MP3, AAC and Ogg encoding add peaks of up to a dB or so; above -1 dBTP the encoded file clips and crackles, on every streaming service.",
                                     "Set the final limiter's ceiling to -1 dBTP with true-peak (oversampled) detection; it costs " + juce::String (truePeak - encodingCeilingDbtp, 1) + " dB of peak level and no loudness worth hearing." });
    }
    // A report may carry no findings at all; missing then names what could not be measured.
    return report;
}
}
