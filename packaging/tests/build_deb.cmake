# Copyright 2026 The Talvimer Authors
# SPDX-License-Identifier: MIT

# Included by the package checks: builds the Debian package from the configured build into an
# emptied scratch folder and sets `deb` to its path. cpack first brings the build up to date, as
# the package target does. BUILD_DIR is the build; the caller names the folder.
function(build_deb out)
  file(REMOVE_RECURSE "${out}")
  execute_process(
    COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${out}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CPack reports a missing dpkg-shlibdeps as a warning only, so its words are checked too.
  if(NOT result EQUAL 0 OR output MATCHES "CPack Error|CMake Warning|shlibdeps.*not found")
    message(FATAL_ERROR "cpack failed (${result}):\n${output}")
  endif()

  file(GLOB debs "${out}/*.deb")
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "Expected one .deb in ${out}, found ${count}: ${debs}")
  endif()
  set(deb "${debs}" PARENT_SCOPE)
endfunction()
