# Cross build for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix: the posix thread model, whose libstdc++ has
# std::thread and the rest of C++20's library):
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win64 -j
#
# kalderex.exe is linked statically, so it runs on a Windows machine that has
# no MinGW DLLs; it imports only system DLLs (check with
# x86_64-w64-mingw32-objdump -p build-win64/kalderex.exe | grep 'DLL Name').
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KALDEREX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KALDEREX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALDEREX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KALDEREX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KALDEREX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and winpthreads inside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Programs built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
