// The version check's answer. First byte even: the rest is the version-check endpoint's body and
// is parsed into a verdict. First byte odd: the rest is the body of a 426 refusal handed to the
// checker, whose verdict then reaches its listeners on the message thread.
#include "FuzzSupport.h"
#include "base/Utf8Text.h"
#include "update/UpdateChecker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
    struct Verdicts final : UpdateChecker::Listener
    {
        void updateStateChanged (const UpdateChecker::Snapshot& s) override { last = s; ++count; }
        UpdateChecker::Snapshot last;
        int count = 0;
    };

    bool wellFormed (const UpdateChecker::Snapshot& s)
    {
        return s.status >= 0 && s.status <= 3 && s.currentVersion.isNotEmpty();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzzScratch();
    const bool refusal = size > 0 && (data[0] & 1) != 0;
    const auto body = size > 0 ? Utf8Text::fromBytes (data + 1, size - 1) : juce::String();

    if (! refusal)
    {
        const auto verdict = UpdateChecker::parseVerdict (body, UpdateChecker::buildVersion);
        if (! wellFormed (verdict))
            std::abort();
        return 0;
    }

    // This thread is the message thread: the message manager is made here.
    static auto* messages = juce::MessageManager::getInstance();
    static UpdateChecker checker;
    static Verdicts verdicts;
    static const bool listening = (checker.addListener (&verdicts), true);
    (void) listening;

    const auto before = verdicts.count;
    checker.ingestHttp426 (body);
    for (int i = 0; i < 1000 && verdicts.count == before; ++i)
        messages->runDispatchLoopUntil (1);

    // A refusal always requires an update, whatever its body says.
    if (verdicts.count != before + 1 || verdicts.last.status != 3 || checker.snapshot().status != 3
        || ! wellFormed (verdicts.last))
        std::abort();
    return 0;
}
