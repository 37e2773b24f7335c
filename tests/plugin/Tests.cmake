list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AttachmentIntakeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioFollowUpRulesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatPipelineRulesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatSessionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatTurnBuilderTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatTurnControllerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatTurnTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MixCaptureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModuleUnloadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PromptFixtureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallTests.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/InstallTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_BUILD_DIR=\"${CMAKE_BINARY_DIR}\";TONEHAVEN_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/PromptFixtureTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_TEST_FIXTURES_DIR=\"${CMAKE_CURRENT_LIST_DIR}/../fixtures\"")

# Loads the bundle, runs an instance and lets JUCE unload the module, in a process of its own.
add_executable(vst3_unload_probe ${CMAKE_CURRENT_LIST_DIR}/Vst3UnloadProbe.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Vst3UnloadProbe.cpp PROPERTIES COMPILE_OPTIONS "${TONEHAVEN_WARNING_OPTIONS}")
target_link_libraries(vst3_unload_probe PRIVATE tonehaven_core)
set_target_properties(vst3_unload_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS vst3_unload_probe)

list(APPEND TONEHAVEN_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatToolTests.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ChatToolTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_CHAT_TOOL=\"$<TARGET_FILE:tonehaven-chat>\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-chat)
