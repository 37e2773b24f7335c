list(APPEND TONEHAVEN_BENCH_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InstanceDeletionBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstanceMemoryBench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessBlockBench.cpp)
