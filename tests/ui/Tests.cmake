list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ThemeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TypographyTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResourceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IconCacheTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LayoutTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UiTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ComponentTests.cpp)
