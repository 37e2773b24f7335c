// The local service's answers: the question's topic answered first, honest answers for records
// that cannot be judged, and written guidance (or an honest line) for questions without a mix.
#include "advisor/TonalProfile.h"
#include "devservice/LocalAnswerWriter.h"
#include "service/LoopbackService.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
    /** A record of a mix with nothing wrong: its fine bands on the balanced curve, -14 LUFS,
    -1.5 dBTP, healthy dynamics and stereo. */
    Tonehaven::AudioMeasurements balancedRecord()
    {
        Tonehaven::AudioMeasurements m;
        m.valid = true;
        m.codec = "WAV file";
        m.sampleRate = 48000.0;
        m.bitDepth = 24;
        m.channels = 2;
        m.durationSec = 30.0;
        // Each fine band is put exactly 10 dB under its balanced-curve target centre, so the
        // spectrum has the curve's shape with one constant offset. The loop runs over fineBandDb's
        // size, so the curve must hold at least that many targets.
        const auto& curve = Tonehaven::TonalProfile::of (Tonehaven::TonalProfile::Kind::balanced);
        for (size_t i = 0; i < m.fineBandDb.size(); ++i)
            m.fineBandDb[i] = curve.targets[i].centre - 10.0f;
        m.samplePeakDbL = m.samplePeakDbR = -1.7f;
        m.truePeakDbL = m.truePeakDbR = -1.5f;
        m.rmsDbL = m.rmsDbR = -17.0f;
        // 15.3 dB is the sample peak minus the RMS, -1.7 - (-17.0), so the crest agrees with the
        // levels set above.
        m.crestDbL = m.crestDbR = 15.3f;
        m.integratedLufs = -14.0f;
        m.shortTermMaxLufs = -11.0f;
        m.momentaryMaxLufs = -9.0f;
        m.loudnessRangeLu = 5.0f;
        // 12.5 dB is the true peak minus the integrated loudness, -1.5 - (-14.0), so the
        // peak-to-loudness ratio agrees with the other figures.
        m.plrDb = 12.5f;
        m.avgShortTermCrestDb = 10.0f;
        m.lrCorrelation = 0.7f;
        m.midSideRatioDb = 9.0f;
        m.monoSumLossDb = 0.8f;
        m.bandSubDb = -12.0f;
        m.bandBassDb = -4.0f;
        m.bandLowMidDb = -10.0f;
        m.bandMidDb = -9.0f;
        m.bandHighMidDb = -12.0f;
        m.bandAirDb = -20.0f;
        m.harshnessDb = -8.0f;
        m.sibilanceDb = -20.0f;
        m.presenceResonanceDb = 8.0f;
        return m;
    }

    /** Four faults at once: a boom at 40-160 Hz and a harsh 2.6-4 kHz band (9 dB over the
        curve), a quiet master (-22 LUFS) and a wide low end (bass correlation 0.2). */
    juce::String multiFaultRecord()
    {
        // Starting from the balanced record keeps every other figure within its targets, so the
        // four planted changes are what the answers should react to.
        auto m = balancedRecord();
        for (size_t band : std::initializer_list<size_t> { 1, 2, 7 })
            m.fineBandDb[band] += 9.0f;
        // The short-term and momentary maxima drop by the same 8 dB as the integrated loudness, so
        // the loudness figures stay consistent with each other.
        m.integratedLufs = -22.0f;
        m.shortTermMaxLufs = -19.0f;
        m.momentaryMaxLufs = -17.0f;
        // The peaks are lowered with the level, and the PLR follows from them: -12.3 - (-22.0) =
        // 9.7 dB.
        m.samplePeakDbL = m.samplePeakDbR = -12.5f;
        m.truePeakDbL = m.truePeakDbR = -12.3f;
        m.plrDb = 9.7f;
        m.corBass = 0.2f;
        // The record is returned as JSON text because mixReport takes the record as text, in the
        // form a request carries it.
        return m.toJsonString();
    }

    // Returns the heading of the first numbered finding: the text after the first "### 1. " up to
    // the line end. It gives an empty string when the answer has no numbered finding, because
    // JUCE's fromFirstOccurrenceOf returns empty when the marker is absent.
    juce::String firstFinding (const juce::String& answer)
    {
        return answer.fromFirstOccurrenceOf ("### 1. ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    }
}

TEST (MixAdvisorAnswers, TheQuestionsTopicIsAnsweredFirst)
{
    // topic is the name the "Your question" heading must give. leads is text that must either sit
    // in the first finding or come before the numbered findings.
    struct Case { const char* question; const char* topic; const char* leads; };
    const Case cases[] = {
        { "Why is my low end so boomy?", "low end", "Boomy low end" },
        { "Is it loud enough for Spotify?", "loudness", "Quiet master" },
        { "Why does it sound harsh on earbuds?", "harshness", "Harsh upper mids" },
        { "Is the stereo image too wide?", "stereo image", "low end is spread wide" },
        { "How do the vocals sit?", "vocal", "Harsh upper mids" },
        // nothing found for these: the answer says so, with the figures
        { "Is the mix punchy enough?", "dynamics", "Nothing stands out for dynamics" },
        { "Any clipping or DC problems?", "technical problems", "Nothing stands out for technical problems" },
        { "Does the reverb sound too big?", "reverb and space", "Reverb is not measured directly" },
    };
    // One record with four faults serves every case, so only the question changes which finding
    // leads.
    const auto record = multiFaultRecord();
    for (auto& c : cases)
    {
        const auto answer = LocalAnswerWriter::mixReport (record, c.question);
        SCOPED_TRACE (c.question);
        // The heading must name the detected topic alone on its line, which is why the check
        // appends a newline to the topic.
        const auto section = answer.fromFirstOccurrenceOf ("### Your question: ", false, false);
        EXPECT_TRUE (section.startsWith (juce::String (c.topic) + "\n")) << answer;
        // What answers it comes before anything else in the answer.
        const auto lead = answer.indexOf (c.leads);
        EXPECT_GE (lead, 0) << answer;
        // Topics with a finding pass by naming it first. Topics with none, such as dynamics,
        // technical problems and reverb, pass because their line comes before "### 1. ".
        EXPECT_TRUE (firstFinding (answer).contains (c.leads) || (lead < answer.indexOf ("### 1. "))) << answer;
    }

    // A general question goes by severity alone, and the reverb question gets written guidance.
    const auto general = LocalAnswerWriter::mixReport (record, "What is wrong with my mix?");
    // With no topic in the question, the findings go by severity and no "Your question" section is
    // written.
    EXPECT_FALSE (general.contains ("### Your question")) << general;
    EXPECT_TRUE (LocalAnswerWriter::mixReport (record, "Does the reverb sound too big?").contains ("Pre-delay"));
}

TEST (MixAdvisorAnswers, AGenreNamedInTheQuestionPicksItsCurve)
{
    // 5 dB more below 160 Hz than the balanced curve: a fault in a pop mix, the norm in hip-hop.
    auto m = balancedRecord();
    for (size_t band : std::initializer_list<size_t> { 0, 1, 2 })
        m.fineBandDb[band] += 5.0f;
    const auto record = m.toJsonString();

    // The pop question keeps the balanced curve, where the extra 5 dB in bands 0-2 becomes the
    // leading finding.
    const auto pop = LocalAnswerWriter::mixReport (record, "What is wrong with my pop mix?");
    EXPECT_TRUE (firstFinding (pop).contains ("Boomy low end")) << pop;
    EXPECT_TRUE (pop.contains ("judged against the balanced modern mix curve")) << pop;

    // Naming hip-hop switches to the bass-heavy curve, which absorbs the same 5 dB, and the answer
    // states why that curve was chosen.
    const auto hipHop = LocalAnswerWriter::mixReport (record, "What is wrong with my hip-hop mix?");
    EXPECT_TRUE (hipHop.contains ("**Verdict:** nothing stands out")) << hipHop;
    EXPECT_TRUE (hipHop.contains ("judged against the bass-heavy electronic / hip-hop mix curve: your question names a bass-heavy genre")) << hipHop;
}

TEST (MixAdvisorAnswers, SectionsAreComparedWithEachOther)
{
    using Section = Tonehaven::AudioMeasurements::Section;
    // Builds a record whose duration ends where the last section ends. The vector must not be
    // empty, because back() is read.
    auto withSections = [] (std::vector<Section> sections)
    {
        auto m = balancedRecord();
        m.durationSec = sections.back().endSec;
        m.sections = std::move (sections);
        return m.toJsonString();
    };
    // start, end, LUFS, then sub, bass, low mids, mids, high mids and air relative to the section
    struct Case { const char* name; juce::String record; const char* finding; };
    // In the chorus case the loudnesses span only 0.4 dB. In the break case the middle section
    // sits 11 dB under the first and 11.5 dB under the last. In the drop case the high mids reach
    // -6 against -14, 8 dB brighter, and the drop is also 4-5 dB louder.
    const Case cases[] = {
        { "a chorus no louder than the verse",
          withSections ({ { 0, 20, -14.2f, -12, -4, -10, -9, -12, -20 }, { 20, 40, -13.8f, -12, -4, -10, -9, -12, -20 },
                          { 40, 60, -14.0f, -12, -4, -10, -9, -12, -20 } }),
          "does not lift" },
        { "a break far under the rest",
          withSections ({ { 0, 20, -13.0f, -12, -4, -10, -9, -12, -20 }, { 20, 40, -24.0f, -12, -4, -10, -9, -12, -20 },
                          { 40, 60, -12.5f, -12, -4, -10, -9, -12, -20 } }),
          "The 0:20-0:40 section falls far below the rest" },
        { "a brighter drop",
          withSections ({ { 0, 20, -15.0f, -12, -4, -10, -9, -14, -20 }, { 20, 40, -11.0f, -12, -4, -10, -9, -6, -20 },
                          { 40, 60, -16.0f, -12, -4, -10, -9, -14, -20 } }),
          "The 0:20-0:40 section is much brighter than the rest" },
    };
    for (auto& c : cases)
    {
        const auto answer = LocalAnswerWriter::mixReport (c.record, "How do the sections compare?");
        EXPECT_TRUE (firstFinding (answer).contains (c.finding)) << c.name << "\n" << answer;
        // Each section gets a table row labelled with its start and end as minutes:seconds, so 20
        // and 40 seconds become 0:20-0:40.
        EXPECT_TRUE (answer.contains ("| Section 0:20-0:40 |")) << c.name;
    }

    // An intro and outro well under the loud part are how songs go, not a finding.
    const auto song = LocalAnswerWriter::mixReport (withSections ({ { 0, 20, -22.0f, -12, -4, -10, -9, -12, -20 },
                                                                    { 20, 40, -12.0f, -12, -4, -10, -9, -12, -20 },
                                                                    { 40, 60, -25.0f, -12, -4, -10, -9, -12, -20 } }),
                                                    "How do the sections compare?");
    // A start 10 dB and an end 13 dB under the middle raise nothing, unlike the break case, where
    // the dip falls between two louder parts.
    EXPECT_TRUE (song.contains ("**Verdict:** nothing stands out")) << song;
}

TEST (MixAdvisorAnswers, RecordsThatCannotBeJudgedGetAnHonestAnswerWithoutFigures)
{
    // record is the raw text handed to the writer: empty, bare JSON, a failed analysis with stray
    // figures, or the prompt block's unavailable line. says is the reason the answer must give.
    struct Case { const char* name; const char* record; const char* says; };
    const Case cases[] = {
        { "empty", "", "no measurements arrived" },
        { "empty object", "{}", "without any figures" },
        { "valid but bare", R"({"valid": true})", "without any figures" },
        { "failed analysis", R"({"valid": false, "error": "audio file is damaged: header", "integrated_lufs": -14.0, "plr_db": 3.0})",
          "did not succeed (audio file is damaged: header)" },
        { "unavailable block", "MEASUREMENTS: unavailable (cancelled)", "did not succeed (cancelled)" },
    };
    for (auto& c : cases)
    {
        const auto answer = LocalAnswerWriter::mixReport (c.record, "How loud should it be for streaming?");
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (answer.contains ("I can't judge this mix")) << answer;
        EXPECT_TRUE (answer.contains (c.says)) << answer;
        // No unjudgeable record may yield a figures table, a numbered finding, or the -14.0 that
        // the failed record carries. A failed analysis's figures are never echoed.
        EXPECT_FALSE (answer.contains ("LUFS |")) << answer;
        EXPECT_FALSE (answer.contains ("### 1.")) << answer;
        EXPECT_FALSE (answer.contains ("-14.0")) << answer;
        // the question still gets its written guidance
        EXPECT_TRUE (answer.contains ("-14 LUFS")) << answer;
    }

    // Figures the record does not carry are named as missing, never shown as measured.
    const auto partial = LocalAnswerWriter::mixReport (R"({"valid": true, "integrated_lufs": -8.0, "true_peak_db_l": -0.3, "true_peak_db_r": -0.6})",
                                                       "What is wrong with my mix?");
    // -8.0 LUFS leads as a very loud master and the -0.3 dBTP left peak raises the peak finding,
    // even though the record has no fine bands or correlation.
    EXPECT_TRUE (firstFinding (partial).contains ("Very loud master")) << partial;
    EXPECT_TRUE (partial.contains ("Peaks too close to full scale")) << partial;
    EXPECT_TRUE (partial.contains ("missing from the record: fine tonal bands")) << partial;
    EXPECT_TRUE (partial.contains ("missing from the record: stereo correlation")) << partial;
    // No rows appear for figures the record lacks. The PLR row stays out even though the true peak
    // and loudness it could be derived from are present.
    EXPECT_FALSE (partial.contains ("| Left/right correlation |")) << partial;
    EXPECT_FALSE (partial.contains ("| Clipped samples |")) << partial;
    EXPECT_FALSE (partial.contains ("| Peak-to-loudness ratio")) << partial;
}

TEST (MixAdvisorAnswers, QuestionsWithoutAMixGetGuidanceOrAnHonestLine)
{
    // The service must be running before the client streams, so ASSERT stops the test if it did
    // not start.
    LoopbackService service;
    ASSERT_TRUE (service.isStarted());
    auto client = makeChatClient();

    struct Case { const char* question; juce::StringArray expected; };
    const Case cases[] = {
        { "What limiter ceiling should I use for a streaming master?", { "-1 dBTP", "true-peak" } },
        { "How should I set up my vocal chain?", { "De-ess", "compressor" } },
        { "How do I keep the bass mono?", { "below about 100-150 Hz", "mid/side EQ" } },
        { "What is the capital of France?", { "needs a language model", "`tonehaven-devservice --upstream URL`", "`OPENAI_BASE_URL`" } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.question);
        const auto probe = startStream (*client, userRequest (c.question));
        // Waits for the stream to finish, and fails if runUntil gives up at its 10000 limit.
        ASSERT_TRUE (runUntil ([&] { return probe->finished(); }, 10000));
        ASSERT_TRUE (probe->completed) << probe->error;
        for (auto& e : c.expected)
            EXPECT_TRUE (probe->text.contains (e)) << e << "\n" << probe->text;
        // Answers without a mix must not carry the section reporting what the request held.
        EXPECT_FALSE (probe->text.contains ("What the request carried"));
    }
    // Shutdown is begun while the service is still alive, since the service was declared first and
    // outlives the client.
    client->beginShutdown();
}
