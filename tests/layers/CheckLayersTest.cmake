# Runs the layer check on a small tree with known upward includes and on files that only include
# downwards, and expects exactly the upward ones reported.
#   cmake -DSCRIPT=<check-layers.cmake> -DTREE=<tree> -P CheckLayersTest.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -P ${SCRIPT}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")

if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with upward includes:\n${report}")
endif()

set(expected
    "advisor/PaintingTheAdvice.cpp: includes ui/look/ThemeColours.h"
    "analysis/AskingTheAdvisor.h: includes advisor/MixAdvisor.h"
    "base/AskingTheNetwork.h: includes service/OpenAIClient.h"
    "service/ReachingUp.cpp: includes update/UpdateChecker.h"
    "store/KnowingTheWindow.h: includes ui/editor/PluginEditor.h"
    "ui/look/ReachingIntoTheChat.cpp: includes ui/chat/OptimizedChatView.h")
foreach(line IN LISTS expected)
    string(FIND "${report}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "not reported: ${line}\n${report}")
    endif()
endforeach()

foreach(allowed "account/AllowedBelow.cpp" "ui/editor/AllowedBelow.cpp" "ui/look/AllowedBelow.cpp"
                "advisor/PaintingTheAdvice.cpp: includes analysis/" "plugin/PluginEntry.cpp"
                "tools/NotChecked.cpp" "service/ReachingUp.cpp: includes base/")
    string(FIND "${report}" "${allowed}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "reported although allowed: ${allowed}\n${report}")
    endif()
endforeach()

string(REGEX MATCHALL "includes [^ ]+ from a higher layer" reported "${report}")
list(LENGTH reported count)
if(NOT count EQUAL 6)
    message(FATAL_ERROR "expected 6 upward includes, found ${count}:\n${report}")
endif()
