// Mixes the tests synthesise, each balanced or with one planted fault, measured by the real
// analyser and answered by the local service: the fault must lead the answer to "What is wrong
// with my mix?", and a balanced mix must raise nothing. Both ways a mix reaches the service are
// taken: the JSON record over HTTP, and tonehaven-chat --audio, which measures the file itself
// and sends the prompt block.
#include "advisor/PlantedMixes.h"
#include "analysis/AudioAnalyzer.h"
#include "service/LoopbackService.h"
#include "support/ProcessRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace advisortest;
using namespace testsupport;

namespace
{
    const char* const question = "What is wrong with my mix?";

    /** The heading of the first finding in an answer, or empty when it has none. */
    juce::String firstFinding (const juce::String& answer)
    {
        for (auto& line : juce::StringArray::fromLines (answer))
            if (line.startsWith ("### 1. "))
                return line.fromFirstOccurrenceOf ("### 1. ", false, false);
        return {};
    }

    /** What the first finding must name for each planted fault, in the words an engineer would
        use for it. */
    struct Expectation
    {
        Fault fault;
        juce::StringArray words;
    };

    const Expectation expectations[] = {
        { Fault::boom, { "boom", "low end" } },
        { Fault::presence, { "harsh", "upper mids" } },
        { Fault::lowPass, { "dull", "top end" } },
        { Fault::overCompressed, { "over-compressed" } },
        { Fault::quiet, { "quiet" } },
        { Fault::polarity, { "polarity" } },
        { Fault::antiPhaseSub, { "low end", "out of phase" } },
        { Fault::dcOffset, { "dc offset" } },
        { Fault::clipped, { "clipped" } },
    };

    /** Checks one answer; describes what went wrong, empty when all is well. */
    juce::String judge (const juce::String& answer, Fault fault)
    {
        const auto first = firstFinding (answer);
        if (fault == Fault::none)
        {
            if (first.isNotEmpty() || ! answer.contains ("**Verdict:** nothing stands out"))
                return "a balanced mix raised: " + first;
            return {};
        }
        for (auto& e : expectations)
            if (e.fault == fault)
                for (auto& word : e.words)
                    if (! first.toLowerCase().contains (word))
                        return "the first finding \"" + first + "\" does not name \"" + word + "\"";
        return {};
    }

    class PlantedFaults : public ::testing::TestWithParam<Material>
    {
    protected:
        /** Every fault on this material; an anti-phase sub needs material with a sub, which the
            acoustic mix (no bass, no kick) does not have. */
        std::vector<Fault> faults() const
        {
            std::vector<Fault> list { Fault::none };
            for (auto& e : expectations)
                if (! (e.fault == Fault::antiPhaseSub && GetParam() == Material::acoustic))
                    list.push_back (e.fault);
            return list;
        }

        TempDir dir;
        LoopbackService service;
    };
}

TEST_P (PlantedFaults, LeadTheAnswerOverHttpAndThroughTheChatTool)
{
    ASSERT_TRUE (service.isStarted());
    auto client = makeChatClient();

    for (auto fault : faults())
    {
        SCOPED_TRACE (juce::String (nameOf (GetParam())) + " mix, " + nameOf (fault));
        const auto mix = writeMix (dir.path(), GetParam(), fault);
        const auto record = Tonehaven::analyzeAudioFileSync (mix, nullptr);
        ASSERT_TRUE (record.valid) << record.error;

        auto request = userRequest (question);
        request.audioMeasurements = record.toJsonString();
        const auto overHttp = client->sendChatRequest (request);
        ASSERT_TRUE (overHttp.success) << overHttp.error;
        const auto httpProblem = judge (overHttp.content, fault);
        EXPECT_TRUE (httpProblem.isEmpty()) << "over HTTP: " << httpProblem << "\n" << overHttp.content;

        const auto run = runProgram (TONEHAVEN_CHAT_TOOL, { "--service", service->getOrigin(), "--api-key", DevService::defaultDevToken,
                                                            "--audio", mix.getFullPathName(), question });
        ASSERT_EQ (run.exitCode, 0u) << run.output;
        const auto toolProblem = judge (run.output, fault);
        EXPECT_TRUE (toolProblem.isEmpty()) << "through tonehaven-chat: " << toolProblem << "\n" << run.output;
    }
    client->beginShutdown();
}

INSTANTIATE_TEST_SUITE_P (Materials, PlantedFaults,
                          ::testing::Values (Material::electronic, Material::vocal, Material::acoustic),
                          [] (const ::testing::TestParamInfo<Material>& material) { return std::string (nameOf (material.param)); });
