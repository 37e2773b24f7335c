list(APPEND TONEHAVEN_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TrendingManifestTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingCacheTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingCarouselLayoutTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingFeedTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingViewTests.cpp)
