list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ListenButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListenChip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListenController.cpp)
