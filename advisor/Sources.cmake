list(APPEND TONEHAVEN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AdviceWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DynamicsCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FigureText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KnowledgeBase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoudnessCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeasurementReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MixAdvisor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuestionTopics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuestionWords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SectionCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StereoCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TechnicalCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TonalBalanceCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TonalProfile.cpp)
