list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CachedBlurredBackdrop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CustomTooltipWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmbeddedResources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fade.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GlassyDialogComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HiDPIImageComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IconButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IconCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MinimalContextMenuLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SVGImageComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Theme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Typography.cpp)
