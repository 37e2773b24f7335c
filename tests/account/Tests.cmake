list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AccountTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TokenStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LocalAuthServiceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignInSessionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignInOverlayTests.cpp)

# tonehaven-chat --sign-in / --sign-out as a real process.
list(APPEND TONEHAVEN_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/SignInCommandTests.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SignInCommandTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_CHAT_TOOL=\"$<TARGET_FILE:tonehaven-chat>\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-chat)
list(APPEND TONEHAVEN_TEST_LINK_LIBRARIES tonehaven_devservice)

# Another process sharing the token files and the refresh lock.
add_executable(tonehaven_account_probe ${CMAKE_CURRENT_LIST_DIR}/AccountProbe.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AccountProbe.cpp PROPERTIES COMPILE_OPTIONS "${TONEHAVEN_WARNING_OPTIONS}")
target_link_libraries(tonehaven_account_probe PRIVATE tonehaven_core)
set_target_properties(tonehaven_account_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven_account_probe)
list(APPEND TONEHAVEN_TEST_DEFINITIONS TONEHAVEN_ACCOUNT_PROBE="$<TARGET_FILE:tonehaven_account_probe>")
