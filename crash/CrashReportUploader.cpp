/*
 * Uploads each pending crash report as a JSON POST with a bearer token and deletes the ones the
 * service accepts. Reports come from CrashReportFiles::list. Empty reports are deleted unsent, and
 * oversized or unreadable ones are skipped. The loop stops when shutdown begins or at the first
 * request that gets no answer. A 426 answer is passed to the update checker before acceptance is
 * judged.
 */
#include "crash/CrashReportUploader.h"

#include "base/JsonText.h"
#include "base/Utf8Text.h"
#include "crash/CrashReportFiles.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"
#include "update/UpdateChecker.h"

namespace CrashReportUploader
{
namespace
{
    constexpr int connectionTimeoutMs = 10000;

    bool isAccepted (int status, const juce::String& responseText)
    {
        // Acceptance needs both a 2xx status and a body that parses to an object whose success is
        // the boolean true; a 200 with a non-JSON body keeps the report.
        if (status < 200 || status > 299)
            return false;
        auto answer = JsonText::parse (responseText);
        auto success = answer["success"];
        return answer.isObject() && success.isBool() && (bool) success;
    }
}

juce::String requestBody (const juce::String& reportText, const juce::String& fileName)
{
    return JsonText::toString (JsonText::object ({ { "report_text", reportText },
                                                   { "plugin_version", UpdateChecker::buildVersion },
                                                   { "os", ServiceEndpoints::platformTag() },
                                                   { "filename", fileName } }),
                               true);
}

Outcome uploadAll (const juce::File& folder, const juce::String& endpointUrl, const juce::String& accessToken,
                   const std::function<bool()>& shouldStop)
{
    Outcome outcome;
    for (auto& report : CrashReportFiles::list (folder))
    {
        // Checked before each report, so a report already being sent finishes first.
        if (shouldStop != nullptr && shouldStop())
            break;

        const auto size = report.getSize();
        if (size == 0)
        {
            // Left by a process that died while it wrote its report: nothing to send.
            outcome.removed += report.deleteFile() ? 1 : 0;
            continue;
        }
        if (size > maxReportBytes)
            continue;

        const auto text = Utf8Text::loadFile (report);
        if (text.isEmpty())
            continue;

        HttpConnection::Options options;
        options.method = "POST";
        options.headers = "Authorization: Bearer " + accessToken + "\r\nContent-Type: application/json\r\n";
        const auto body = requestBody (text, report.getFileName());
        // The body is appended as UTF-8 with its byte count rather than its character count, so
        // non-ASCII report text goes out whole.
        options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        options.timeoutMs = connectionTimeoutMs;

        HttpConnection connection (endpointUrl, std::move (options));
        // A status of 0 after connecting counts as no answer. The remaining reports stay for a
        // later call instead of each waiting out the 10-second time-out.
        if (! connection.connect() || connection.getStatusCode() == 0)
        {
            outcome.unreachable = true;
            break;
        }

        // sent counts every answered request, whether or not the report was accepted.
        ++outcome.sent;
        const auto status = connection.getStatusCode();
        const auto responseText = Utf8Text::readAll (connection);
        if (status == 426)
            UpdateChecker::getInstance()->ingestHttp426 (responseText);

        if (isAccepted (status, responseText))
            outcome.removed += report.deleteFile() ? 1 : 0;
    }
    return outcome;
}
}
