list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CrashTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportWriterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportPruneTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportUploadTests.cpp)

# The built standalone app runs as its own process and is sent a fatal signal.
list(APPEND TONEHAVEN_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrashStandaloneAppTests.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/CrashStandaloneAppTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_STANDALONE_APP=\"$<TARGET_FILE:Tonehaven_Standalone>\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS Tonehaven_Standalone)
