# Cross-compiling for Windows with Debian's mingw-w64 compilers.
#
#   KUV_MINGW_ARCH  i686 (32-bit Windows, the deliverables' target) or
#                   x86_64 (64-bit Windows; the build that runs under wine)
#
# The "posix" thread flavour of the compilers: std::thread and friends need
# it. Every program links its C and C++ runtimes statically, so a program
# folder needs no DLL but our own.
if(NOT KUV_MINGW_ARCH)
  set(KUV_MINGW_ARCH x86_64)
endif()
# try_compile projects read this file again and need the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KUV_MINGW_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KUV_MINGW_ARCH})
set(KUV_MINGW_TRIPLE ${KUV_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${KUV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KUV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KUV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${KUV_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KUV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine's 64-bit loader (32-bit programs cannot run
# on the machines we test on); see tests/windows/wine-run. The build adds
# the wine prefix to use.
if(KUV_MINGW_ARCH STREQUAL "x86_64")
  get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run
                         ABSOLUTE)
endif()
