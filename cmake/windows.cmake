# The Windows build (cmake/mingw-w64.cmake as the toolchain): okquill.exe and
# the test programs that run under wine. The console, the screens and the flow
# build as they are; what talks to a POSIX host (the terminal device, the
# child spawner, the text file, the sound loader) is left out, and the Windows
# console device and host services of src/console/windows/ stand in for it.
file(GLOB_RECURSE WINDOWS_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cc)
list(FILTER WINDOWS_CORE_SOURCES EXCLUDE REGEX ".*/src/flow/(main|main_win32)\\.cc$")
list(FILTER WINDOWS_CORE_SOURCES EXCLUDE REGEX ".*/src/pkzip/.*")
list(FILTER WINDOWS_CORE_SOURCES EXCLUDE REGEX ".*/src/console/(posix|terminal)/.*")
# Of the sound, only the square wave: the SDL output is the POSIX host's.
list(FILTER WINDOWS_CORE_SOURCES EXCLUDE REGEX ".*/src/console/sound/(audio_output|sdl_loader|quiet_stderr|sound_places)\\.cc$")
list(FILTER WINDOWS_CORE_SOURCES EXCLUDE REGEX
  ".*/src/console/(terminal_[a-z]+|spawn|text_file|audio_output|sdl_loader)\\.cc$")

# GCC 12's string concatenation raises a false -Wrestrict when optimising
# (GCC bug 105651); the native build's compiler does not.
add_compile_options(-Wno-restrict)

add_library(okquill_core STATIC ${WINDOWS_CORE_SOURCES})
target_include_directories(okquill_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
# Unicode Win32 calls only; Windows 10 is the oldest host.
target_compile_definitions(okquill_core PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(okquill_core PUBLIC winmm)

add_executable(okquill src/flow/main_win32.cc)
target_link_libraries(okquill PRIVATE okquill_core)
set_target_properties(okquill PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# PKZIP.exe: the same appender, with the Windows side of its files, its path
# and its arguments. zlib is linked from its static library, so that the
# program needs no zlib1.dll.
set(PKZIP_WINDOWS_SOURCES
  src/pkzip/main.cc src/pkzip/archive_file_shared.cc src/pkzip/archive_update.cc src/pkzip/command_line.cc src/pkzip/refusal.cc
  src/pkzip/zip_directory.cc src/pkzip/zip_member.cc
  src/pkzip/archive_file_win32.cc src/pkzip/arguments_win32.cc src/pkzip/case_path_win32.cc)
find_library(OKQ_MINGW_ZLIB NAMES libz.a REQUIRED)
add_executable(pkzip ${PKZIP_WINDOWS_SOURCES})
target_include_directories(pkzip PRIVATE ${CMAKE_SOURCE_DIR}/src)
# localtime_r is declared where the POSIX thread-safe functions are asked for.
target_compile_definitions(pkzip PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
target_link_libraries(pkzip PRIVATE ${OKQ_MINGW_ZLIB})
set_target_properties(pkzip PROPERTIES OUTPUT_NAME PKZIP RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# GoogleTest from the sources Debian ships with libgtest-dev, built with the
# cross compiler; the tests run under wine from the Linux build's test run.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The model and headless suites, less what needs a POSIX shell, a POSIX sound
# output or the terminal device, and the Windows device's own tests.
set(WINDOWS_TEST_SOURCES
  tests/headless_fixture.cc
  tests/unit/key_decoder_test.cc
  tests/unit/key_record_test.cc
  tests/unit/line_input_test.cc
  tests/unit/text_screen_test.cc
  tests/screens/archive_prompt_test.cc
  tests/screens/closing_screen_test.cc
  tests/screens/description_editor_test.cc
  tests/screens/startup_test.cc
  tests/screens/title_banner_test.cc)
file(GLOB WINDOWS_HOST_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cc)
add_executable(okquill_tests ${WINDOWS_TEST_SOURCES} ${WINDOWS_HOST_TEST_SOURCES})
target_include_directories(okquill_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The shared fixture sets variables with the POSIX calls; the C runtime has _putenv_s.
target_compile_options(okquill_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/windows/posix_env.hh)
target_link_libraries(okquill_tests PRIVATE okquill_core gtest gtest_main)
set_target_properties(okquill_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
