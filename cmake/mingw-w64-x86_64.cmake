# Cross-building the Windows programs (x86-64) on Debian with MinGW-w64, the POSIX-threads
# flavour of its compilers (std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SFX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SFX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SFX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SFX_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SFX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
