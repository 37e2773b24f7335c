list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MarkdownParserService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkdownText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptAwareText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimpleMarkdownParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimpleMarkdownParserInline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextToken.cpp)
