# Addresses of the services the plug-in talks to. They are build settings so that tests and
# local tools can point every client at a loopback service; nothing else in the code spells them.
set(TONEHAVEN_WEB_ORIGIN "http://127.0.0.1:8787" CACHE STRING
    "Origin of the service's API endpoints (chat, upload, search, version check, crash reports, trending feed)")
set(TONEHAVEN_SITE_ORIGIN "http://127.0.0.1:8787" CACHE STRING
    "Origin of the service's pages (sign-in, terms, privacy)")
set(TONEHAVEN_AUTH_BASE_URL "http://127.0.0.1:8787" CACHE STRING
    "Base URL of the authentication service")
set(TONEHAVEN_AUTH_PUBLIC_KEY "" CACHE STRING
    "Public API key of the authentication service; sign-in reports 'not configured' while empty")
set(TONEHAVEN_PLATFORM_TAG "linux" CACHE STRING
    "Platform tag the service expects in X-Plugin-OS and version checks (\"mac\" on macOS)")

include(${CMAKE_CURRENT_LIST_DIR}/ServiceAddressCheck.cmake)
foreach(address TONEHAVEN_WEB_ORIGIN TONEHAVEN_SITE_ORIGIN TONEHAVEN_AUTH_BASE_URL)
    tonehaven_require_secure_address(${address} "${${address}}")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/ServiceSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/ServiceSettings.h @ONLY)
