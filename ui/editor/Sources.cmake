list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VuveraLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatHistoryPager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatItemComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationNavigator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConversationSidebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorBackground.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorHeader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageComposer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NewChatButtonWithBackground.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfilePanel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarDividerComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignOutButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrendingPicks.cpp)
