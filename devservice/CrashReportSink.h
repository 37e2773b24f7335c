#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

/** The local service's crash-report endpoint: checks a report's fields, keeps the latest ones
    in memory and answers {"success": true} once one is kept.

    Threading: every member may be called from any of the server's threads (one lock). */
class CrashReportSink
{
public:
    static constexpr size_t maxKeptReports = 64;

    /** A report as the service received it. */
    struct Report
    {
        juce::String reportText, pluginVersion, os, filename;
    };

    struct Reply
    {
        int status = 200;
        std::string body;
    };

    /** Reads one request body; a body without a non-empty "report_text" and a "filename" is
        refused with status 400 and "success" false. */
    Reply receive (const std::string& requestBody);

    /** The kept reports, oldest first. */
    std::vector<Report> reports() const;

private:
    mutable std::mutex lock;
    std::deque<Report> kept;
};
