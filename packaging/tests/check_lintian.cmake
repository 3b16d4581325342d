# Copyright 2026 The Talvimer Authors
# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)

# Builds the Debian package and runs lintian on it. Any error or warning fails; informational
# and pedantic remarks and the package's own overrides are printed but pass.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DLINTIAN=... -P check_lintian.cmake
foreach(var IN ITEMS BUILD_DIR WORK_DIR LINTIAN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} must be given with -D")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/build_deb.cmake")
set(out "${WORK_DIR}/lintian-test")
build_deb("${out}")

# The tag lines decide: with --show-overrides lintian's --fail-on counts overridden tags too, so
# it runs with none and exits non-zero only when it failed itself. Its remark about running as
# root goes to stderr, shown only then.
execute_process(
  COMMAND ${LINTIAN} --fail-on none --info --display-info --pedantic --show-overrides "${deb}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian did not run (${result}):\n${error}")
endif()
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" faults "${output}")
if(faults)
  list(LENGTH faults count)
  message(FATAL_ERROR "lintian reports ${count} error or warning line(s) for ${deb}")
endif()

file(REMOVE_RECURSE "${out}")
message(STATUS "lintian: no error and no warning")
