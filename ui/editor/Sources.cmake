list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VuveraLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChatItemComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NewChatButtonWithBackground.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditorLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditorProfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditorSidebar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarDividerComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignOutButton.cpp)
