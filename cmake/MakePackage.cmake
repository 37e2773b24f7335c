# Makes the shipped package: cmake -DBUNDLE=... -DAPP=... -DVERSION_FILE=... -DSTAGE=dir -DOUTPUT=file.tar.gz -P MakePackage.cmake
# Layout: Tonehaven.vst3/ (with Contents/Info.plist), Tonehaven (the app), Tonehaven.Info.plist.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY "${BUNDLE}" DESTINATION "${STAGE}")
file(COPY "${APP}" DESTINATION "${STAGE}")
file(COPY "${VERSION_FILE}" DESTINATION "${STAGE}")

find_program(STRIP_PROGRAM strip)
if(STRIP_PROGRAM)
    file(GLOB_RECURSE modules "${STAGE}/Tonehaven.vst3/Contents/*.so")
    foreach(module IN LISTS modules)
        execute_process(COMMAND ${STRIP_PROGRAM} --strip-unneeded "${module}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    execute_process(COMMAND ${STRIP_PROGRAM} --strip-all "${STAGE}/Tonehaven" COMMAND_ERROR_IS_FATAL ANY)
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${OUTPUT}" --format=gnutar Tonehaven.vst3 Tonehaven Tonehaven.Info.plist
                WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${STAGE}")
message(STATUS "package: ${OUTPUT}")
