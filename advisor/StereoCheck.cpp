/*
 * Judges the stereo image from the measured correlations, mono-sum loss, mid/side ratio and
 * left/right balance. A single-channel file and a stereo file marked as mono each return early,
 * with at most one finding. Otherwise the known figures are listed first, and each finding below
 * carries them as its evidence. The polarity finding shuts out both the phasey finding and the
 * low-end phase findings, and the two low-end checks raise only one of their cases.
 */
#include "advisor/StereoCheck.h"

#include "advisor/FigureText.h"

#include <algorithm>
#include <cmath>

namespace Tonehaven
{
namespace
{
    // A band that is non-finite, or at or below quietBandDb, is too quiet for its correlation to
    // be read.
    bool bandHasSignal (float bandDb) { return std::isfinite (bandDb) && bandDb > StereoCheck::quietBandDb; }

    juce::String correlationReading (double c)
    {
        // The thresholds are tested from the bottom up: 0.5 reads as healthy stereo, 0.97 as
        // nearly mono and -0.3 as cancelling sides.
        if (c < -0.2) return "negative: the sides cancel";
        if (c < 0.2) return "very wide; parts may vanish in mono";
        if (c < 0.95) return "healthy stereo";
        return "nearly mono";
    }
}

AreaReport StereoCheck::check (const AudioMeasurements& m)
{
    AreaReport report;
    report.area = MixArea::stereo;

    if (m.channels == 1)
    {
        report.figures.push_back ({ "Channels", "1", "a mono file: no stereo image to judge" });
        return report;
    }

    if (m.isMono)
    {
        report.figures.push_back ({ "Left vs right", "identical", "the stereo file holds one mono signal twice" });
        report.findings.push_back ({ "really_mono", MixArea::stereo, 3.0, topicStereo,
                                     "The stereo file is really mono",
                                     report.figures,
                                     "Both channels carry the same signal, so there is no width at all; if the mix was meant to be stereo, a mono bounce or a mono bus on the master flattened it.",
                                     "Check the master bus and the export settings for a mono switch or a width at 0 %; pan the parts (hats, guitars, keys, backing vocals) and give the reverbs stereo returns." });
        return report;
    }

    // Each value is tested with FigureText::known before use; only a missing correlation is
    // reported as missing, while the other unknown figures are simply left out.
    const double corr = m.lrCorrelation, loss = m.monoSumLossDb, balance = m.lrBalanceDb;
    if (FigureText::known (corr))
        report.figures.push_back ({ "Left/right correlation", FigureText::number (corr, 2), correlationReading (corr) });
    else
        report.missing.add ("stereo correlation");
    // A loss of more than 4.5 dB when summed to mono is the same limit the phasey finding uses
    // below.
    if (FigureText::known (loss))
        report.figures.push_back ({ "Mono-sum loss", FigureText::level (loss, "dB"), loss > 4.5 ? "much is lost in mono" : "survives a mono fold-down" });
    if (FigureText::known (m.midSideRatioDb))
        report.figures.push_back ({ "Mid over side", FigureText::level (m.midSideRatioDb, "dB"), "how far the centre outweighs the sides" });
    if (FigureText::known (balance))
        report.figures.push_back ({ "Left/right balance", FigureText::signedDb (balance), std::abs (balance) > 1.5 ? (balance > 0 ? "leans right" : "leans left") : "centred" });

    // The low-end correlation figure is listed when either band can be judged, and it shows both
    // values side by side.
    const bool subJudged = bandHasSignal (m.bandSubDb) && FigureText::known (m.corSub);
    const bool bassJudged = bandHasSignal (m.bandBassDb) && FigureText::known (m.corBass);
    if (subJudged || bassJudged)
        report.figures.push_back ({ "Low-end correlation (sub / bass)",
                                    FigureText::number (m.corSub, 2) + " / " + FigureText::number (m.corBass, 2),
                                    "1.0 is mono; the low end should stay near it" });
    // A low band that cannot be judged counts as 1.0, fully mono, so it can never pull lowCorr
    // under a threshold: a judged sub at -0.4 with an unjudged bass gives -0.4.
    const double lowCorr = std::min (subJudged ? (double) m.corSub : 1.0, bassJudged ? (double) m.corBass : 1.0);

    // Polarity needs a known correlation under -0.2; when it holds, the phasey and low-end phase
    // findings below are not raised, so the same cancellation is reported once.
    const bool polarity = FigureText::known (corr) && corr < -0.2;
    if (polarity)
    {
        report.findings.push_back ({ "polarity", MixArea::stereo, 9.5, topicStereo | topicTechnical | topicLowEnd,
                                     "Polarity problem: left and right cancel each other",
                                     report.figures,
                                     "With a negative correlation, one side is (mostly) the other turned upside down: in mono - phones, club systems, many speakers - the centre of the mix, bass and vocal first, disappears.",
                                     "Flip the polarity of one channel on the mix bus and listen in mono: if the bass and vocal come back, that was it. Then find the cause: a track with one side inverted, a stereo widener, or a mic with its polarity flipped." });
    }
    else if ((FigureText::known (corr) && corr < 0.2) || (FigureText::known (loss) && loss > 4.5))
    {
        // Either a known correlation under 0.2 or a known mono-sum loss over 4.5 dB is enough for
        // the phasey finding.
        report.findings.push_back ({ "phasey", MixArea::stereo, 5.0, topicStereo,
                                     "Very wide, phasey image: parts vanish in mono",
                                     report.figures,
                                     "Much of the mix lives in the difference between the sides, so it thins out or disappears when played in mono.",
                                     "Find the widest sources (stereo wideners, chorus, Haas delays, stereo synth patches) and narrow them, or lower the side level with a mid/side EQ; keep checking the mix in mono as you go." });
    }

    // Anti-phase in the low end needs the lower of the judged sub and bass correlations to be
    // under -0.2. Otherwise the wide-low-end test below may apply, with a looser limit for the
    // bass band (0.3) than for the sub (0.6).
    if (! polarity && lowCorr < -0.2)
    {
        report.findings.push_back ({ "low_end_anti_phase", MixArea::stereo, 9.0, topicStereo | topicLowEnd | topicTechnical,
                                     "The low end is out of phase between left and right",
                                     report.figures,
                                     "Below about 150 Hz, the two sides cancel: in mono and on club systems (which sum the bass) the kick and bass lose most of their weight.",
                                     "Make everything below 120 Hz mono: a mid/side EQ cutting the side below 120 Hz on the bass bus, or a mono-maker there; then find the cause (a stereo bass patch, a widener, one side of a sub layer inverted)." });
    }
    // The bass band reaches up to 250 Hz, where double-tracked guitars and keys are rightly
    // wide; only the sub must be close to mono.
    else if (! polarity && ((subJudged && m.corSub < 0.6f) || (bassJudged && m.corBass < 0.3f)))
    {
        report.findings.push_back ({ "wide_low_end", MixArea::stereo, 4.5, topicStereo | topicLowEnd,
                                     "The low end is spread wide",
                                     report.figures,
                                     "A wide low end sounds unfocused, loses level in mono and makes a vinyl cut or a club system struggle.",
                                     "Keep the sub and bass in the centre: narrow the bass and kick (or cut the side below 120 Hz with a mid/side EQ on the bass bus)." });
    }

    if (FigureText::known (balance) && std::abs (balance) > 1.5)
    {
        // Severity grows by 1 per dB past 1.5 and stops at 6: a balance of -3 dB gives 4.5 and
        // reads as leaning left, since a positive value leans right.
        report.findings.push_back ({ "balance", MixArea::stereo, std::min (6.0, 3.0 + (std::abs (balance) - 1.5)), topicStereo,
                                     juce::String ("The mix leans to the ") + (balance > 0 ? "right" : "left") + " (" + FigureText::signedDb (balance) + ")",
                                     report.figures,
                                     "A lopsided mix pulls the centre (vocal, kick, bass) off to one side, and headphone listeners notice it at once.",
                                     "Check the pan of the big mono parts and of any hard-panned loud track; balance pairs (double-tracked guitars, backing vocals) so both sides carry similar level, rather than turning the master's balance knob." });
    }
    return report;
}
}
