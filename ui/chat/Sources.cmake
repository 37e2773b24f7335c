list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChatBubblePool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatHeightCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatPipelineView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatScrollViewport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatViewRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OptimizedChatView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollToBottomButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollbarAutoHider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShowMoreButton.cpp)
