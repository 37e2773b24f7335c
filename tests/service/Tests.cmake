list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BrowserOpenerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DelayedCallsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageDecodingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonTextTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Utf8TextTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonDepthTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DevServiceLimitsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NetworkReachabilityTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatFormatTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedWorkerServicesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SseStreamParserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpConnectionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatTransportTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatStreamingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioUploadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WebSearchTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DevServiceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DevServiceDialectTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServiceAddressTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpstreamTests.cpp)

# The loopback tests run against the local service, in-process and as its own executable.
list(APPEND TONEHAVEN_TEST_LINK_LIBRARIES tonehaven_devservice)
# The upstream tests start their own small model server.
pkg_check_modules(TONEHAVEN_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
list(APPEND TONEHAVEN_TEST_LINK_LIBRARIES PkgConfig::TONEHAVEN_TEST_HTTPLIB)
list(APPEND TONEHAVEN_TEST_HELPER_TARGETS tonehaven-devservice)
list(APPEND TONEHAVEN_TEST_DEFINITIONS TONEHAVEN_DEVSERVICE_PATH="$<TARGET_FILE:tonehaven-devservice>")
