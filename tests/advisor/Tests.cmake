list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PlantedMixes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantedFaultTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdvisorAnswerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdvisorPartsTests.cpp)

# The planted-fault mixes also go through tonehaven-chat --audio, as a real process.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/PlantedFaultTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_CHAT_TOOL=\"$<TARGET_FILE:tonehaven-chat>\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-chat)
# The compact findings a model receives are pinned by a fixture.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AdvisorPartsTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_TEST_FIXTURES_DIR=\"${CMAKE_CURRENT_LIST_DIR}/../fixtures\"")
