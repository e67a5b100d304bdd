# A build that reads the test seams cannot be installed: its install script has no rule for the
# program, and `cmake --install` of it fails with the one line that names the release
# configuration, having copied nothing. Needs only the configured build folder, not a build.
# Run as: cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P check_no_program_install.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE scripts "${BUILD_DIR}/*cmake_install.cmake")
if(NOT "${BUILD_DIR}/cmake_install.cmake" IN_LIST scripts)
  message(FATAL_ERROR "no install script in ${BUILD_DIR}")
endif()
foreach(script IN LISTS scripts)
  file(READ "${script}" rules)
  if(rules MATCHES "TYPE EXECUTABLE" OR rules MATCHES "/app/halvo\"")
    message(FATAL_ERROR "${script} has an install rule for the program")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE said)
if(installed EQUAL 0)
  message(FATAL_ERROR "cmake --install of a build with the test seams succeeded")
endif()
if(NOT said MATCHES "\n  This build reads the test seams; installing needs -DHALVO_RELEASE=ON\n")
  message(FATAL_ERROR "cmake --install did not say why on one line: ${said}")
endif()
file(GLOB_RECURSE copied "${PREFIX}/*")
if(copied)
  message(FATAL_ERROR "cmake --install copied files before it stopped: ${copied}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
