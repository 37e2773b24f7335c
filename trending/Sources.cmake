list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TrendingCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingCarouselLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingManifest.cpp)
list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TrendingArrowsFade.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingCategoryToggle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingChevronButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingViewCard.cpp)
