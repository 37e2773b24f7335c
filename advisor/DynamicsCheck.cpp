/*
 * Builds the dynamics part of a mix report from the measurements. It adds figure rows for the
 * peak-to-loudness ratio, the mean short-term crest and the loudness range, each with a worded
 * reading. It then adds an over-compression finding or a large-swings finding when the figures
 * cross their limits. The material kind only moves the loudness-range limit.
 */
#include "advisor/DynamicsCheck.h"

#include "advisor/FigureText.h"

#include <algorithm>

namespace Tonehaven
{
AreaReport DynamicsCheck::check (const AudioMeasurements& m, TonalProfile::Kind material)
{
    AreaReport report;
    report.area = MixArea::dynamics;
    // PLR is 0 when there was no loudness to subtract from the peak: not a figure to judge.
    const bool plrKnown = FigureText::known (m.plrDb) && FigureText::known (m.integratedLufs);
    const double plr = m.plrDb;

    // Readings follow the two class limits. For example, a PLR of 8.2 dB is at least 7.5 but under
    // 9.0, so it reads "dense, typical of loud modern masters".
    if (plrKnown)
        report.figures.push_back ({ "Peak-to-loudness ratio (PLR)", FigureText::level (plr, "dB"),
                                    plr < squashedPlrDb ? "squashed: transients flattened"
                                    : plr < healthyPlrDb ? "dense, typical of loud modern masters"
                                                         : "healthy: peaks stand out from the body" });
    else
        report.missing.add ("peak-to-loudness ratio");

    // The crest row is added only when the value is finite and positive. An absent crest is not
    // reported as missing, unlike the PLR.
    if (FigureText::known (m.avgShortTermCrestDb) && m.avgShortTermCrestDb > 0.0f)
        report.figures.push_back ({ "Short-term crest (mean per 100 ms)", FigureText::level (m.avgShortTermCrestDb, "dB"),
                                    m.avgShortTermCrestDb < 6.0f ? "little transient detail" : "transients intact" });

    const double lra = m.loudnessRangeLu;
    const bool lraKnown = FigureText::known (lra) && FigureText::known (m.shortTermMaxLufs);
    // Acoustic material is allowed 20 LU of range before it counts as large swings; every other
    // kind is allowed 15 LU.
    const double lraHigh = material == TonalProfile::Kind::acoustic ? 20.0 : 15.0;
    if (lraKnown)
        report.figures.push_back ({ "Loudness range (LRA)", FigureText::level (lra, "LU"),
                                    lra < 3.0 ? "very even level throughout" : lra > lraHigh ? "large swings between parts" : "usual movement for the material" });

    // Both findings copy report.figures as it stands at this point, so each carries whichever of
    // the PLR, crest and LRA rows were added above as its evidence.
    if (plrKnown && plr < squashedPlrDb)
    {
        // Severity rises by 0.75 per dB of PLR below 7.5 and is capped at 8. For example, PLR 5.5
        // gives 5 + 0.75 × 2 = 6.5, and any PLR of 3.5 or less gives 8.
        report.findings.push_back ({ "over_compressed", MixArea::dynamics, std::min (8.0, 5.0 + 0.75 * (squashedPlrDb - plr)), topicDynamics | topicLoudness,
                                     "Over-compressed: the peaks are flattened (PLR " + juce::String (plr, 1) + " dB)",
                                     report.figures,
                                     "With the peaks this close to the average level, the kick and snare lose their attack and the mix sounds loud but small and tiring; after streaming normalisation it is not even louder, just flatter.",
                                     "Back the limiter off until it takes no more than 2-3 dB at the loudest moments (aim for a PLR of 9 dB or more); if the bus compressor works hard as well, slow its attack to 20-30 ms so the transients pass, and get density from parallel compression on the drums instead." });
    }

    // A short excerpt cannot show section-to-section swings, so the wide-range finding needs at
    // least 60 s of known duration and always carries severity 2.5.
    const bool longEnough = FigureText::known (m.durationSec) && m.durationSec >= 60.0;
    if (lraKnown && longEnough && lra > lraHigh)
    {
        report.findings.push_back ({ "wide_range", MixArea::dynamics, 2.5, topicDynamics | topicSections,
                                     "Large swings between quiet and loud parts (LRA " + juce::String (lra, 1) + " LU)",
                                     report.figures,
                                     "On phones, in cars and in noisy places the quiet parts disappear or the loud ones jump out.",
                                     "Ride the quiet sections up with volume automation, or a slow compressor (ratio 1.5-2:1, long release) on the mix bus; keep the contrast you want, just less of it." });
    }
    return report;
}
}
