# SPDX-License-Identifier: MIT
# Build functions shared by every folder.

# The warnings every target of ours compiles with. They are errors only where
# the build asks for it (CMAKE_COMPILE_WARNING_AS_ERROR: the test command, CI,
# developers' builds), never in a user's build with a newer compiler.
function(qlog_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# With QLOG_CHECK_LAYERS each layer is also linked alone, as a shared object
# that must not leave a symbol undefined: what it calls must be in it or in
# the layers it links, so a call upwards fails to link even when the
# programs' link order would hide it.
option(QLOG_CHECK_LAYERS "Link each layer alone to check that it calls no layer above it" OFF)
if(QLOG_CHECK_LAYERS)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  file(WRITE ${PROJECT_BINARY_DIR}/layer_alone.cpp "// Each layer's objects, linked alone.\n")
endif()

# qlog_layer(NAME [SOURCES files...] [HEADERS files...] [LIBS targets...])
#
# One layer's library, by default every .cpp and .h of the calling folder.
# Its headers are reachable only by what links the library: they are linked
# into an include root of its own (build/include/NAME/<folder>/...), so a
# header of a layer above, or of a program, is "No such file" here. LIBS
# are the layers directly below.
function(qlog_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;HEADERS;LIBS" ${ARGN})
  # Not named: the folder's files; named, even with nothing: those.
  foreach(kind SOURCES HEADERS)
    if(NOT DEFINED L_${kind} AND NOT kind IN_LIST L_KEYWORDS_MISSING_VALUES)
      set(pattern *.cpp)
      if(kind STREQUAL "HEADERS")
        set(pattern *.h)
      endif()
      file(GLOB L_${kind} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    endif()
  endforeach()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(h ${L_HEADERS})
    get_filename_component(base ${h} NAME)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${base} ${root}/${folder}/${base} SYMBOLIC)
  endforeach()
  if(NOT L_SOURCES)
    # Headers only: nothing to compile or to link alone.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  qlog_warnings(${name})
  if(QLOG_CHECK_LAYERS)
    add_library(${name}_alone SHARED ${PROJECT_BINARY_DIR}/layer_alone.cpp)
    target_link_libraries(${name}_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    target_link_options(${name}_alone PRIVATE -Wl,--no-undefined)
    set_target_properties(${name}_alone PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/layers)
  endif()
endfunction()

# Where the programs that the menu starts are installed: not on PATH, where
# only the commands a person types belong.
set(QLOG_PROGRAM_DIR lib/qsolog)

# qlog_program(NAME [STARTED_BY_MENU] LIBS targets...)
#
# A program in its own folder: main.cpp is the executable NAME (into
# build/bin, installed into bin/, or with STARTED_BY_MENU into
# QLOG_PROGRAM_DIR), the folder's other modules and headers a library
# prog_NAME that scenario tests link too. LIBS are the layers it uses.
function(qlog_program name)
  cmake_parse_arguments(P "STARTED_BY_MENU" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(uses ${P_LIBS})
  if(sources OR headers)
    qlog_layer(prog_${name} SOURCES ${sources} HEADERS ${headers} LIBS ${P_LIBS})
    set_property(GLOBAL APPEND PROPERTY QLOG_PROGRAM_LIBS prog_${name})
    set(uses prog_${name})
  endif()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE ${uses})
  qlog_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  if(P_STARTED_BY_MENU)
    install(TARGETS ${name} RUNTIME DESTINATION ${QLOG_PROGRAM_DIR})
  else()
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# qlog_tool(NAME SOURCE DIR LIBS targets...): a test, test tool or benchmark
# built from one file into build/DIR.
function(qlog_tool name source dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  qlog_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${dir})
endfunction()
