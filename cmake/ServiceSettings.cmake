# Addresses of the services the plug-in talks to. They are build settings so that tests and
# local tools can point every client at a loopback service; nothing else in the code spells them.
set(TONEHAVEN_WEB_ORIGIN "http://127.0.0.1:8787" CACHE STRING
    "Origin of the service's API endpoints (chat, upload, search, version check, crash reports, trending feed)")
set(TONEHAVEN_SITE_ORIGIN "http://127.0.0.1:8787" CACHE STRING
    "Origin of the service's pages (sign-in, terms, privacy)")
set(TONEHAVEN_AUTH_BASE_URL "http://127.0.0.1:8787" CACHE STRING
    "Base URL of the authentication service")
# The default is the public key of the local service (devservice/LocalAuthService.h), like the
# default addresses; a build for another service sets its own.
set(tonehaven_local_auth_key "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ0b25laGF2ZW4tZGV2c2VydmljZSIsInJlZiI6ImxvY2FsZGV2ZWxvcG1lbnQiLCJyb2xlIjoiYW5vbiIsImlhdCI6MTc2NzIyNTYwMCwiZXhwIjoyMDgyNzU4NDAwfQ.K6qTljdxyrDx-0b5h73bI_rOxDRJl4T102EtCRj2C5I")
set(TONEHAVEN_AUTH_PUBLIC_KEY "${tonehaven_local_auth_key}"
    CACHE STRING "Public API key of the authentication service; sign-in reports 'not configured' while empty")
# Build folders configured while the default was empty take the new default once.
if(NOT TONEHAVEN_AUTH_PUBLIC_KEY_DEFAULTED)
    if(TONEHAVEN_AUTH_PUBLIC_KEY STREQUAL "")
        set_property(CACHE TONEHAVEN_AUTH_PUBLIC_KEY PROPERTY VALUE "${tonehaven_local_auth_key}")
    endif()
    set(TONEHAVEN_AUTH_PUBLIC_KEY_DEFAULTED ON CACHE INTERNAL "")
endif()
set(TONEHAVEN_PLATFORM_TAG "linux" CACHE STRING
    "Platform tag the service expects in X-Plugin-OS and version checks (\"mac\" on macOS)")

include(${CMAKE_CURRENT_LIST_DIR}/ServiceAddressCheck.cmake)
foreach(address TONEHAVEN_WEB_ORIGIN TONEHAVEN_SITE_ORIGIN TONEHAVEN_AUTH_BASE_URL)
    tonehaven_require_secure_address(${address} "${${address}}")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/ServiceSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/ServiceSettings.h @ONLY)
