/*
 * Turns a MixAdvice into the markdown answer shown to the user. write either hands off to
 * unjudged, when the advice has no judgement, or builds the answer in order: the verdict, the
 * tonal-curve note, the question section, the numbered findings, the area-by-area summary and the
 * full figures table. Findings are numbered by their position in answerOrder, counting from 1.
 * questionSection and areaSummary compute the same numbers from the same vector, so the references
 * they print point at the right headings. figureSpeaksTo decides which measured rows belong to a
 * question topic when no finding covers it.
 */
#include "advisor/AdviceWriter.h"

#include "advisor/KnowledgeBase.h"
#include "advisor/MixAdvisor.h"

namespace Tonehaven
{
namespace
{
    // Both write and unjudged start with this heading, so every answer opens the same way.
    const char* const heading = "## Mix report (local)\n\n";

    juce::String tableRow (const EvidenceRow& row)
    {
        // A '|' or a line break inside a cell would split the markdown row, so pipes become '/'
        // and newlines become spaces before the cell is placed.
        auto cell = [] (const juce::String& s) { return s.replace ("|", "/").replace ("\n", " "); };
        return "| " + cell (row.measure) + " | " + cell (row.value) + " | " + cell (row.reading) + " |\n";
    }

    const char* const tableHead = "| Measure | Value | Reading |\n|---|---|---|\n";

    /** Which areas' figures speak to a topic, and for the tonal area which rows. */
    bool figureSpeaksTo (unsigned topic, MixArea area, const juce::String& measure)
    {
        // True only for rows of the tonal area whose measure begins with one of the prefixes.
        // Because the match is by prefix, "Presence 1.3" picks just the rows whose names start
        // with that text, not every presence row.
        auto tonal = [&] (std::initializer_list<const char*> prefixes)
        {
            if (area != MixArea::tonal)
                return false;
            for (auto* p : prefixes)
                if (measure.startsWith (p))
                    return true;
            return false;
        };
        switch (topic)
        {
            // Low end also takes stereo rows starting "Low-end", so width in the bass counts as a
            // low-end figure.
            case topicLowEnd:    return tonal ({ "Sub", "Low end" }) || (area == MixArea::stereo && measure.startsWith ("Low-end"));
            case topicMud:       return tonal ({ "Low mids" });
            case topicHarsh:     return tonal ({ "Presence", "Top" });
            case topicDull:      return tonal ({ "Top", "Presence 1.3" });
            case topicVocal:     return tonal ({ "Low mids", "Mids", "Presence", "Sibilance" });
            case topicLoudness:  return area == MixArea::loudness;
            case topicStereo:    return area == MixArea::stereo;
            case topicDynamics:  return area == MixArea::dynamics;
            // Reverb has no area of its own, so it borrows the stereo rows on mid/side balance and
            // left/right correlation.
            case topicReverb:    return area == MixArea::stereo && (measure.startsWith ("Mid over") || measure.startsWith ("Left/right corr"));
            case topicTechnical: return area == MixArea::technical;
            case topicSections:  return area == MixArea::sections;
            // Topics are compared by equality, so topicNone, an unknown bit, or a value with
            // several bits set lands here and selects no figures.
            default:             return false;
        }
    }
}

juce::String AdviceWriter::write (const MixAdvice& advice, const juce::String& question)
{
    // Without a judgement no figures are printed at all; unjudged explains why and may add written
    // guidance instead.
    if (! advice.judged)
        return unjudged (advice, question);

    juce::String text (heading);
    // Only the first character of the top finding's title is lowercased to fit the sentence. For
    // example, three findings with the first titled "Over-compressed: ..." give "3 things to look
    // at; the most pressing is **over-compressed: ...**".
    if (advice.ranked.empty())
        text << "**Verdict:** nothing stands out. Every area is within its targets; the figures are below.\n\n";
    else
        text << "**Verdict:** " << (int) advice.ranked.size() << (advice.ranked.size() == 1 ? " thing" : " things")
             << " to look at; the most pressing is **" << advice.ranked.front().title.toLowerCase().substring (0, 1)
             << advice.ranked.front().title.substring (1) << "** (" << MixAdvisor::nameOf (advice.ranked.front().severity) << ").\n\n";
    // This dereferences the profile pointer, so judged advice must always carry a profile.
    text << "*Tonal balance judged against the " << advice.profile->name << " curve: " << advice.profileReason << ".*\n\n";

    text << questionSection (advice, question);

    // Numbering starts at 1 and follows answerOrder. numbersFor and areaSummary use index + 1 over
    // the same vector, and the cross-references depend on that.
    int n = 0;
    for (auto& f : advice.answerOrder)
        text << finding (f, ++n);

    text << areaSummary (advice) << evidenceTable (advice);
    text << "\n**Next step:** make one move at a time, bounce, and attach the new version; compare with a reference track in the same genre at matched loudness.\n";
    return text;
}

juce::String AdviceWriter::unjudged (const MixAdvice& advice, const juce::String& question)
{
    juce::String text (heading);
    // The problem text is inserted mid-sentence, followed by ". Without figures...".
    text << "**I can't judge this mix:** " << advice.problem << ". Without figures I won't guess at any.\n\n"
         << "- Attach the file again; if it fails again, export a fresh WAV from your session (the file may be damaged or cut short).\n"
         << "- Files must hold audio: silence or a few milliseconds cannot be measured.\n";
    const auto guidance = KnowledgeBase::find (question);
    // find returns null when no entry scores at least 2, and then only the two generic bullets
    // remain.
    if (guidance != nullptr)
        text << "\nMeanwhile, general guidance on your question:\n\n" << KnowledgeBase::entryText (*guidance);
    return text;
}

juce::String AdviceWriter::questionSection (const MixAdvice& advice, const juce::String& question)
{
    const auto primary = advice.topics.primary;
    // No primary topic means the question named nothing measurable, so the section is left out
    // entirely.
    if (primary == topicNone)
        return {};

    // The numbers of the findings on a topic, as the answer numbers them.
    auto numbersFor = [&advice] (unsigned topic)
    {
        juce::StringArray numbers;
        for (size_t i = 0; i < advice.answerOrder.size(); ++i)
            if ((advice.answerOrder[i].topics & topic) != 0)
                numbers.add (juce::String ((int) i + 1));
        return numbers;
    };
    // Collects, in area order, every figure row that figureSpeaksTo ties to the topic. This is
    // used only when no finding answers that topic.
    auto figuresFor = [&advice] (unsigned topic)
    {
        std::vector<EvidenceRow> rows;
        for (auto& area : advice.areas)
            for (auto& row : area.figures)
                if (figureSpeaksTo (topic, area.area, row.measure))
                    rows.push_back (row);
        return rows;
    };

    juce::String text ("### Your question: " + QuestionTopics::nameOf (primary) + "\n\n");
    const auto leading = numbersFor (primary);
    if (! leading.isEmpty())
    {
        // One number reads "Finding 2 below answers it"; several read "Findings 1, 3 below answer
        // it".
        text << (leading.size() == 1 ? "Finding " + leading[0] + " below answers it"
                                     : "Findings " + leading.joinIntoString (", ") + " below answer it")
             << ", most severe first.\n\n";
    }
    else
    {
        // With no finding, the answer names the areas the topic covers and shows their figures, so
        // the user still sees the evidence for "nothing stands out".
        text << "Nothing stands out for " << QuestionTopics::nameOf (primary) << " (" << QuestionTopics::areasFor (primary) << ").";
        const auto rows = figuresFor (primary);
        if (rows.empty())
            text << "\n\n";
        else
        {
            text << " The figures:\n\n" << tableHead;
            for (auto& row : rows)
                text << tableRow (row);
            text << "\n";
        }
    }

    // Each other thing the question names, briefly.
    for (unsigned bit = 1; bit <= topicMud; bit <<= 1)
    {
        // The loop visits each single bit from 1 up to topicMud's value, and only topics the
        // question named besides the primary get a bullet.
        if ((advice.topics.all & bit) == 0 || bit == primary)
            continue;
        const auto numbers = numbersFor (bit);
        // The topic name is capitalised by its first character only, to lead the bullet.
        text << "- **" << QuestionTopics::nameOf (bit).substring (0, 1).toUpperCase() << QuestionTopics::nameOf (bit).substring (1) << ":** ";
        if (! numbers.isEmpty())
            text << "see finding " << numbers.joinIntoString (", ") << ".\n";
        else
        {
            // Inline there is room for at most three figures, as "measure value", in the order
            // figuresFor returns them.
            juce::StringArray shown;
            for (auto& row : figuresFor (bit))
                if (shown.size() < 3)
                    shown.add (row.measure.toLowerCase() + " " + row.value);
            text << "nothing stands out" << (shown.isEmpty() ? juce::String (".") : " (" + shown.joinIntoString ("; ") + ").") << "\n";
        }
    }
    // A blank line ends the bullet list before the next section, but only when a secondary topic
    // was named.
    if ((advice.topics.all & ~primary) != 0)
        text << "\n";

    // What the figures cannot show, the written guidance can.
    if ((primary == topicVocal || primary == topicReverb) && leading.isEmpty())
    {
        // Vocal and reverb have no area of their own. When no finding answers them, the answer
        // says what the measurements cannot show and adds the written guidance for the question,
        // if any entry matches.
        text << (primary == topicReverb ? "Reverb is not measured directly: the figures only show how wide and how much side signal the mix has.\n\n"
                                        : "The measurements hear the whole mix, not the vocal on its own; the ranges above are where a vocal lives.\n\n");
        if (auto* entry = KnowledgeBase::find (question))
            text << KnowledgeBase::entryText (*entry) << "\n";
    }
    return text;
}

juce::String AdviceWriter::finding (const MixFinding& f, int number)
{
    juce::String text;
    text << "### " << number << ". " << f.title << " (" << MixAdvisor::nameOf (f.severity) << ")\n\n";
    // The table is left out when a finding carries no evidence rows, so a heading is never
    // followed by an empty table.
    if (! f.evidence.empty())
    {
        text << tableHead;
        for (auto& row : f.evidence)
            text << tableRow (row);
        text << "\n";
    }
    text << "**Why it matters:** " << f.why << "\n\n"
         << "- **Move:** " << f.move << "\n\n";
    return text;
}

juce::String AdviceWriter::areaSummary (const MixAdvice& advice)
{
    juce::String text ("### Area by area\n\n");
    for (auto& area : advice.areas)
    {
        text << "- **" << MixAdvisor::nameOf (area.area) << ":** ";
        juce::StringArray numbers;
        // Findings are matched to areas by their area field, not by topic, so each finding is
        // listed under exactly one area.
        for (size_t i = 0; i < advice.answerOrder.size(); ++i)
            if (advice.answerOrder[i].area == area.area)
                numbers.add (juce::String ((int) i + 1));

        if (! numbers.isEmpty())
            text << "see finding " << numbers.joinIntoString (", ");
        else if (area.figures.empty() && area.area == MixArea::sections)
            text << "the file is shorter than 12 s, so it has no sections";
        else if (area.figures.empty())
            text << "no figures to judge";
        else
        {
            juce::StringArray shown;
            // Only the first three figures of the area are quoted, in their stored order.
            for (size_t i = 0; i < area.figures.size() && i < 3; ++i)
                shown.add (area.figures[i].measure.toLowerCase() + " " + area.figures[i].value);
            text << "nothing stands out (" << shown.joinIntoString ("; ") << ")";
        }
        // The area's note and its missing measures are appended to whichever of the branches above
        // was taken.
        if (area.note.isNotEmpty())
            text << "; " << area.note;
        if (! area.missing.isEmpty())
            text << "; missing from the record: " << area.missing.joinIntoString (", ");
        text << "\n";
    }
    return text + "\n";
}

juce::String AdviceWriter::evidenceTable (const MixAdvice& advice)
{
    juce::String text ("### The figures\n\n");
    text << tableHead;
    // Every figure of every area goes into one table, in area order. The same rows may also appear
    // in a finding's own table.
    for (auto& area : advice.areas)
        for (auto& row : area.figures)
            text << tableRow (row);
    return text;
}
}
