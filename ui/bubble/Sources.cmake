list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTextLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BubbleTextRendering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatBubbleComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatBubbleInteraction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatBubblePaint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegenerateButtonComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TableComponent.cpp)
