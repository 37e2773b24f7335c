list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ThemeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TypographyTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResourceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IconCacheTests.cpp)
