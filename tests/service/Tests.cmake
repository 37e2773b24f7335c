list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BrowserOpenerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonTextTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatFormatTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedWorkerServicesTests.cpp)
