/*
 * Receives crash report bodies for the local service. Each body is parsed and checked for a
 * non-empty string report_text and a string filename. An accepted report is stored, with its
 * version and platform fields, in a bounded deque under the lock, and the oldest is dropped first.
 * reports() returns a copy taken under the same lock.
 */
#include "devservice/CrashReportSink.h"

#include "base/JsonText.h"

CrashReportSink::Reply CrashReportSink::receive (const std::string& requestBody)
{
    auto body = JsonText::parse (juce::String::fromUTF8 (requestBody.data(), (int) requestBody.size()));
    const auto& text = body["report_text"];
    const auto& filename = body["filename"];

    // Fields of a body that is not an object read as void, so such a body gets the 400 answer, as
    // does an empty report_text.
    if (! body.isObject() || ! text.isString() || text.toString().isEmpty() || ! filename.isString())
    {
        auto refusal = JsonText::object ({ { "success", false },
                                           { "error", "A crash report needs \"report_text\" and \"filename\"" } });
        return { 400, JsonText::toString (refusal).toStdString() };
    }

    {
        std::lock_guard<std::mutex> l (lock);
        kept.push_back ({ text.toString(), body["plugin_version"].toString(), body["os"].toString(), filename.toString() });
        // The 65th report pushes out the oldest, so the 64 newest are kept in arrival order.
        while (kept.size() > maxKeptReports)
            kept.pop_front();
    }
    return { 200, JsonText::toString (JsonText::object ({ { "success", true } })).toStdString() };
}

std::vector<CrashReportSink::Report> CrashReportSink::reports() const
{
    std::lock_guard<std::mutex> l (lock);
    return { kept.begin(), kept.end() };
}
