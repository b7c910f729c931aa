# The Windows build (cmake/mingw-w64.cmake as the toolchain): okquill.exe and
# the test programs that run under wine. Every library is the one its folder
# lists (src/CMakeLists.txt adds the folders); the layers that build for every
# host (okq_console, okq_screens, okq_flow) are the same as on Linux, and the
# Windows host (src/hosts/windows/) and console device
# (src/devices/windows_console/) stand in for the POSIX host, the terminal
# device and the sound output.

# GCC 12's string concatenation raises a false -Wrestrict when optimising
# (GCC bug 105651); the native build's compiler does not.
target_compile_options(okq_warnings INTERFACE -Wno-restrict)
# Unicode Win32 calls only; Windows 10 is the oldest host.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# What a user of the download sees of each program: a version resource and a
# manifest (cmake/windows/), no debug information, and the link time taken
# from the commit (scripts/pe-timestamp.py), so that two builds of one commit
# give the same bytes. Source paths are written relative for the same reason.
# Each link leaves its map (TARGET.map), from which the download's notice of
# the code of others is made (below). The programs' folders (src/flow,
# src/pkzip) call okq_windows_program.
enable_language(RC)
find_program(OKQ_PYTHON3 python3)
if(NOT OKQ_PYTHON3)
  okq_missing("python3 (for the link time)" python3 windows)
endif()
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
function(okq_windows_program target file description)
  set(OKQ_RC_FILE ${file})
  set(OKQ_RC_NAME ${target})
  set(OKQ_RC_DESCRIPTION ${description})
  set(OKQ_RC_MANIFEST ${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${CMAKE_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
    ${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest)
  target_link_options(${target} PRIVATE -s -Wl,--no-insert-timestamp -Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/pe-timestamp.py ${CMAKE_SOURCE_DIR} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

# The layers, the Windows host (src/hosts/windows/) and console device
# (src/devices/windows_console/), okquill.exe (src/flow/) and PKZIP.exe with
# its test build (src/pkzip/).
add_subdirectory(src)

# THIRD-PARTY.TXT, for the download beside the programs (CR LF, as its other
# texts): what the two programs carry of mingw-w64 and GCC, statically linked,
# and of zlib, with the copyright holders and licences from the Debian
# copyright files of those packages (cmake/third-party/windows.parts). The
# build stops when a program links a file that no part there covers.
set(OKQ_THIRD_PARTY ${CMAKE_BINARY_DIR}/THIRD-PARTY.TXT)
set(OKQ_THIRD_PARTY_PARTS ${CMAKE_SOURCE_DIR}/cmake/third-party/windows.parts)
add_custom_command(
  OUTPUT ${OKQ_THIRD_PARTY}
  COMMAND ${OKQ_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/third-party-notice.py --crlf
          --own ${CMAKE_BINARY_DIR} --depfile ${CMAKE_BINARY_DIR}/THIRD-PARTY.d
          ${OKQ_THIRD_PARTY_PARTS} ${OKQ_THIRD_PARTY}
          okquill.exe=${CMAKE_BINARY_DIR}/okquill.map PKZIP.exe=${CMAKE_BINARY_DIR}/pkzip.map
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/third-party-notice.py ${OKQ_THIRD_PARTY_PARTS} okquill pkzip
  DEPFILE ${CMAKE_BINARY_DIR}/THIRD-PARTY.d
  COMMENT "Writing THIRD-PARTY.TXT"
  VERBATIM)
add_custom_target(third_party_notice ALL DEPENDS ${OKQ_THIRD_PARTY})

# GoogleTest from the sources Debian ships with libgtest-dev, built with the
# cross compiler; the tests run under wine from the Linux build's test run.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  okq_missing("The GoogleTest sources (/usr/src/googletest)" googletest windows)
endif()
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The model and headless suites that need no POSIX shell, sound output or
# terminal device, and the Windows layer's own tests.
# The fixtures type keys as a terminal sends them: the key decoder's library,
# which calls nothing of the host, comes along.
include(${CMAKE_SOURCE_DIR}/tests/test_sources.cmake)
set(OKQ_WINDOWS_TEST_SOURCES ${OKQ_TEST_SOURCES_SHARED} ${OKQ_TEST_SOURCES_WINDOWS})
list(TRANSFORM OKQ_WINDOWS_TEST_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/tests/)
add_executable(okquill_tests ${OKQ_WINDOWS_TEST_SOURCES})
target_include_directories(okquill_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The shared fixture sets variables with the POSIX calls; the C runtime has _putenv_s.
target_compile_options(okquill_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/windows/posix_env.hh)
target_link_libraries(okquill_tests PRIVATE
  okq_flow okq_headless okq_terminal_input okq_windows_console okq_windows okq_safe_replace okq_warnings gtest gtest_main)
set_target_properties(okquill_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# An archiver that takes its time after a break, for the tests under wine of
# what okquill.exe leaves it.
add_executable(break_tidying_archiver tests/windows/break_tidying_archiver.cc)
target_link_libraries(break_tidying_archiver PRIVATE okq_warnings)
target_link_options(break_tidying_archiver PRIVATE -municode)
set_target_properties(break_tidying_archiver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  OUTPUT_NAME break-tidying-archiver)

# PKZIP.exe among other Windows programs: the test holds the archive open and
# reads back what the new archive kept. It names the programs by their paths
# under wine's Z:, the Linux root.
add_executable(pkzip_windows_tests tests/windows/pkzip_windows_test.cc)
target_compile_definitions(pkzip_windows_tests PRIVATE
  PKZIP_SHIPPED="Z:${CMAKE_BINARY_DIR}/PKZIP.exe" PKZIP_WAITING="Z:${CMAKE_BINARY_DIR}/PKZIP-waiting.exe")
target_include_directories(pkzip_windows_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(pkzip_windows_tests PRIVATE okq_warnings gtest gtest_main)
add_dependencies(pkzip_windows_tests pkzip pkzip_waiting)
set_target_properties(pkzip_windows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
