# Installs the library from BUILD_DIR into a folder of its own, builds the consumer project against
# that install, and reads a cell of a corpus workbook with it.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DBUILD_TYPE=... -P InstallTest.cmake
set(workbook ${SOURCE_DIR}/../shared/corpus/excel/files/ErrorTypes.xlsx)
if(NOT EXISTS ${workbook})
    message("SKIP: the shared corpus is not beside the checkout")
    return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output ${out} PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/Install/consumer -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/tabulo-consumer ${workbook} 2 1)
string(STRIP "${run_output}" text)
if(NOT text STREQUAL "#NULL!")
    message(FATAL_ERROR "the consumer read \"${text}\" where Excel shows \"#NULL!\"")
endif()
message("the installed library read ${workbook}: \"${text}\"")
