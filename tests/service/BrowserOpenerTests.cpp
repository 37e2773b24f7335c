#include "base/BrowserOpener.h"
#include "support/MessageLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST (BrowserOpener, AcceptsOnlyPlainWebAddresses)
{
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        { "https://tonehaven.example/terms", true },
        { "http://127.0.0.1:8787", true },
        { "HTTPS://Example.com/a?b=c#d", true },
        { "https://user@example.com/", true },
        { "https://example.com/$(touch${IFS}/tmp/x)`id`", true },   // harmless: it never meets a shell
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com", false },
        { "-https://example.com", false },
        { "https://", false },
        { "https:///path", false },
        { "https://:80/", false },
        { "https://exa mple.com", false },
        { "https://example.com/\n--help", false },
        { "", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (BrowserOpener::isAllowedUrl (c.url), c.allowed) << c.url;

    EXPECT_EQ (BrowserOpener::openUrl ("file:///etc/passwd"), BrowserOpener::Result::rejected);
}

TEST (BrowserOpener, HandsTheAddressToTheOpenerAsOneArgumentWithoutAShell)
{
    testsupport::TempDir dir;
    const auto record = dir.file ("argv.txt");
    const auto marker = dir.file ("pwned");
    const auto opener = dir.file ("fake-opener");
    opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);

    BrowserOpener::setOpenerProgramForTesting (opener.getFullPathName());
    const juce::String url = "https://example.com/a?q=$(touch${IFS}" + marker.getFullPathName() + ")&x=`id`;'\"";
    EXPECT_EQ (BrowserOpener::openUrl (url), BrowserOpener::Result::opened);
    ASSERT_TRUE (testsupport::runUntil ([&] { return record.existsAsFile() && record.getSize() > 0; }, 10000));
    BrowserOpener::setOpenerProgramForTesting ({});

    EXPECT_EQ (record.loadFileAsString(), url + "\n");
    EXPECT_FALSE (marker.exists());
}

TEST (BrowserOpener, ReportsAnOpenerThatCannotStart)
{
    BrowserOpener::setOpenerProgramForTesting ("/nonexistent/opener");
    EXPECT_EQ (BrowserOpener::openUrl ("https://example.com"), BrowserOpener::Result::failedToStart);
    BrowserOpener::setOpenerProgramForTesting ({});
}
