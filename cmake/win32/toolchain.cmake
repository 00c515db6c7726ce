# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, for std::thread
# and std::mutex). Everything is linked statically, so that a test executable runs under Wine
# without any DLL of the toolchain beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVANE_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW}-windres)

# The libraries built for Windows by scripts/build-win-deps, then the toolchain's own.
set(KORVANE_WIN_DEPS "" CACHE PATH "Install prefix of the third-party libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH ${KORVANE_WIN_DEPS} /usr/${KORVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives before import libraries (zlib ships both).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 8 and later: the calls used are all there, and Wine reports a later version anyway.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0602")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0602")
