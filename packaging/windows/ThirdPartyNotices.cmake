# THIRD-PARTY-NOTICES.txt: what the Windows package redistributes (Qt, the MinGW-w64 and
# GCC runtimes), with the exact versions, Qt's build options, where the source is, and
# the licence texts and notices, taken from Debian's own copyright files of the very
# packages the DLLs come from.

# What scripts/windows/build-qt.sh recorded about the Qt it built.
get_filename_component(qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(qt_build_record "${qt_prefix}/brevato-qt-build.txt")
if(NOT EXISTS "${qt_build_record}")
  message(FATAL_ERROR "${qt_build_record} is missing: build Qt for Windows with scripts/windows/build-qt.sh")
endif()
file(STRINGS "${qt_build_record}" qt_record)
set(qt_options "")
foreach(line IN LISTS qt_record)
  if(line MATCHES "^debian_version=(.*)$")
    set(qt_debian_version "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^compiler=(.*)$")
    set(qt_compiler "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^option=(.*)$")
    string(APPEND qt_options "            ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" qt_options "${qt_options}")
string(REGEX REPLACE "\\+dfsg.*$" "" qt_upstream_version "${qt_debian_version}")
string(REPLACE "+" "%2B" qt_debian_version_url "${qt_debian_version}")

function(debian_package_version package out)
  execute_process(COMMAND dpkg-query -W -f=\${source:Version} ${package}
                  OUTPUT_VARIABLE version RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed OR version STREQUAL "")
    message(FATAL_ERROR "The Debian package ${package} is not installed: its version goes into the notices")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
debian_package_version(mingw-w64-x86-64-dev mingw_runtime_version)
debian_package_version(gcc-mingw-w64-x86-64-posix-runtime gcc_runtime_version)

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/notices-head.txt @ONLY)
file(READ ${CMAKE_CURRENT_BINARY_DIR}/notices-head.txt notices)
set(section 4)
foreach(title_and_file
    "GNU Lesser General Public License, version 3|/usr/share/common-licenses/LGPL-3"
    "GNU General Public License, version 3|/usr/share/common-licenses/GPL-3"
    "Debian's copyright file of qt6-base|/usr/share/doc/libqt6core6/copyright"
    "Debian's copyright file of mingw-w64|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "Debian's copyright file of gcc-mingw-w64, with the GCC Runtime Library Exception|/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright")
  string(REPLACE "|" ";" pair "${title_and_file}")
  list(GET pair 0 title)
  list(GET pair 1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: it goes into the notices")
  endif()
  file(READ "${file}" text)
  string(APPEND notices "\n\n${section}. ${title}\n---------\n\n${text}")
  math(EXPR section "${section} + 1")
endforeach()
# CRLF and a byte-order mark, so that every Notepad shows it right.
string(REPLACE "\n" "\r\n" notices "${notices}")
set(third_party_notices ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${third_party_notices} "${byte_order_mark}${notices}")
