list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TestAudio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalyzeToolTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalyzerHostileInputTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalyzerInputTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalyzerLevelsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalyzerLoudnessTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalyzerSpectrumTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AsyncAudioAnalyzerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeasurementsTextTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mpg123AudioReaderTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SampleMixToolTests.cpp)

set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AnalyzerHostileInputTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_AUDIO_FIXTURES=\"${TONEHAVEN_TEST_DIR}/fixtures/audio\"")

# The command-line analyser is tested as a real process.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AnalyzeToolTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_ANALYZE_TOOL=\"$<TARGET_FILE:tonehaven-analyze>\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-analyze)

# The sample mix generator is tested as a real process, its output measured by the analyser.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/SampleMixToolTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_SAMPLEMIX_TOOL=\"$<TARGET_FILE:tonehaven-samplemix>\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-samplemix)
