list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UpdateTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateCheckerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackageSignatureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateInstallerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateDownloaderTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateToolTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateOverlayModelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateOverlayTests.cpp)

# The update tool runs as its own process against the local service, also its own process.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/UpdateToolTests.cpp PROPERTIES
    COMPILE_DEFINITIONS "TONEHAVEN_UPDATE_TOOL=\"$<TARGET_FILE:tonehaven-update>\";TONEHAVEN_DEV_SIGNING_KEY_FILE=\"${TONEHAVEN_DEV_SIGNING_KEY}\"")
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-update tonehaven-devservice Tonehaven_Standalone)
