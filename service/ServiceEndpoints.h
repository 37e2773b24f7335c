#pragma once

#include <juce_core/juce_core.h>

/** The addresses of the services this plug-in talks to, fixed at build time (CMake cache
    variables). Tests and local tools override them for the whole process with setOverrides, so
    every client can be pointed at a loopback service.

    Threading: overrides are set before any client is created; reads are safe from any thread. */
namespace ServiceEndpoints
{
    struct Settings
    {
        juce::String webOrigin;     // API endpoints: /api/chat, /api/audio/upload-url, ..., the trending manifest
        juce::String siteOrigin;    // browser pages
        juce::String authBaseUrl;   // authentication service
        juce::String authPublicKey; // public API key of the authentication service; may be empty
        juce::String platformTag;   // sent as X-Plugin-OS and in version checks
    };

    /** The values compiled into this build. */
    Settings builtIn();

    /** The platform tag compiled into this build, as static text: readable where nothing may be
        allocated (a signal handler). */
    const char* builtInPlatformTagUtf8() noexcept;

    /** The values in effect: the built-in ones unless overridden. */
    Settings current();

    /** Replaces the values for the rest of the process (or until clearOverrides). */
    void setOverrides (const Settings& settings);
    void clearOverrides();

    juce::String webOrigin();
    juce::String siteOrigin();
    juce::String authBaseUrl();
    juce::String authPublicKey();
    juce::String platformTag();

    /** True when sign-in can be attempted (the authentication key is configured). */
    bool isAuthConfigured();

    /** True for an address that keeps tokens and chats out of clear text: https, or http to a
        loopback host of this computer (127.0.0.0/8, "localhost", [::1]). Build settings are held
        to the same rule when the build is configured. */
    bool isSecureAddress (const juce::String& url);

    /** True for an http or https address whose host is this computer (127.0.0.0/8,
        "localhost", [::1]). */
    bool isLoopbackAddress (const juce::String& url);

    /** The error a client reports instead of contacting an address that is not secure. */
    juce::String insecureAddressError (const juce::String& url);

    /** origin + path, with exactly one slash between them. */
    juce::String join (const juce::String& origin, const juce::String& path);

    // Paths on the web origin.
    inline constexpr const char* chatPath          = "/api/chat";
    inline constexpr const char* uploadUrlPath     = "/api/audio/upload-url";
    inline constexpr const char* searchPath        = "/api/plugin/search";
    inline constexpr const char* devicePollPath    = "/api/auth/device?device_code=";
    inline constexpr const char* versionCheckPath  = "/api/plugin/version-check";
    inline constexpr const char* crashReportPath   = "/api/plugin/crash-report";
    inline constexpr const char* downloadPagePath  = "/download";
    inline constexpr const char* trendingPath      = "/api/plugin/trending";
    // Paths on the site origin.
    inline constexpr const char* loginPagePath     = "/login";
    inline constexpr const char* termsPagePath     = "/terms";
    inline constexpr const char* privacyPagePath   = "/privacy";
    // Paths on the authentication service.
    inline constexpr const char* tokenRefreshPath  = "/auth/v1/token?grant_type=refresh_token";
    inline constexpr const char* userPath          = "/auth/v1/user";
    inline constexpr const char* profilesPath      = "/rest/v1/profiles?id=eq.";
}
