# Settings of the update check and install. Included after project() and ServiceSettings.cmake.
#
# Packages offered by the service are installed only with a valid Ed25519 signature made with the
# private half of TONEHAVEN_UPDATE_PUBLIC_KEY (32 bytes, 64 hex digits). Left empty, a development
# key pair is made once per build tree (build/update-signing-key.pem) for the local service to
# sign with; release builds set the real public key.
set(TONEHAVEN_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key (64 hex digits) that update packages must be signed with")

set(TONEHAVEN_DEV_SIGNING_KEY "${CMAKE_BINARY_DIR}/update-signing-key.pem")
set(update_public_key "${TONEHAVEN_UPDATE_PUBLIC_KEY}")
if(update_public_key STREQUAL "")
    find_program(TONEHAVEN_OPENSSL openssl REQUIRED)
    if(NOT EXISTS "${TONEHAVEN_DEV_SIGNING_KEY}")
        execute_process(COMMAND ${TONEHAVEN_OPENSSL} genpkey -algorithm ed25519 -out "${TONEHAVEN_DEV_SIGNING_KEY}"
                        RESULT_VARIABLE key_result OUTPUT_QUIET ERROR_VARIABLE key_error)
        if(NOT key_result EQUAL 0)
            message(FATAL_ERROR "Cannot make the development update signing key: ${key_error}")
        endif()
        file(CHMOD "${TONEHAVEN_DEV_SIGNING_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    set(public_der "${CMAKE_BINARY_DIR}/update-signing-key.pub.der")
    execute_process(COMMAND ${TONEHAVEN_OPENSSL} pkey -in "${TONEHAVEN_DEV_SIGNING_KEY}" -pubout -outform DER -out "${public_der}"
                    RESULT_VARIABLE key_result OUTPUT_QUIET ERROR_VARIABLE key_error)
    if(NOT key_result EQUAL 0)
        message(FATAL_ERROR "Cannot read the development update signing key: ${key_error}")
    endif()
    # The DER form ends in the 32 raw key bytes.
    file(READ "${public_der}" public_hex HEX)
    string(LENGTH "${public_hex}" hex_length)
    math(EXPR key_start "${hex_length} - 64")
    string(SUBSTRING "${public_hex}" ${key_start} 64 update_public_key)
    message(STATUS "Update packages: development signing key ${TONEHAVEN_DEV_SIGNING_KEY}")
endif()
string(TOLOWER "${update_public_key}" update_public_key)
if(NOT update_public_key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "TONEHAVEN_UPDATE_PUBLIC_KEY must be 64 hex digits (an Ed25519 public key)")
endif()
string(LENGTH "${update_public_key}" key_length)
if(NOT key_length EQUAL 64)
    message(FATAL_ERROR "TONEHAVEN_UPDATE_PUBLIC_KEY must be 64 hex digits (an Ed25519 public key)")
endif()
set(TONEHAVEN_UPDATE_PUBLIC_KEY_HEX "${update_public_key}")

# The version file: the plug-in bundle's Contents/Info.plist and, beside the app, Tonehaven.Info.plist.
set(TONEHAVEN_VERSION_FILE "${CMAKE_BINARY_DIR}/generated/Tonehaven.Info.plist")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${TONEHAVEN_VERSION_FILE} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildVersion.h.in ${CMAKE_BINARY_DIR}/generated/BuildVersion.h @ONLY)
