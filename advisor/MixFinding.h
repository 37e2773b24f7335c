#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Tonehaven
{
    /** The parts of a mix the advisor judges, in the order its answers list them. */
    enum class MixArea { tonal, loudness, dynamics, stereo, technical, sections };

    /** What a question can be about; a finding belongs to one or more of them (a bit set). */
    enum MixTopic : unsigned
    {
        topicNone = 0,
        topicLowEnd = 1u << 0,
        topicHarsh = 1u << 1,
        topicDull = 1u << 2,
        topicLoudness = 1u << 3,
        topicStereo = 1u << 4,
        topicDynamics = 1u << 5,
        topicVocal = 1u << 6,
        topicReverb = 1u << 7,
        topicTechnical = 1u << 8,
        topicSections = 1u << 9,
        topicMud = 1u << 10,
    };

    /** One measured figure as an answer shows it: what it is, its value, and what it means here. */
    struct EvidenceRow
    {
        juce::String measure;
        juce::String value;
        juce::String reading;
    };

    /** One thing the advisor found: plain words, the figures behind it, why it matters and a
        concrete move. score orders findings (higher first); severity is its coarse label, set
        from the score when the findings are ranked. */
    struct MixFinding
    {
        enum class Severity { minor = 1, moderate, serious, critical };

        juce::String id;
        MixArea area = MixArea::tonal;
        double score = 0.0;
        unsigned topics = topicNone;
        juce::String title;
        std::vector<EvidenceRow> evidence;
        juce::String why;
        juce::String move;
        Severity severity = Severity::minor;
    };

    /** One area's verdict: its figures (shown even when all is well), what it found, the
        figures it could not judge because they were missing from the record, and why part of it
        was left unjudged when another finding makes its figures meaningless. */
    struct AreaReport
    {
        MixArea area = MixArea::tonal;
        std::vector<EvidenceRow> figures;
        std::vector<MixFinding> findings;
        juce::StringArray missing;
        juce::String note;
    };
}
