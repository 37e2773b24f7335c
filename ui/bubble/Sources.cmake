list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BubbleAttachments.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleInteraction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubblePainter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTableViewports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTextLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTextRendering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTextSelection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatBubbleComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegenerateButtonComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableComponent.cpp)
