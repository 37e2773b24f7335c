/*
 * Runs one measurement record and one question through every area check and ranks what they find.
 * advise first refuses a record that cannot be judged and gives a plain-words problem instead. It
 * then runs the stereo check first, because its findings decide which tonal bands are hidden from
 * the tonal check, and chooses the tonal profile from that masked copy. The six area reports are
 * gathered in MixArea order, each finding gets its severity label, and the findings are sorted by
 * score and then regrouped by the question's topics. answer and compactFindings both go through
 * advise; the first hands the result to AdviceWriter and the second formats one line per finding.
 */
#include "advisor/MixAdvisor.h"

#include "advisor/AdviceWriter.h"
#include "advisor/DynamicsCheck.h"
#include "advisor/FigureText.h"
#include "advisor/LoudnessCheck.h"
#include "advisor/MeasurementReader.h"
#include "advisor/SectionCheck.h"
#include "advisor/StereoCheck.h"
#include "advisor/TechnicalCheck.h"
#include "advisor/TonalBalanceCheck.h"

#include <algorithm>

namespace Tonehaven
{
namespace
{
    /** True when the record holds at least one figure an area can judge. */
    bool hasFigures (const AudioMeasurements& m)
    {
        // Samples a few key figures, only the left channel of each per-channel pair, plus the fine
        // bands and the sections. The first non-NaN one is enough, and an infinity counts.
        for (auto v : { m.integratedLufs, m.truePeakDbL, m.samplePeakDbL, m.plrDb, m.lrCorrelation, m.dcOffsetL })
            if (! std::isnan (v))
                return true;
        for (auto v : m.fineBandDb)
            if (! std::isnan (v))
                return true;
        return ! m.sections.empty();
    }
}

MixFinding::Severity MixAdvisor::severityOf (double score)
{
    // Thresholds are inclusive: 8.0 is critical, 5.5 is serious but 5.49 is moderate, 3.5 is
    // moderate, and anything lower, including negative scores, is minor.
    if (score >= 8.0) return MixFinding::Severity::critical;
    if (score >= 5.5) return MixFinding::Severity::serious;
    if (score >= 3.5) return MixFinding::Severity::moderate;
    return MixFinding::Severity::minor;
}

juce::String MixAdvisor::nameOf (MixFinding::Severity severity)
{
    switch (severity)
    {
        case MixFinding::Severity::critical: return "critical";
        case MixFinding::Severity::serious:  return "serious";
        case MixFinding::Severity::moderate: return "moderate";
        // minor falls through to the shared return below, which also covers a value outside the
        // enum.
        case MixFinding::Severity::minor:    break;
    }
    return "minor";
}

juce::String MixAdvisor::nameOf (MixArea area)
{
    switch (area)
    {
        case MixArea::tonal:     return "Tonal balance";
        case MixArea::loudness:  return "Loudness";
        case MixArea::dynamics:  return "Dynamics";
        case MixArea::stereo:    return "Stereo";
        case MixArea::technical: return "Technical";
        case MixArea::sections:  return "Sections";
    }
    return {};
}

MixAdvice MixAdvisor::advise (const AudioMeasurements& m, const juce::String& question)
{
    MixAdvice advice;
    advice.topics = QuestionTopics::detect (question);

    // The reader's own "nothing arrived" and "no figures" errors are shown as they are, not
    // wrapped in the "did not succeed" sentence used below.
    if (m.error == MeasurementReader::nothingArrived || m.error == MeasurementReader::noFigures)
    {
        advice.problem = m.error;
        return advice;
    }
    if (! m.valid)
    {
        advice.problem = m.error.isNotEmpty() ? "the analysis of the file did not succeed (" + m.error + ")"
                                              : juce::String ("the analysis of the file did not succeed");
        return advice;
    }
    if (! hasFigures (m))
    {
        advice.problem = MeasurementReader::noFigures;
        return advice;
    }

    advice.judged = true;

    // The spectrum is measured on the mid signal (left plus right). Where the sides cancel, it
    // shows what is left after the cancellation, not the mix: those bands are not judged.
    auto stereo = StereoCheck::check (m);
    // Only the tonal check and the profile choice see this masked copy; every other check gets the
    // full record.
    auto tonalRecord = m;
    juce::String tonalNote;
    auto found = [&stereo] (const char* id)
    {
        return std::any_of (stereo.findings.begin(), stereo.findings.end(), [id] (const MixFinding& f) { return f.id == id; });
    };
    if (found ("polarity"))
    {
        // With a polarity finding, every fine band and the presence resonance are hidden. With a
        // low-end anti-phase finding, only the first three fine bands are.
        tonalRecord.fineBandDb.fill (NAN);
        tonalRecord.presenceResonanceDb = NAN;
        tonalNote = "not judged: the two sides cancel in the mid signal the spectrum is measured on; fix the polarity first";
    }
    else if (found ("low_end_anti_phase"))
    {
        for (size_t i = 0; i < 3; ++i)
            tonalRecord.fineBandDb[i] = NAN;
        tonalNote = "below 160 Hz not judged: the out-of-phase low end cancels in the mid signal the spectrum is measured on";
    }

    advice.profile = &TonalProfile::choose (question, tonalRecord, advice.profileReason);
    auto tonal = TonalBalanceCheck::check (tonalRecord, *advice.profile);
    if (tonalNote.isNotEmpty())
    {
        // Masked bands would otherwise be listed as missing from the record, so that list is
        // replaced by the note that explains why they were not judged.
        tonal.missing.clear();
        tonal.note = tonalNote;
    }
    // Order matches MixArea (tonal, loudness, dynamics, stereo, technical, sections). The dynamics
    // check also gets the chosen profile's kind.
    advice.areas = { tonal, LoudnessCheck::check (m), DynamicsCheck::check (m, advice.profile->kind), stereo,
                     TechnicalCheck::check (m), SectionCheck::check (m) };

    for (auto& area : advice.areas)
        for (auto& f : area.findings)
        {
            // f is a reference, so each severity is written into the area reports as well as into
            // the copy pushed onto ranked.
            f.severity = severityOf (f.score);
            advice.ranked.push_back (f);
        }
    // stable_sort keeps findings with equal scores in area order.
    std::stable_sort (advice.ranked.begin(), advice.ranked.end(), [] (const MixFinding& a, const MixFinding& b) { return a.score > b.score; });

    // What the question names first, then what else it names, then the rest: each by severity.
    const auto primary = advice.topics.primary, others = advice.topics.all & ~primary;
    for (auto& f : advice.ranked)
        if ((f.topics & primary) != 0)
            advice.answerOrder.push_back (f);
    for (auto& f : advice.ranked)
        if ((f.topics & primary) == 0 && (f.topics & others) != 0)
            advice.answerOrder.push_back (f);
    for (auto& f : advice.ranked)
        if ((f.topics & advice.topics.all) == 0)
            advice.answerOrder.push_back (f);
    return advice;
}

juce::String MixAdvisor::answer (const AudioMeasurements& record, const juce::String& question)
{
    return AdviceWriter::write (advise (record, question), question);
}

juce::String MixAdvisor::compactFindings (const AudioMeasurements& record)
{
    // Advised with an empty question, so no topic reorders the findings; the list below follows
    // ranked.
    const auto advice = advise (record, {});
    if (! advice.judged)
        return "ADVISOR FINDINGS: none; " + advice.problem + ", so there are no figures to judge.\n";

    juce::String text ("ADVISOR FINDINGS (local measurement rules, most severe first; tonal curve: ");
    text << advice.profile->name << "):\n";
    if (advice.ranked.empty())
        return text + "none; every area is within its targets.\n";

    int n = 0;
    for (auto& f : advice.ranked)
    {
        juce::StringArray figures;
        // Each evidence row becomes "measure value (reading)", without the parentheses when the
        // reading is empty, and the rows are joined with "; ".
        for (auto& row : f.evidence)
            figures.add (row.measure + " " + row.value + (row.reading.isNotEmpty() ? " (" + row.reading + ")" : juce::String()));
        text << ++n << ". [" << nameOf (f.severity) << "] " << nameOf (f.area).toLowerCase() << ": " << f.title
             << " | " << figures.joinIntoString ("; ") << " | move: " << f.move << "\n";
    }
    return text;
}
}
