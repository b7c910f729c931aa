# The page (emscripten's toolchain, `make web`): okquill.js and okquill.wasm
# with the page's own script inside (web/page.js), index.html, the font
# converted from Debian's Unifont with its licence beside it, and the
# licences of the program and of what emscripten compiled into it, all in
# site/ of the build tree, a static folder that any web server serves. Every
# library is the one its folder lists (src/CMakeLists.txt adds the folders);
# the layers that build for every host (okq_console, okq_screens, okq_flow)
# are the same as on Linux; src/devices/web_page/ is the page's device and
# src/hosts/web/ its host.

# The run ends by unwinding (RunEnd), and the archiver refuses by throwing.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The layers, the page's host (src/hosts/web/, with the archiver on its plain
# file layer and the browser's deflate) and device (src/devices/web_page/),
# and okquill (src/flow/).
add_subdirectory(src)

set(OKQ_SITE ${CMAKE_BINARY_DIR}/site)
file(MAKE_DIRECTORY ${OKQ_SITE})

# Only the .js and the .wasm: emscripten's HTML minifier fails on Debian,
# and the page is the project's own. ASYNCIFY lets every wait of the console
# sleep in the browser's event loop, so no worker and no special headers are
# needed; its stack holds the deepest wait (the archiver's deflate).
set(OKQ_PAGE_SCRIPT ${CMAKE_SOURCE_DIR}/web/page.js)
target_link_options(okquill PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_okq_page_run,_okq_page_key,_okq_page_paste,_okq_page_glyph,_okq_page_folder_name,_okq_page_line_to_type,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS,ccall,stringToUTF8,lengthBytesUTF8
  --pre-js ${OKQ_PAGE_SCRIPT})
set_property(TARGET okquill APPEND PROPERTY LINK_DEPENDS ${OKQ_PAGE_SCRIPT})
set_target_properties(okquill PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${OKQ_SITE})
# The link records what it takes in of emscripten's libraries (wasm-ld's
# trace: emcc passes no link map on), for the notice below.
set(OKQ_LINK_TRACE ${CMAKE_BINARY_DIR}/okquill.trace)
set_target_properties(okquill PROPERTIES
  CXX_LINKER_LAUNCHER "sh;${CMAKE_SOURCE_DIR}/scripts/link-trace.sh;${OKQ_LINK_TRACE}")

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
# The copyright file points at the GPL's text on a Debian system: the page
# carries that text as well.
set(OKQ_UNIFONT_GPL /usr/share/common-licenses/GPL-2)
add_custom_command(
  OUTPUT ${OKQ_SITE}/unifont-cp437.hex ${OKQ_SITE}/unifont-cp437.LICENSE.txt ${OKQ_SITE}/unifont-cp437.GPL-2.txt
  COMMAND ${OKQ_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/web-font.py ${OKQ_UNIFONT} ${OKQ_UNIFONT_COPYRIGHT}
          ${OKQ_UNIFONT_GPL} ${OKQ_SITE}/unifont-cp437.hex ${OKQ_SITE}/unifont-cp437.LICENSE.txt
          ${OKQ_SITE}/unifont-cp437.GPL-2.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/web-font.py ${OKQ_UNIFONT} ${OKQ_UNIFONT_COPYRIGHT} ${OKQ_UNIFONT_GPL}
  VERBATIM)
# OKQUILL's own licence, and THIRD-PARTY.txt: what okquill.js and
# okquill.wasm carry of emscripten (its JavaScript runtime; musl, libc++,
# libc++abi, compiler-rt and the allocator, linked in), with the copyright
# holders and licences from emscripten's Debian copyright file
# (cmake/third-party/web.parts). The build stops when the link takes in a
# file that no part there covers.
add_custom_command(
  OUTPUT ${OKQ_SITE}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${OKQ_SITE}/LICENSE.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
  VERBATIM)
set(OKQ_THIRD_PARTY_PARTS ${CMAKE_SOURCE_DIR}/cmake/third-party/web.parts)
add_custom_command(
  OUTPUT ${OKQ_SITE}/THIRD-PARTY.txt
  COMMAND ${OKQ_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/third-party-notice.py
          --own ${CMAKE_BINARY_DIR} --depfile ${CMAKE_BINARY_DIR}/THIRD-PARTY.d
          ${OKQ_THIRD_PARTY_PARTS} ${OKQ_SITE}/THIRD-PARTY.txt okquill.wasm=${OKQ_LINK_TRACE}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/third-party-notice.py ${OKQ_THIRD_PARTY_PARTS} okquill
  DEPFILE ${CMAKE_BINARY_DIR}/THIRD-PARTY.d
  COMMENT "Writing THIRD-PARTY.txt"
  VERBATIM)
add_custom_command(
  OUTPUT ${OKQ_SITE}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/index.html ${OKQ_SITE}/index.html
  DEPENDS ${CMAKE_SOURCE_DIR}/web/index.html
  VERBATIM)
add_custom_target(okq_site ALL DEPENDS ${OKQ_SITE}/unifont-cp437.hex ${OKQ_SITE}/index.html
  ${OKQ_SITE}/LICENSE.txt ${OKQ_SITE}/THIRD-PARTY.txt)
