/*
 * Compares the time sections of one measured file against each other. check first lists each
 * section's loudness, then runs the band-shift table over the sections with a finite loudness. It
 * then adds one figure per section, carrying any band notes, and last tests for a flat overall
 * spread and for inner sections that fall far below the others. The first figure, loudness by
 * section, is reused as evidence by the loudness findings, so it must stay the first one pushed.
 */
#include "advisor/SectionCheck.h"

#include "advisor/FigureText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tonehaven
{
namespace
{
    juce::String clock (double seconds)
    {
        // Rounds to the nearest whole second before splitting into minutes and seconds: 125.6 s
        // becomes 126, shown as "2:06".
        const auto s = (int) std::floor (seconds + 0.5);
        return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
    }

    juce::String spanOf (const AudioMeasurements::Section& s) { return clock (s.startSec) + "-" + clock (s.endSec); }

    /** A band of each section, and which sections have it. */
    struct BandShift
    {
        const char* what;
        float AudioMeasurements::Section::*member;
        unsigned topics;
        const char* title;
        const char* why;
        const char* move;
    };

    // Each entry names a Section member through a pointer-to-member, so one loop can compare any
    // band across sections; another band is one more row here.
    const BandShift shifts[] = {
        { "bass 60-250 Hz", &AudioMeasurements::Section::bassDb, topicLowEnd | topicSections,
          "The {span} section gets boomier than the rest",
          "The low end grows more than the rest of the mix in this part, so it turns heavy or boomy exactly where the energy should feel controlled.",
          "Automate the bass bus down 1-2 dB in that part, or put a dynamic EQ band around 80-120 Hz on it that only acts when the low end builds up." },
        { "high mids 2-6 kHz", &AudioMeasurements::Section::highMidDb, topicHarsh | topicSections,
          "The {span} section is much brighter than the rest",
          "The upper mids grow in this part (new cymbals, layered synths or a pushed vocal); if it was not meant as a lift, it turns tiring just where it should be exciting.",
          "Find what enters in that part and cut 2-3 dB around 2.5-4 kHz on it, or use a dynamic EQ on the mix bus that reacts only in the loud part." },
    };
}

AreaReport SectionCheck::check (const AudioMeasurements& m)
{
    AreaReport report;
    report.area = MixArea::sections;
    const auto& sections = m.sections;
    if (sections.empty())
        return report;

    std::vector<size_t> heard;   // sections with a finite loudness
    for (size_t i = 0; i < sections.size(); ++i)
        if (FigureText::known (sections[i].lufs))
            heard.push_back (i);

    juce::StringArray levels;
    for (auto& s : sections)
        levels.add (FigureText::known (s.lufs) ? juce::String (s.lufs, 1) : juce::String ("-inf"));
    // With no finite loudness anywhere there is nothing to rank, and the loudest and quietest
    // lookups below need at least one heard section.
    if (heard.empty())
    {
        report.figures.push_back ({ "Loudness by section", levels.joinIntoString (" / ") + " LUFS", "silent throughout" });
        return report;
    }

    const auto loudest = *std::max_element (heard.begin(), heard.end(), [&] (size_t a, size_t b) { return sections[a].lufs < sections[b].lufs; });
    const auto quietest = *std::min_element (heard.begin(), heard.end(), [&] (size_t a, size_t b) { return sections[a].lufs < sections[b].lufs; });
    report.figures.push_back ({ "Loudness by section", levels.joinIntoString (" / ") + " LUFS",
                                "loudest from " + juce::String (juce::roundToInt (sections[loudest].startSec)) + " s to "
                                    + juce::String (juce::roundToInt (sections[loudest].endSec)) + " s" });

    // Which section's band stands out from the mean of the others.
    std::vector<juce::String> notes (sections.size());
    for (auto& shift : shifts)
    {
        for (auto i : heard)
        {
            // The rise is measured against the mean of the other heard sections whose band value
            // is finite; a section with no such neighbours, or with its own band unknown, is
            // skipped.
            const double own = sections[i].*(shift.member);
            double sum = 0.0;
            int n = 0;
            for (auto j : heard)
                if (j != i && FigureText::known (sections[j].*(shift.member)))
                {
                    sum += sections[j].*(shift.member);
                    ++n;
                }
            if (n == 0 || ! FigureText::known (own))
                continue;
            const double rise = own - sum / n;
            if (rise < tonalShiftDb)
                continue;

            notes[i] << (notes[i].isEmpty() ? "" : "; ") << shift.what << " " << FigureText::signedDb (rise) << " vs the other sections";
            // Severity climbs 0.1 per dB past the threshold and is capped at 3.4: a 6.5 dB rise
            // gives 2.5 + 0.1 * 2 = 2.7, and the cap is reached at a 13.5 dB rise.
            report.findings.push_back ({ "section_shift", MixArea::sections, std::min (3.4, 2.5 + 0.1 * (rise - tonalShiftDb)), shift.topics,
                                         juce::String (shift.title).replace ("{span}", spanOf (sections[i])),
                                         { { spanOf (sections[i]) + " " + shift.what, FigureText::level (own, "dB"), "relative to that section" }, { "Other sections, mean", FigureText::level (sum / n, "dB"), "" } },
                                         shift.why,
                                         shift.move });
        }
    }

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& s = sections[i];
        juce::String reading;
        if (! FigureText::known (s.lufs))
            reading = "silent";
        else if (i == loudest)
            reading = "the loudest section";
        else
            reading = juce::String (sections[loudest].lufs - s.lufs, 1) + " LU under the loudest";
        // Band notes gathered in the loop above are appended to that section's own figure.
        if (notes[i].isNotEmpty())
            reading << "; " << notes[i];
        report.figures.push_back ({ "Section " + spanOf (s), FigureText::level (s.lufs, "LUFS"), reading });
    }

    const double spread = sections[loudest].lufs - sections[quietest].lufs;
    // Fewer than three heard sections are never judged flat; sections at -10, -9.5 and -9 LUFS
    // spread 1 LU, under 1.5, and so are reported.
    if (heard.size() >= 3 && spread < flatSpreadLu)
    {
        report.findings.push_back ({ "sections_flat", MixArea::sections, 2.5, topicSections | topicDynamics,
                                     "Every section sits at the same level: the chorus or drop does not lift",
                                     { report.figures[0] },
                                     "When the big moment is no louder than the verse, the ear has nothing to land on; the contrast has to come from the arrangement or from leaving the verse some room.",
                                     "Pull the verses down 1-3 dB (or thin their arrangement) rather than pushing the chorus into the limiter; add a part, a wider reverb or a double in the chorus so it grows by more than level." });
    }

    // The first and last sections are skipped, so a quiet intro or outro never counts as falling
    // away.
    for (size_t k = 1; k + 1 < sections.size(); ++k)
    {
        if (! FigureText::known (sections[k].lufs))
            continue;
        std::vector<double> others;
        for (auto j : heard)
            if (j != k)
                others.push_back (sections[j].lufs);
        if (others.empty())
            continue;
        std::sort (others.begin(), others.end());
        // The median takes the upper of the two middle values when the count is even, so one very
        // loud section does not decide the result. For example, other sections at -10, -9 and -8
        // give -9, and a section at -18 then sits 9 LU under and is reported.
        const double median = others[others.size() / 2];
        if (median - sections[k].lufs < fallsAwayLu)
            continue;
        report.findings.push_back ({ "section_falls_away", MixArea::sections, 3.5, topicSections | topicDynamics | topicLoudness,
                                     "The " + spanOf (sections[k]) + " section falls far below the rest",
                                     { report.figures[0] },
                                     "A break this much quieter than its surroundings gets lost in the car or on a phone, and the listener reaches for the volume.",
                                     "If it is a breakdown, keep it but bring it up 2-4 dB, or automate the master's input so the break sits closer to the rest." });
    }
    return report;
}
}
