# The layers of src/ as build targets. Each folder is one static library, and a file sees only the
# headers of its own folder and of the targets it links: the include path of a target holds one
# link per folder it may use (build/include/<target>/<folder> -> src/<folder>), never src/ itself,
# so an include of a layer above fails to compile.

set(KORVANE_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

# A folder of the include path of `target`, named `name`, that is `path`: a link, made at configure time.
function(korvane_stage_link target name path)
  set(link ${KORVANE_INCLUDE_ROOT}/${target}/${name})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${path} ${link} SYMBOLIC)
  endif()
endfunction()

# korvane_module(<target> <folder> [SOURCES <file>...]): the library of src/<folder>, its headers
# included as "<folder>/<name>.h" by the target itself and by whoever links it. Without SOURCES
# the library is every .cpp of the folder (never a subfolder's).
function(korvane_module target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES")
  set(dir ${CMAKE_SOURCE_DIR}/src/${folder})
  if(arg_SOURCES)
    set(sources ${arg_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  korvane_stage_link(${target} ${folder} ${dir})
  target_include_directories(${target} PUBLIC ${KORVANE_INCLUDE_ROOT}/${target})
endfunction()

# korvane_headers(<target> <header>...): an interface target of single headers of src/, included by
# their bare names.
function(korvane_headers target)
  add_library(${target} INTERFACE)
  foreach(header ${ARGN})
    get_filename_component(name ${header} NAME)
    korvane_stage_link(${target} ${name} ${header})
  endforeach()
  target_include_directories(${target} INTERFACE ${KORVANE_INCLUDE_ROOT}/${target})
endfunction()

# korvane_system_sources(<target> <folder>): the operating-system side of src/<folder>, one build
# picks: <folder>/win32/*.cpp for Windows, <folder>/posix/*.cpp everywhere else. Both sides
# implement the same headers of the folder.
function(korvane_system_sources target folder)
  if(WIN32)
    set(side win32)
  else()
    set(side posix)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/${side}/*.cpp)
  target_sources(${target} PRIVATE ${sources})
endfunction()
