list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CrashHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportUploader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportWriter.cpp)
