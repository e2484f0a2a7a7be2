# Builds the .deb with CPack and runs lintian on it: no errors allowed.
# Warnings are printed, so a run shows what is left.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DLINTIAN=... -P CheckPackage.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT result EQUAL 0 OR NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made no package:\n${output}")
endif()
execute_process(COMMAND ${LINTIAN} --no-tag-display-limit ${packages}
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
message(STATUS "lintian on ${packages}:\n${report}")
if(report MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian found errors")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
