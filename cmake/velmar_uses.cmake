# The arrows between the layers, stated per target and checked at every build.
#
# velmar_uses(TARGET FOLDER...): the folders whose headers the code of TARGET
# may include besides its own folder, as paths from the top ("core",
# "tools/sim", "tests"). A folder stands for its own files, not for its
# subfolders: "tests" is the test support, "tests/app" the window fixture.
# TARGET's code is its sources, the header of each, and the headers beside
# them that have no source of their name (such as tests/app/window_fixture.h).
#
# Any other #include of a project file fails: at configure time, and as a
# build step that TARGET waits for, which runs again whenever one of those
# files changes; a file added beside them configures anew. So a wrong arrow
# stops `cmake --build` before anything is compiled with it.
#
# velmar_check_uses(), once every target is there: every folder a target
# names must hold code of a library it links, directly or through others,
# so that what a target may include matches what it links.

set(VELMAR_USES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)

function(velmar_uses target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  set(folders "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    if(path MATCHES "\\.(h|cpp)$")
      list(APPEND files ${path})
      cmake_path(GET path PARENT_PATH folder)
      list(APPEND folders ${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(GLOB beside CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.cpp)
    foreach(header IN LISTS beside)
      string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
      if(header MATCHES "\\.h$" AND (source IN_LIST files OR NOT source IN_LIST beside))
        list(APPEND files ${header})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set_property(TARGET ${target} PROPERTY VELMAR_USES ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VELMAR_USES_TARGETS ${target})

  # What the check reads. file(CONFIGURE) leaves it alone while it stays the
  # same, so the step runs again only when the rules or the files change.
  set(rules ${CMAKE_CURRENT_BINARY_DIR}/${target}_uses.cmake)
  set(content "set(VELMAR_USES_ROOT [[${PROJECT_SOURCE_DIR}]])\n")
  string(APPEND content "set(VELMAR_USES_TARGET ${target})\n")
  string(APPEND content "set(VELMAR_USES_FOLDERS ${ARGN})\n")
  string(APPEND content "set(VELMAR_USES_FILES")
  foreach(file IN LISTS files)
    string(APPEND content "\n  [[${file}]]")
  endforeach()
  string(APPEND content ")\n")
  file(CONFIGURE OUTPUT ${rules} CONTENT "${content}" @ONLY)

  set(VELMAR_USES_RULES ${rules})
  include(${VELMAR_USES_SCRIPT})

  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_uses.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DVELMAR_USES_RULES=${rules} -P ${VELMAR_USES_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${VELMAR_USES_SCRIPT} ${rules} ${files}
    COMMENT "Checking what ${target} includes"
    VERBATIM)
  add_custom_target(${target}_uses ALL DEPENDS ${stamp})
  add_dependencies(${target} ${target}_uses)
endfunction()

function(velmar_check_uses)
  get_property(targets GLOBAL PROPERTY VELMAR_USES_TARGETS)
  foreach(target IN LISTS targets)
    # The folders of the code of every library it links, through the closure.
    set(pending ${target})
    set(seen "")
    set(linked "")
    while(pending)
      list(POP_FRONT pending library)
      if(NOT TARGET ${library} OR library IN_LIST seen)
        continue()  # a flag, a generator expression, or one already followed
      endif()
      list(APPEND seen ${library})
      get_target_property(imported ${library} IMPORTED)
      if(imported)
        continue()  # Qt, GoogleTest and the like hold no code of ours
      endif()
      get_target_property(type ${library} TYPE)
      if(type STREQUAL INTERFACE_LIBRARY)
        get_target_property(libraries ${library} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(libraries ${library} LINK_LIBRARIES)
      endif()
      if(libraries)
        list(APPEND pending ${libraries})
      endif()
      if(library STREQUAL target)
        continue()
      endif()
      get_property(sources TARGET ${library} PROPERTY SOURCES)
      get_target_property(source_dir ${library} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
        cmake_path(GET path PARENT_PATH folder)
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
        list(APPEND linked ${folder})
      endforeach()
    endwhile()
    get_property(uses TARGET ${target} PROPERTY VELMAR_USES)
    foreach(folder IN LISTS uses)
      if(NOT folder IN_LIST linked)
        message(FATAL_ERROR "velmar_uses(${target} ...) names ${folder}/, "
                            "but ${target} links no library with code there")
      endif()
    endforeach()
  endforeach()
endfunction()
