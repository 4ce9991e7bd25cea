# The include check of velmar_uses (cmake/velmar_uses.cmake), run by
# `cmake -P` as a build step of each target, and at configure time.
#
# VELMAR_USES_RULES names the file velmar_uses wrote for the target, which sets
#   VELMAR_USES_ROOT     the project's source folder
#   VELMAR_USES_TARGET   the target whose code is checked, for the message
#   VELMAR_USES_FILES    its files, absolute paths
#   VELMAR_USES_FOLDERS  the folders besides their own its files may include
#                        from, as paths from the root ("core", "tools/sim")
#
# An include is looked up as the compiler does: beside the including file
# first (quoted only), then from the project root. One that names no file of
# the project (Qt, the C++ library, a generated .moc) is not ours to judge.
# Its folder is the one the found file lies in, and a folder stands for its
# own files only: "tests" allows tests/test_support.h, not tests/app/.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
include(${VELMAR_USES_RULES})

set(velmar_uses_wrong "")
foreach(velmar_uses_file IN LISTS VELMAR_USES_FILES)
  if(NOT EXISTS ${velmar_uses_file})
    continue()  # gone since the configure step, which runs again and forgets it
  endif()
  cmake_path(GET velmar_uses_file PARENT_PATH velmar_uses_dir)
  file(RELATIVE_PATH velmar_uses_own ${VELMAR_USES_ROOT} ${velmar_uses_dir})
  file(STRINGS ${velmar_uses_file} velmar_uses_lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(velmar_uses_line IN LISTS velmar_uses_lines)
    if(NOT velmar_uses_line MATCHES "include[ \t]*([<\"])([^>\"]+)")
      continue()
    endif()
    set(velmar_uses_path ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_1 STREQUAL "\"" AND EXISTS ${velmar_uses_dir}/${velmar_uses_path})
      set(velmar_uses_found ${velmar_uses_dir}/${velmar_uses_path})
    elseif(EXISTS ${VELMAR_USES_ROOT}/${velmar_uses_path})
      set(velmar_uses_found ${VELMAR_USES_ROOT}/${velmar_uses_path})
    else()
      continue()
    endif()
    cmake_path(NORMAL_PATH velmar_uses_found)
    cmake_path(GET velmar_uses_found PARENT_PATH velmar_uses_from)
    file(RELATIVE_PATH velmar_uses_from ${VELMAR_USES_ROOT} ${velmar_uses_from})
    if(velmar_uses_from STREQUAL velmar_uses_own OR velmar_uses_from IN_LIST VELMAR_USES_FOLDERS)
      continue()
    endif()
    file(RELATIVE_PATH velmar_uses_shown ${VELMAR_USES_ROOT} ${velmar_uses_file})
    string(APPEND velmar_uses_wrong
           "\n  ${velmar_uses_shown} includes \"${velmar_uses_path}\" from ${velmar_uses_from}/, "
           "which ${VELMAR_USES_TARGET} does not use")
  endforeach()
endforeach()

if(velmar_uses_wrong)
  list(JOIN VELMAR_USES_FOLDERS " " velmar_uses_allowed)
  message(FATAL_ERROR "A wrong arrow between the layers:${velmar_uses_wrong}\n"
                      "${VELMAR_USES_TARGET} may include from its own folder and: ${velmar_uses_allowed} "
                      "(velmar_uses in its CMakeLists.txt; the libraries it links must match)")
endif()
