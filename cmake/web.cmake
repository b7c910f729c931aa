# The page (emscripten's toolchain, `make web`): okquill.js and okquill.wasm
# with the page's own script inside (web/page.js), index.html, and the font
# converted from Debian's Unifont with its licence beside it, all in
# site/ of the build tree, a static folder that any web server serves. The
# layers that build for every host (okq_console, okq_screens, okq_flow in
# src/CMakeLists.txt) are the same as on Linux; src/devices/web_page/ is the
# page's device and src/hosts/web/ its host.

# The run ends by unwinding (RunEnd), and the archiver refuses by throwing.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

add_subdirectory(src)

# The archiver in the page: its zip code on the plain file layer (the one of
# pkzip_plain_lib in src/pkzip/CMakeLists.txt, which the native tests run),
# with the browser's deflate (no zlib).
add_library(pkzip_page STATIC
  src/pkzip/archive_file_plain.cc src/pkzip/archive_file_posix.cc src/pkzip/archive_file_shared.cc
  src/pkzip/archive_update.cc src/pkzip/case_path_posix.cc src/pkzip/command_line.cc src/pkzip/deflater_whole.cc
  src/pkzip/pkzip_run.cc src/pkzip/refusal.cc src/pkzip/zip_directory.cc src/pkzip/zip_member.cc)
target_include_directories(pkzip_page PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pkzip_page PUBLIC okq_safe_replace_plain okq_plain_text PRIVATE okq_warnings)

# The page's host: the clock, the page's shell with its one program, PKZIP in
# the same process, the text file on the page's files, the tones.
add_library(okq_web STATIC
  src/hosts/web/page_archiver.cc
  src/hosts/web/web_files.cc
  src/hosts/web/child_process.cc
  src/hosts/web/text_file.cc
  src/hosts/web/tone_output.cc
  src/hosts/web/web_host.cc
  src/sound/square_wave.cc)
target_link_libraries(okq_web PUBLIC okq_console pkzip_page PRIVATE okq_warnings)

# The device in the page: its cells and its keys.
add_library(okq_web_page STATIC
  src/devices/web_page/browser_keys.cc
  src/devices/web_page/page_cells.cc
  src/devices/web_page/web_device.cc)
target_link_libraries(okq_web_page PUBLIC okq_console PRIVATE okq_warnings)

set(OKQ_SITE ${CMAKE_BINARY_DIR}/site)
file(MAKE_DIRECTORY ${OKQ_SITE})

add_executable(okquill src/flow/main_web.cc)
target_link_libraries(okquill PRIVATE okq_flow okq_web_page okq_web okq_warnings)
# Only the .js and the .wasm: emscripten's HTML minifier fails on Debian,
# and the page is the project's own. ASYNCIFY lets every wait of the console
# sleep in the browser's event loop, so no worker and no special headers are
# needed; its stack holds the deepest wait (the archiver's deflate).
set(OKQ_PAGE_SCRIPT ${CMAKE_SOURCE_DIR}/web/page.js)
target_link_options(okquill PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_okq_page_run,_okq_page_key,_okq_page_paste,_okq_page_glyph,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,stringToUTF8,lengthBytesUTF8
  --pre-js ${OKQ_PAGE_SCRIPT})
set_property(TARGET okquill APPEND PROPERTY LINK_DEPENDS ${OKQ_PAGE_SCRIPT})
set_target_properties(okquill PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${OKQ_SITE})

# The font: Unifont's 8x16 glyphs for code page 437's Unicode blocks.
set(OKQ_UNIFONT /usr/share/unifont/unifont.hex)
set(OKQ_UNIFONT_COPYRIGHT /usr/share/doc/unifont/copyright)
if(NOT EXISTS ${OKQ_UNIFONT})
  okq_missing("GNU Unifont's glyphs (${OKQ_UNIFONT})" unifont web)
endif()
find_program(OKQ_PYTHON3 python3)
if(NOT OKQ_PYTHON3)
  okq_missing("python3 (for the page's font)" python3 web)
endif()
add_custom_command(
  OUTPUT ${OKQ_SITE}/unifont-cp437.hex ${OKQ_SITE}/unifont-cp437.LICENSE.txt
  COMMAND ${OKQ_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/web-font.py ${OKQ_UNIFONT} ${OKQ_UNIFONT_COPYRIGHT}
          ${OKQ_SITE}/unifont-cp437.hex ${OKQ_SITE}/unifont-cp437.LICENSE.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-font.py ${OKQ_UNIFONT}
  VERBATIM)
add_custom_command(
  OUTPUT ${OKQ_SITE}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/index.html ${OKQ_SITE}/index.html
  DEPENDS ${CMAKE_SOURCE_DIR}/web/index.html
  VERBATIM)
add_custom_target(okq_site ALL DEPENDS ${OKQ_SITE}/unifont-cp437.hex ${OKQ_SITE}/index.html)
