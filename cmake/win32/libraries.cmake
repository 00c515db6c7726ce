# The third-party libraries of the Windows build, as static libraries built by
# scripts/build-win-deps into KORVANE_WIN_DEPS, under the target names that the Linux build gets
# from pkg-config, so that every folder's CMakeLists.txt reads the same on both systems.
if(NOT EXISTS ${KORVANE_WIN_DEPS}/.built)
  message(FATAL_ERROR "No libraries for Windows in '${KORVANE_WIN_DEPS}': run scripts/build-win-deps first")
endif()
set(deps ${KORVANE_WIN_DEPS})
set(mingw /usr/${KORVANE_MINGW})

function(korvane_imported name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBRARIES;DEFINITIONS")
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
    INTERFACE_LINK_LIBRARIES "${arg_LIBRARIES}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINITIONS}")
endfunction()

korvane_imported(PkgConfig::LIBARCHIVE
  LIBRARIES ${deps}/lib/libarchive_static.a ${deps}/lib/libbz2.a ${deps}/lib/libzstd.a ${mingw}/lib/libz.a
  DEFINITIONS LIBARCHIVE_STATIC)
add_library(PkgConfig::LIBZ INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::LIBZ PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${mingw}/include INTERFACE_LINK_LIBRARIES ${mingw}/lib/libz.a)
korvane_imported(PkgConfig::LIBCURL
  LIBRARIES ${deps}/lib/libcurl.a ${mingw}/lib/libz.a ws2_32 crypt32 bcrypt secur32 advapi32
  DEFINITIONS CURL_STATICLIB)
korvane_imported(PkgConfig::YAMLCPP LIBRARIES ${deps}/lib/libyaml-cpp.a DEFINITIONS YAML_CPP_STATIC_DEFINE)
korvane_imported(PkgConfig::LIBIDN2 LIBRARIES ${deps}/lib/libidn2.a DEFINITIONS IDN2_STATIC)

# Header-only libraries come from Debian's packages of headers, through folders that hold only
# them (the host's /usr/include must not reach the Windows compiler).
set(header_root ${CMAKE_BINARY_DIR}/host-headers)
foreach(entry nlohmann asio asio.hpp)
  if(NOT EXISTS ${header_root}/${entry})
    file(MAKE_DIRECTORY ${header_root})
    file(CREATE_LINK /usr/include/${entry} ${header_root}/${entry} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${header_root})
add_library(korvane_host_headers INTERFACE)
target_include_directories(korvane_host_headers SYSTEM INTERFACE ${header_root})
