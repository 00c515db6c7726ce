# The warnings every C++ target of the build is compiled with, each one an error, on g++ and on
# clang alike: the product's layers, the tools, the tests and their fixtures, the benchmarks and
# the fuzzers. Third-party headers come in as system headers, so only our own code is judged.
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE -Wall -Wextra)
# The mingw-w64 build reports its warnings without failing: it has yet to be seen clean with them
# as errors.
if(NOT WIN32)
  target_compile_options(korvane_warnings INTERFACE -Werror)
endif()

# Links korvane_warnings into every target that compiles code, in `dir` and below; called once at
# the end of the top-level list, so that no target, present or future, is left out.
function(korvane_warnings_everywhere dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE korvane_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    korvane_warnings_everywhere(${subdir})
  endforeach()
endfunction()
