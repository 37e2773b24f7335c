// The advisor's parts on their own: reading the record back from either text form, the topics
// of a question, the written guidance, and the compact findings a model's prompt carries.
#include "advisor/KnowledgeBase.h"
#include "advisor/MeasurementReader.h"
#include "advisor/MixAdvisor.h"
#include "advisor/QuestionTopics.h"

#include <gtest/gtest.h>

#include <set>

using namespace Tonehaven;

namespace
{
    /** A record with every figure set to a different value, and three sections. */
    AudioMeasurements fullRecord()
    {
        // Every field gets a distinct value, so a figure that is lost or read into the wrong field
        // shows up as a mismatch when figuresOf lists are compared.
        AudioMeasurements m;
        m.valid = true;
        m.codec = "WAV file";
        m.sampleRate = 44100.0;
        m.bitDepth = 24;
        m.channels = 2;
        m.durationSec = 42.5;
        // The 26 scalar figures climb by 1.3 from -28.7 up to 3.8, then the fine bands continue in
        // 0.7 steps above that, so no two figures are equal.
        float v = -30.0f;
        for (auto* f : { &m.samplePeakDbL, &m.samplePeakDbR, &m.truePeakDbL, &m.truePeakDbR, &m.rmsDbL, &m.rmsDbR,
                         &m.crestDbL, &m.crestDbR, &m.midSideRatioDb, &m.monoSumLossDb, &m.lrBalanceDb,
                         &m.integratedLufs, &m.shortTermMaxLufs, &m.momentaryMaxLufs, &m.loudnessRangeLu,
                         &m.bandSubDb, &m.bandBassDb, &m.bandLowMidDb, &m.bandMidDb, &m.bandHighMidDb, &m.bandAirDb,
                         &m.harshnessDb, &m.sibilanceDb, &m.presenceResonanceDb, &m.plrDb, &m.avgShortTermCrestDb })
            *f = (v += 1.3f);
        for (auto& band : m.fineBandDb)
            band = (v += 0.7f);
        m.spectralCentroidHz = 2345.6f;
        m.dcOffsetL = 0.00123f;
        m.dcOffsetR = -0.00045f;
        m.clippedSamplesL = 7;
        m.clippedSamplesR = 11;
        m.lrCorrelation = 0.734f;
        m.corSub = 0.91f;
        m.corBass = 0.82f;
        m.corLowMid = 0.73f;
        m.corMid = 0.64f;
        m.corHighMid = 0.55f;
        m.corAir = 0.46f;
        // Infinite levels sit in the second section's air and the third section's loudness, so
        // both text forms must carry minus infinity through.
        m.sections = { { 0.0, 14.2, -18.3f, -9.1f, -4.2f, -12.3f, -10.4f, -15.5f, -25.6f },
                       { 14.2, 28.4, -11.7f, -8.8f, -3.9f, -11.1f, -10.2f, -14.3f, AudioMeasurements::minusInf },
                       { 28.4, 42.5, AudioMeasurements::minusInf, -7.6f, -3.5f, -10.4f, -9.3f, -13.2f, -24.1f } };
        return m;
    }

    /** Every figure of a record, named, so two records can be compared figure by figure. */
    std::vector<std::pair<juce::String, double>> figuresOf (const AudioMeasurements& m)
    {
        // Integers and counts are widened to double so one list covers every figure. The order is
        // fixed, so two lists line up index by index.
        std::vector<std::pair<juce::String, double>> f {
            { "sample_rate", m.sampleRate }, { "duration", m.durationSec }, { "bits", m.bitDepth }, { "channels", m.channels },
            { "peak_l", m.samplePeakDbL }, { "peak_r", m.samplePeakDbR }, { "tp_l", m.truePeakDbL }, { "tp_r", m.truePeakDbR },
            { "rms_l", m.rmsDbL }, { "rms_r", m.rmsDbR }, { "crest_l", m.crestDbL }, { "crest_r", m.crestDbR },
            { "dc_l", m.dcOffsetL }, { "dc_r", m.dcOffsetR }, { "clip_l", m.clippedSamplesL }, { "clip_r", m.clippedSamplesR },
            { "corr", m.lrCorrelation }, { "ms", m.midSideRatioDb }, { "loss", m.monoSumLossDb }, { "balance", m.lrBalanceDb },
            { "lufs", m.integratedLufs }, { "st", m.shortTermMaxLufs }, { "mom", m.momentaryMaxLufs }, { "lra", m.loudnessRangeLu },
            { "sub", m.bandSubDb }, { "bass", m.bandBassDb }, { "lowmid", m.bandLowMidDb }, { "mid", m.bandMidDb },
            { "highmid", m.bandHighMidDb }, { "air", m.bandAirDb }, { "centroid", m.spectralCentroidHz },
            { "cor_sub", m.corSub }, { "cor_bass", m.corBass }, { "cor_low_mid", m.corLowMid }, { "cor_mid", m.corMid },
            { "cor_high_mid", m.corHighMid }, { "cor_air", m.corAir }, { "harsh", m.harshnessDb }, { "sib", m.sibilanceDb },
            { "res", m.presenceResonanceDb }, { "plr", m.plrDb }, { "st_crest", m.avgShortTermCrestDb } };
        for (size_t i = 0; i < m.fineBandDb.size(); ++i)
            f.push_back ({ kFineBands[i].name, m.fineBandDb[i] });
        for (size_t i = 0; i < m.sections.size(); ++i)
        {
            const auto& s = m.sections[i];
            // Section figures are prefixed with their index, for example "section 1 lufs".
            const auto n = "section " + juce::String ((int) i) + " ";
            for (auto [name, value] : { std::pair<const char*, double> { "lufs", s.lufs }, { "sub", s.subDb }, { "bass", s.bassDb },
                                        { "low_mid", s.lowMidDb }, { "mid", s.midDb }, { "high_mid", s.highMidDb }, { "air", s.airDb } })
                f.push_back ({ n + name, value });
        }
        return f;
    }

    // Uses EXPECT rather than ASSERT, so a missing file records a failure while the test carries
    // on with empty text.
    juce::String fixture (const char* name)
    {
        const auto file = juce::File (TONEHAVEN_TEST_FIXTURES_DIR).getChildFile ("prompts").getChildFile (name);
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
        auto text = file.loadFileAsString();
        // One trailing newline is dropped, so a file saved with or without a final newline
        // compares the same.
        return text.endsWithChar ('\n') ? text.dropLastCharacters (1) : text;
    }
}

TEST (MeasurementReader, ReadsBothTextFormsBackToTheFigures)
{
    const auto original = fullRecord();
    const auto expected = figuresOf (original);

    // The JSON form keeps every value exactly; the prompt block rounds (levels to 0.1, the
    // correlations to 0.01 or 0.001, the offsets to 0.00001) and gives the section clocks in
    // whole seconds.
    struct Form { const char* name; juce::String text; double tolerance; double clockTolerance; };
    // 0.051 covers rounding to 0.1 (at most 0.05 off) plus float error. 0.5 covers clocks rounded
    // to whole seconds, such as 14.2 becoming 14.
    const Form forms[] = { { "JSON", original.toJsonString(), 1e-6, 1e-9 }, { "prompt block", original.toPromptBlock(), 0.051, 0.5 } };
    for (auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        const auto read = MeasurementReader::read (form.text);
        EXPECT_TRUE (read.valid);
        EXPECT_EQ (read.codec, "WAV file");
        const auto got = figuresOf (read);
        ASSERT_EQ (got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            // Infinite figures are compared for equality because the difference of two infinities
            // is NaN, which EXPECT_NEAR would reject.
            if (std::isinf (expected[i].second))
                EXPECT_EQ (got[i].second, expected[i].second) << got[i].first;
            else
                EXPECT_NEAR (got[i].second, expected[i].second, form.tolerance) << got[i].first;
        }
        ASSERT_EQ (read.sections.size(), 3u);
        EXPECT_NEAR (read.sections[1].startSec, 14.2, form.clockTolerance);
        EXPECT_NEAR (read.sections[2].endSec, 42.5, form.clockTolerance);
    }

    // A mono file's block names its one channel once: the other side is the same, the image mono.
    auto mono = fullRecord();
    // A mono record needs both a channel count of 1 and isMono. The right channel read back must
    // then copy the left, within the block's 0.1 rounding.
    mono.channels = 1;
    mono.isMono = true;
    const auto read = MeasurementReader::read (mono.toPromptBlock());
    EXPECT_TRUE (read.isMono);
    EXPECT_NEAR (read.truePeakDbR, mono.truePeakDbL, 0.051);
    EXPECT_EQ (read.clippedSamplesR, mono.clippedSamplesL);

    // A request may carry any number of sections; no more are read than the advisor compares.
    auto many = fullRecord();
    // 5000 copies of the first section go past the cap, and both text forms must stop at
    // maxSections.
    many.sections.assign (5000, many.sections.front());
    EXPECT_EQ (MeasurementReader::read (many.toJsonString()).sections.size(), MeasurementReader::maxSections);
    EXPECT_EQ (MeasurementReader::read (many.toPromptBlock()).sections.size(), MeasurementReader::maxSections);

    // What a text does not carry stays missing rather than reading as a measured zero.
    const auto sparse = MeasurementReader::read ("[loudness] integrated=-12.0LUFS\n");
    // Unset figures read back as NaN for levels and correlations, and as -1 for clip counts.
    EXPECT_FLOAT_EQ (sparse.integratedLufs, -12.0f);
    EXPECT_TRUE (std::isnan (sparse.lrCorrelation));
    EXPECT_TRUE (std::isnan (sparse.plrDb));
    EXPECT_EQ (sparse.clippedSamplesL, -1);
}

TEST (QuestionTopics, TheTopicNamedFirstLeads)
{
    struct Case { const char* question; const char* topic; };
    const Case cases[] = {
        { "My kick and bass are fighting", "low end" },
        { "The low mids sound muddy", "mud" },
        { "It sounds dull and lifeless", "dullness" },
        { "Is the top end too bright?", "harshness" },
        { "How loud should I master for Apple Music?", "loudness" },
        { "What LUFS for streaming?", "loudness" },
        { "Is there phase cancellation in mono?", "stereo image" },
        { "Too much compression? It feels squashed", "dynamics" },
        { "My vocal gets lost in the chorus", "vocal" },
        { "The chorus doesn't lift after the verse", "sections" },
        { "Why does my master distort?", "technical problems" },
        { "Is the reverb too wet?", "reverb and space" },
        { "What is wrong with my mix?", "general" },
        // words inside other words are not keywords
        { "Just a subtle fair question", "general" },
    };
    // primary is the topic named first. In the last case, "subtle" contains "sub" and "fair"
    // contains "air", yet detect must still give general.
    for (auto& c : cases)
        EXPECT_EQ (QuestionTopics::nameOf (QuestionTopics::detect (c.question).primary), juce::String (c.topic)) << c.question;
}

TEST (KnowledgeBase, AnswersMixingQuestionsFromItsOwnGuidance)
{
    // At least 30 entries are required. Ids are checked for uniqueness because a set's insert
    // reports false for a duplicate.
    ASSERT_GE (KnowledgeBase::size(), 30);
    std::set<juce::String> ids;
    for (int i = 0; i < KnowledgeBase::size(); ++i)
    {
        const auto& entry = KnowledgeBase::entry (i);
        EXPECT_TRUE (ids.insert (entry.id).second) << entry.id;
        // every entry is reachable: a question made of its own title finds it
        const auto* found = KnowledgeBase::find (juce::String ("Tell me about ") + entry.title);
        // A miss is printed as "nothing" in the failure message.
        EXPECT_STREQ (found != nullptr ? found->id : "nothing", entry.id) << entry.title;
    }

    struct Case { const char* question; const char* id; };
    const Case cases[] = {
        { "What limiter ceiling should I use for a streaming master?", "limiter_ceiling" },
        { "How loud should my track be for Spotify?", "loudness_targets" },
        { "How do I set attack and release on a compressor?", "compression_basics" },
        { "How do I make the kick and bass work together?", "kick_bass" },
        { "What pre-delay should my vocal reverb have?", "reverb" },
        { "My mix sounds muddy, what do I cut?", "mud" },
        { "Should I dither when exporting at 16 bit?", "export_settings" },
        { "How much headroom should I leave for the mastering engineer?", "mastering_headroom" },
    };
    for (auto& c : cases)
    {
        const auto* found = KnowledgeBase::find (c.question);
        ASSERT_NE (found, nullptr) << c.question;
        EXPECT_STREQ (found->id, c.id) << c.question;
    }

    // Off-topic questions and the empty string find no entry, and answer falls back to the fixed
    // cannotAnswer text.
    for (auto* unanswerable : { "What is the capital of France?", "", "Tell me a joke" })
    {
        EXPECT_EQ (KnowledgeBase::find (unanswerable), nullptr) << unanswerable;
        EXPECT_EQ (KnowledgeBase::answer (unanswerable), KnowledgeBase::cannotAnswer());
    }
}

TEST (MixAdvisor, CompactFindingsForAModelsPrompt)
{
    // Pinned: a model receives these lines with the measurements.
    const auto record = MeasurementReader::read (fixture ("advisor-record.json"));
    // compactFindings ends with a newline that fixture() trimmed from the expected text, hence the
    // appended one.
    EXPECT_EQ (MixAdvisor::compactFindings (record), fixture ("advisor-findings.txt") + "\n");

    // Only loudness, true peak, PLR, clipping and DC are reset to target values. The expected
    // all-clear therefore shows that the fixture's other figures already sit within their targets.
    AudioMeasurements balanced = record;
    balanced.integratedLufs = -14.0f;
    balanced.truePeakDbL = balanced.truePeakDbR = -1.5f;
    balanced.plrDb = 12.5f;
    balanced.clippedSamplesL = balanced.clippedSamplesR = 0;
    balanced.dcOffsetL = balanced.dcOffsetR = 0.0f;
    EXPECT_TRUE (MixAdvisor::compactFindings (balanced).endsWith ("):\nnone; every area is within its targets.\n"))
        << MixAdvisor::compactFindings (balanced);

    // A failure record yields a single line that gives the error text in brackets and no findings.
    EXPECT_EQ (MixAdvisor::compactFindings (AudioMeasurements::failure ("cancelled")),
               "ADVISOR FINDINGS: none; the analysis of the file did not succeed (cancelled), so there are no figures to judge.\n");
}
