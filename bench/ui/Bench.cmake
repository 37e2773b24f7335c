list(APPEND TONEHAVEN_BENCH_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChatViewBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IdleEditorBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkdownBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamingTurnBench.cpp)
