#include "crash/CrashHandler.h"

CrashHandler* CrashHandler::getInstance()
{
    static CrashHandler instance;
    return &instance;
}

void CrashHandler::install()
{
    if (installed.exchange (true))
        return;
}

void CrashHandler::uploadPendingReports (const juce::String& accessToken)
{
    if (accessToken.isEmpty())
        return;
    uploadRequests.fetch_add (1);
}
