# The token files' fixed values. Changing either makes the tokens written by earlier builds
# unreadable (their users sign in again).
set(TONEHAVEN_TOKEN_APP_ID "com.tonehaven.secrets" CACHE STRING
    "Application identifier (21 characters) mixed into the key of the token files")
set(TONEHAVEN_TOKEN_LEGACY_KEY "3a60da473b2830c698ca11b98e238bd2c5049e06a35e56d8eab7e2f098695878" CACHE STRING
    "The 32-byte key of legacy token files, as 64 hexadecimal digits")
string(LENGTH "${TONEHAVEN_TOKEN_APP_ID}" tonehaven_app_id_length)
if(NOT tonehaven_app_id_length EQUAL 21)
    message(FATAL_ERROR "TONEHAVEN_TOKEN_APP_ID must be 21 characters long")
endif()
if(NOT TONEHAVEN_TOKEN_LEGACY_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "TONEHAVEN_TOKEN_LEGACY_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${TONEHAVEN_TOKEN_LEGACY_KEY}" tonehaven_legacy_key_length)
if(NOT tonehaven_legacy_key_length EQUAL 64)
    message(FATAL_ERROR "TONEHAVEN_TOKEN_LEGACY_KEY must be 64 hexadecimal digits")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/TokenStoreSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/TokenStoreSettings.h @ONLY)

list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AuthRequests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AuthSessionFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AuthTokenUtils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColdStartValidationCoordinator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrossProcessRefreshLock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeychainItems.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LicenseManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LicenseManagerSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LicenseManagerShared.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecureTokenStore.cpp)
list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ActivationOverlay.cpp)
