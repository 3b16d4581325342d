# Copyright 2026 The Talvimer Authors
# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)

# Builds the Debian package from the configured build into a scratch folder and checks its name,
# version (also the changelog's latest entry), file layout and Depends: the libraries
# dpkg-shlibdeps finds and the runtime pieces no library names.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DAPP_ID=... -DVERSION=... -P check_deb.cmake
foreach(var IN ITEMS BUILD_DIR WORK_DIR APP_ID VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} must be given with -D")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/build_deb.cmake")
set(out "${WORK_DIR}/deb-test")
build_deb("${out}")

function(deb_field name out_var)
  execute_process(COMMAND dpkg-deb --field "${deb}" "${name}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE value ERROR_VARIABLE error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not read ${name}: ${error}")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

deb_field(Package package)
deb_field(Version version)
if(NOT package STREQUAL "talvimer" OR NOT version STREQUAL "${VERSION}-1")
  message(FATAL_ERROR "The package is ${package} ${version}, not talvimer ${VERSION}-1")
endif()

# "libc6 (>= 2.34), qt6-qpa-plugins" -> libc6;qt6-qpa-plugins
deb_field(Depends depends)
string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
string(REGEX REPLACE " *, *" ";" names "${names}")
# Debian 13 renamed libraries whose interface holds a time_t (the 64-bit time transition), and
# moved Qt's SVG icon engine out of libqt6svg6.
file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
if(codename STREQUAL "VERSION_CODENAME=bookworm")
  set(svg_icon_engine libqt6svg6)
else()
  set(svg_icon_engine qt6-svg-plugins)
endif()
set(needed
    libc6 "libstdc\\+\\+6" "libqt6core6(t64)?" "libqt6gui6(t64)?" "libqt6widgets6(t64)?"
    "libqt6webenginecore6(t64)?" "libqt6webenginewidgets6(t64)?"
    libqt6webenginecore6-bin ${svg_icon_engine} fonts-noto-cjk qt6-translations-l10n)
foreach(pattern IN LISTS needed)
  set(found FALSE)
  foreach(name IN LISTS names)
    if(name MATCHES "^${pattern}$")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "Depends lacks ${pattern}: ${depends}")
  endif()
endforeach()
set(unique ${names})
list(REMOVE_DUPLICATES unique)
if(NOT unique STREQUAL names)
  message(FATAL_ERROR "Depends names a package twice: ${depends}")
endif()

execute_process(COMMAND dpkg-deb --contents "${deb}"
                RESULT_VARIABLE result OUTPUT_VARIABLE contents ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb could not list the package: ${error}")
endif()
# Debian packages may not install under /usr/local, and menus look only in the system paths.
if(contents MATCHES " \\./usr/local/" OR contents MATCHES " \\./(opt|home|etc)/")
  message(FATAL_ERROR "The package installs outside /usr:\n${contents}")
endif()
foreach(path IN ITEMS
        ./usr/bin/talvimer
        ./usr/libexec/talvimer/libtalvimer_browser.so
        ./usr/share/applications/${APP_ID}.desktop
        ./usr/share/metainfo/${APP_ID}.metainfo.xml
        ./usr/share/icons/hicolor/scalable/apps/talvimer.svg
        ./usr/share/doc/talvimer/copyright
        ./usr/share/doc/talvimer/changelog.Debian.gz
        ./usr/share/man/man1/talvimer.1.gz
        ./usr/share/lintian/overrides/talvimer)
  string(FIND "${contents}" " ${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The package lacks ${path}:\n${contents}")
  endif()
endforeach()

# lintian does not compare the changelog with the control file, so a new version without a new
# changelog entry would go unnoticed.
execute_process(COMMAND dpkg-deb --fsys-tarfile "${deb}"
                COMMAND tar -xOf - ./usr/share/doc/talvimer/changelog.Debian.gz
                COMMAND gzip -dc
                RESULTS_VARIABLE results OUTPUT_VARIABLE changelog ERROR_VARIABLE error)
if(NOT results STREQUAL "0;0;0")
  message(FATAL_ERROR "Could not read the package's changelog (${results}): ${error}")
endif()
if(NOT changelog MATCHES "^talvimer \\(([^)]+)\\) ")
  message(FATAL_ERROR "The changelog does not start with a talvimer entry:\n${changelog}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "The changelog's latest entry is ${CMAKE_MATCH_1}, the package ${version}; "
                      "a new version needs a new entry in packaging/debian/changelog")
endif()

file(REMOVE_RECURSE "${out}")
message(STATUS "talvimer ${version}: Depends: ${depends}")
