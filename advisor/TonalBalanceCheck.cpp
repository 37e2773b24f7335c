/*
 * Compares the mix's fine-band spectrum against a tonal profile and turns the result into one
 * figure and at most one finding per spectral region. check asks the profile for each band's
 * deviation from its curve. For each region in the table it measures how far the bands overshoot
 * or undershoot their allowed range, then fills the region's advice templates with a centre
 * frequency and an amount. A narrow presence resonance and the sibilance level are added after the
 * regions; if the profile gives no finite offset, nothing is judged.
 */
#include "advisor/TonalBalanceCheck.h"

#include "advisor/FigureText.h"

#include <cmath>
#include <vector>

namespace Tonehaven
{
namespace
{
    /** What one stretch of the spectrum is called, and what to say and do when it is too strong
        or too weak. In the moves, {hz} is where the fault centres and {db} how much to move. */
    struct Region
    {
        const char* id;
        const char* name;
        size_t first, last;           // fine band indices, inclusive
        unsigned topics;
        const char* excessTitle;
        const char* excessWhy;
        const char* excessMove;
        unsigned deficitTopics;
        const char* deficitTitle;
        const char* deficitWhy;
        const char* deficitMove;
    };

    // Regions are walked in this order, so their figures and findings run from sub to top; each
    // title and move may hold {hz} and {db}, which fill replaces.
    const Region regions[] = {
        { "sub", "Sub 20-40 Hz", 0, 0, topicLowEnd,
          "Too much sub-bass below 40 Hz",
          "Energy this low is felt more than heard: it eats headroom, makes the limiter pump, and most speakers and earbuds cannot play it.",
          "High-pass everything that does not need the sub (all but kick and bass) at 30-40 Hz; on the bass bus, shelve below 40 Hz down about {db} dB.",
          topicLowEnd, "Hardly any sub-bass below 40 Hz",
          "On a big system the mix will lack weight under the kick and bass.",
          "If the genre wants it, add a sub layer to the kick or bass, or boost 2-3 dB around {hz} on the bass with a wide bell; check on headphones, not laptop speakers." },
        { "low_end", "Low end 40-160 Hz", 1, 2, topicLowEnd,
          "Boomy low end around {hz}",
          "Too much energy here masks the kick and bass against each other, clouds everything above it and forces the master quieter for the same peak level.",
          "Cut about {db} dB around {hz}, Q about 1, on the bass bus; check whether the kick or the bass owns that range and cut the other one there, or duck the bass with a sidechain from the kick.",
          topicLowEnd, "Thin low end (40-160 Hz)",
          "Without weight here the mix sounds small and light on anything but laptop speakers.",
          "Boost about {db} dB around {hz} on the bass (a wide bell or a low shelf), or bring the kick and bass faders up together; compare with a reference track in the same genre." },
        { "low_mids", "Low mids 160-640 Hz", 3, 4, topicMud | topicLowEnd,
          "Muddy low mids around {hz}",
          "Build-up here is what makes a mix sound muddy or boxy: every track has some of it, and together it blurs the vocal and the bass.",
          "Cut {db} dB around {hz} with a moderate Q (1.5-2) on the tracks that pile up there (guitars, pads, keys, the vocal's bus) rather than on the master; a high-pass on tracks that need no lows clears it too.",
          topicMud, "Hollow low mids (160-640 Hz)",
          "With too little here, instruments lose their body and the mix sounds thin and scooped.",
          "Give the guitars, keys or vocal 2-3 dB of body around {hz} with a wide bell, or back off the cuts already made there." },
        { "mids", "Mids 640 Hz-1.3 kHz", 5, 5, topicVocal | topicHarsh,
          "Honky, nasal midrange around {hz}",
          "Too much around 1 kHz sounds nasal or like a telephone and tires the ear.",
          "Cut {db} dB around {hz}, Q about 2, on the loudest midrange source (vocal, guitars, snare); sweep to find the spot that honks most.",
          topicVocal, "Scooped mids (640 Hz-1.3 kHz)",
          "Scooped mids sound impressive for a minute, then the vocal and the instruments lose their body and presence.",
          "Undo part of the scoop: bring 2-3 dB back around {hz} on the bus where the cut was made." },
        { "presence", "Presence 1.3-6 kHz", 6, 8, topicHarsh | topicVocal,
          "Harsh upper mids around {hz}",
          "The ear is most sensitive here: an excess sounds harsh, shrill and fatiguing, worst on phones, earbuds and at high volume.",
          "Cut {db} dB around {hz} with a moderate Q (about 2) on the brightest source (vocal, guitars, cymbals, synth lead); a dynamic EQ band that only acts when it rings keeps the presence the rest of the time.",
          topicHarsh | topicDull | topicVocal, "Recessed presence (1.3-6 kHz)",
          "With too little presence, the vocal and the attack of the instruments get lost and the mix sounds distant.",
          "Lift 2-3 dB around {hz} on the vocal or the lead instrument with a wide bell, or cut the low mids that mask it." },
        { "top", "Top 6-15 kHz", 9, 10, topicHarsh,
          "Bright, fizzy top end around {hz}",
          "Too much top sounds brittle and hissy, exaggerates sibilance and cymbals, and gets worse after lossy encoding.",
          "Shelve the top down {db} dB from about {hz} on the mix bus, or tame the cymbals and de-ess the vocal at the source.",
          topicDull, "Dull, dark top end above 6 kHz",
          "Without energy above 6 kHz, the mix sounds muffled and distant next to other releases, as if through a blanket; the detail of cymbals, breaths and consonants is gone.",
          "If a low-pass filter or a dark-sounding plug-in on the bus cuts the top, remove it; otherwise add a high shelf of {db} dB from about 8 kHz on the mix bus, or brighten the hats, cymbals and vocal at the source." },
    };

    // A whole number of kHz is shown without decimals and anything else with one: 1000 gives "1",
    // 1300 gives "1.3".
    juce::String khz (double f) { return juce::String (f / 1000.0, std::fmod (f, 1000.0) == 0.0 ? 0 : 1); }

    /** "40-80 Hz", "640 Hz-1.3 kHz", "2.6-4 kHz". */
    juce::String bandLabel (size_t i)
    {
        // There are three forms, depending on whether the lower edge, only the upper edge, or
        // neither edge reaches 1 kHz; Hz values are truncated to whole numbers.
        const auto lo = kFineBands[i].lowerHz, hi = kFineBands[i].upperHz;
        if (lo >= 1000.0)
            return khz (lo) + "-" + khz (hi) + " kHz";
        if (hi >= 1000.0)
            return juce::String ((int) lo) + " Hz-" + khz (hi) + " kHz";
        return juce::String ((int) lo) + "-" + juce::String ((int) hi) + " Hz";
    }

    juce::String allowed (const TonalProfile::Target& t)
    {
        return "curve allows -" + juce::String (t.below, 1) + " to +" + juce::String (t.above, 1) + " dB";
    }

    /** Where a fault centres, as an engineer would set an EQ to it: "95 Hz", "3.5 kHz". */
    juce::String hzText (double hz)
    {
        // From 1 kHz up the value is rounded to 100 Hz (3460 gives "3.5 kHz"); below that it is
        // rounded to the nearest 5 Hz (97 gives "95 Hz").
        if (hz >= 1000.0)
            return juce::String (std::round (hz / 100.0) / 10.0, 1) + " kHz";
        return juce::String (juce::roundToInt (hz / 5.0) * 5) + " Hz";
    }

    juce::String fill (juce::String text, double hz, double db)
    {
        // The amount is rounded and held within 2 to 8 dB: 9.4 becomes "8" and 1.2 becomes "2".
        return text.replace ("{hz}", hzText (hz)).replace ("{db}", juce::String (juce::jlimit (2, 8, juce::roundToInt (db))));
    }

    // The geometric mean of the band edges gives its centre on a log scale: a 40-80 Hz band
    // centres at about 56.6 Hz.
    double bandCentre (size_t i) { return std::sqrt (kFineBands[i].lowerHz * kFineBands[i].upperHz); }
}

AreaReport TonalBalanceCheck::check (const AudioMeasurements& m, const TonalProfile& profile)
{
    AreaReport report;
    report.area = MixArea::tonal;
    const auto dev = profile.deviations (m);
    // A non-finite offset stops the check before any region is read, and the deviations are then
    // unused.
    if (! std::isfinite (profile.offset (m)))
    {
        report.missing.add ("fine tonal bands");
        return report;
    }

    for (auto& region : regions)
    {
        // The band that strays furthest past its tolerance, each way.
        double worstOver = 0.0, worstUnder = 0.0, overHz = 0.0, underHz = 0.0, overWeight = 0.0;
        double largest = NAN, highest = -INFINITY, lowest = INFINITY;
        std::vector<EvidenceRow> rows;
        for (size_t i = region.first; i <= region.last; ++i)
        {
            if (! std::isfinite (dev[i]))
                continue;
            const auto& t = profile.targets[i];
            // over is how far a band sits past its upper tolerance, and under how far past its
            // lower one. With a tolerance of +3/-2 dB, a deviation of +5 gives over 2 and one of
            // -4 gives under 2; inside the range both are zero or negative.
            const double over = dev[i] - t.above, under = -t.below - dev[i];
            if (over > 0.0)
            {
                // two neighbouring bands over the line: the fault sits between them
                overHz += bandCentre (i) * over;
                overWeight += over;
                worstOver = std::max (worstOver, over);
            }
            // The deficit frequency is the centre of the single band that falls furthest under,
            // not a weighted mean.
            if (under > worstUnder)
            {
                worstUnder = under;
                underHz = bandCentre (i);
            }
            // largest keeps the signed deviation with the biggest magnitude, which the figure
            // shows when no band is out of range.
            if (! std::isfinite (largest) || std::abs (dev[i]) > std::abs (largest))
                largest = dev[i];
            if (over > 0.0)
                highest = std::max (highest, dev[i]);
            if (under > 0.0)
                lowest = std::min (lowest, dev[i]);
            rows.push_back ({ bandLabel (i), FigureText::signedDb (dev[i]) + " vs curve", allowed (t) });
        }
        // A region whose bands are all non-finite has no rows, and it is reported missing with no
        // figure or finding.
        if (rows.empty())
        {
            report.missing.add (region.name);
            continue;
        }

        const auto verdict = worstOver > 0.0 ? juce::String ("above the curve")
                           : worstUnder > 0.0 ? juce::String ("below the curve")
                                              : juce::String ("within the curve");
        // The figure shows the highest overshooting deviation, else the lowest undershooting one,
        // else the largest. A region with both an excess and a deficit is shown and judged as an
        // excess.
        report.figures.push_back ({ juce::String (region.name), FigureText::signedDb (worstOver > 0.0 ? highest : worstUnder > 0.0 ? lowest : largest),
                                    verdict });

        if (worstOver > 0.0)
        {
            // The centre is the overshoot-weighted mean of the band centres: bands centred at 56.6
            // Hz over by 1 dB and 113 Hz over by 3 dB give (56.6 + 339) / 4 ≈ 99 Hz, shown as "100
            // Hz".
            const double hz = overHz / overWeight;
            // Severity is 3 plus the worst overshoot, capped at 8, and the move asks for that
            // overshoot plus 2 dB. For example, 1.3 dB over gives severity 4.3 and a 3 dB cut.
            report.findings.push_back ({ juce::String (region.id) + "_excess", MixArea::tonal, std::min (8.0, 3.0 + worstOver), region.topics,
                                         fill (region.excessTitle, hz, 0.0),
                                         rows,
                                         region.excessWhy,
                                         fill (region.excessMove, hz, worstOver + 2.0) });
        }
        else if (worstUnder > 0.0)
        {
            // Deficits weigh half as much per dB as excesses, from 2.5 up to 8. The boost asked
            // for is the shortfall plus 2 dB but no more than 6, so 2 dB under gives severity 3.5
            // and a 4 dB boost.
            report.findings.push_back ({ juce::String (region.id) + "_deficit", MixArea::tonal, std::min (8.0, 2.5 + 0.5 * worstUnder), region.deficitTopics,
                                         region.deficitTitle,
                                         rows,
                                         region.deficitWhy,
                                         fill (region.deficitMove, underHz, std::min (worstUnder + 2.0, 6.0)) });
        }
    }

    // ringingResonanceDb is the line from which a resonance counts as ringing; severity adds 0.3
    // per dB above it and is capped at 6.
    if (std::isfinite (m.presenceResonanceDb) && m.presenceResonanceDb >= ringingResonanceDb)
    {
        report.findings.push_back ({ "presence_resonance", MixArea::tonal, std::min (6.0, 2.5 + 0.3 * (m.presenceResonanceDb - ringingResonanceDb)), topicHarsh | topicVocal,
                                     "A narrow resonance rings between 1.5 and 5 kHz",
                                     { { "Presence resonance peak", FigureText::signedDb (m.presenceResonanceDb), "above its neighbourhood; from " + juce::String (ringingResonanceDb, 0) + " dB it rings" }, { "Presence 2-5 kHz", FigureText::level (m.harshnessDb, "dB"), "relative to the whole mix" } },
                                     "One narrow peak is heard as a whistle or edge that follows a note or a voice, even when the broad balance is right.",
                                     "Sweep a narrow bell (Q 6-10) boosted 6 dB between 1.5 and 5 kHz to find the ring, then cut it 3-5 dB on the track it comes from; a dynamic EQ keeps the cut to the moments it rings." });
    }
    // These two figures are always listed, whether or not the resonance finding was raised.
    report.figures.push_back ({ "Presence resonance peak", FigureText::signedDb (m.presenceResonanceDb), "narrowest peak 1.5-5 kHz over its neighbourhood" });
    report.figures.push_back ({ "Sibilance 5-9 kHz", FigureText::level (m.sibilanceDb, "dB"), "relative to the whole mix" });
    return report;
}
}
