# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model, for std::thread and std::mutex). Programs are linked
# statically, so they need no DLL but those of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OKQ_MINGW_PREFIX x86_64-w64-mingw32)
find_program(OKQ_MINGW_CXX ${OKQ_MINGW_PREFIX}-g++-posix)
if(NOT OKQ_MINGW_CXX)
  message(FATAL_ERROR "${OKQ_MINGW_PREFIX}-g++-posix was not found: install the Debian package "
    "g++-mingw-w64-x86-64-posix, which is in the windows set (sh scripts/install-deps.sh windows, which make windows "
    "runs for you)")
endif()
set(CMAKE_C_COMPILER ${OKQ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OKQ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${OKQ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OKQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
