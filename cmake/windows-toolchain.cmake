# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads, so
# std::thread and std::mutex work):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVEL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVEL_MINGW}-g++-posix)
set(CMAKE_ASM_COMPILER ${KORVEL_MINGW}-gcc-posix)
set(CMAKE_RC_COMPILER ${KORVEL_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVEL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Windows 10 and later.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# One self-contained executable: the C++ runtime and the thread library are
# linked in, so no MinGW library has to be shipped beside it.
add_link_options(-static -static-libgcc -static-libstdc++)
# The header-only libraries the host uses, taken from the build machine's
# system headers one by one (never the whole /usr/include).
set(KORVEL_SYSTEM_HEADERS /usr/include CACHE PATH "Where Asio and nlohmann/json headers are")
# This GCC 12 warns wrongly about overlapping copies inside std::string's own
# concatenation at -O2 (GCC bug 105329); the warning is off for this build only.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
