list(APPEND TONEHAVEN_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CursorReassertListener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CursorSync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecoupledScrollSystem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OptimizedPaintManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PerformanceMonitor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderScheduler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeHistory.cpp)
