# Service addresses carry sign-in tokens and chats: they must use https, except plain http to a
# loopback host of this computer (127.0.0.0/8, localhost, [::1]) for the local service. The
# clients hold every address they contact to the same rule at run time.
#
# Also runs as a script, for the tests: cmake -DTONEHAVEN_CHECK_ADDRESS=URL -P ServiceAddressCheck.cmake

function(tonehaven_is_secure_address url result)
    string(STRIP "${url}" address)
    string(TOLOWER "${address}" address)
    set(octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
    set(secure FALSE)
    if(address MATCHES "^https://.+")
        set(secure TRUE)
    elseif(address MATCHES "^http://(localhost|127\\.${octet}\\.${octet}\\.${octet}|\\[::1\\])(:[0-9]+)?([/?#].*)?$")
        set(secure TRUE)
    endif()
    set(${result} ${secure} PARENT_SCOPE)
endfunction()

function(tonehaven_require_secure_address name url)
    if("${url}" STREQUAL "")
        return()
    endif()
    tonehaven_is_secure_address("${url}" secure)
    if(NOT secure)
        message(FATAL_ERROR "${name} is \"${url}\": service addresses must use https:// "
                            "(plain http:// only to this computer: 127.0.0.1, localhost or [::1]), "
                            "so that tokens and chats never travel in clear text.")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED TONEHAVEN_CHECK_ADDRESS)
    tonehaven_require_secure_address(TONEHAVEN_CHECK_ADDRESS "${TONEHAVEN_CHECK_ADDRESS}")
endif()
