list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChatInputEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InputBarController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InputLineMode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptRunFonts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScrollIndicatorFader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SendButtonComponent.cpp)
