# Installation and the Debian package.
#
# What a user gets: the program and its archiver in bin, and the two manual
# pages in share/man/man1, compressed as Debian packages carry them
# (gzip -9n: no name or time stamp in the header, so the bytes do not change
# from one build to the next). `make uninstall` in the top-level Makefile
# removes exactly these four files; the install test holds both lists to the
# same names.

include(GNUInstallDirs)

# The program finds its archiver by name on PATH, so the two go side by side.
install(TARGETS okquill pkzip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(OKQ_GZIP gzip REQUIRED)
set(OKQ_MAN_PAGES okquill.1 PKZIP.1)
set(OKQ_MAN_OUTPUTS)
foreach(page IN LISTS OKQ_MAN_PAGES)
  set(source ${CMAKE_SOURCE_DIR}/man/${page})
  set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${OKQ_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND OKQ_MAN_OUTPUTS ${output})
endforeach()
add_custom_target(okquill_man ALL DEPENDS ${OKQ_MAN_OUTPUTS})
install(FILES ${OKQ_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: `make package`, or cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME okquill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "OKQUILL")
set(CPACK_PACKAGE_CONTACT "OKQUILL maintainers <maintainers@okquill.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add a FILE_ID.DIZ description to a zip archive")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"OKQUILL is a full-screen text-mode program in the style of a DOS-era PC
utility. The user types the name of a zip archive and up to eight lines
of description in a small word-wrapping editor; OKQUILL writes them to
FILE_ID.DIZ and runs its archiver, PKZIP, which moves the file into the
archive. The package carries both programs and their manual pages.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends comes from the libraries the binaries are linked with, under the
# names and minimum versions that Debian's symbols files give them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sound is optional and SDL is loaded only when there is sound to play,
# so no linked library brings it in: it is recommended instead.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The Windows download beside the Debian package: `make package` builds the
# Windows programs first (make windows) and then this target.
set(OKQ_WINDOWS_BUILD ${CMAKE_SOURCE_DIR}/build-windows CACHE PATH "where make windows builds")
if(TARGET pkzip)
  add_custom_target(windows_zip
    COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/package-windows.sh ${PROJECT_VERSION} $<TARGET_FILE:pkzip>
      ${OKQ_WINDOWS_BUILD} ${CMAKE_BINARY_DIR}
    DEPENDS pkzip
    COMMENT "Packing okquill-${PROJECT_VERSION}-win64.zip"
    VERBATIM)
endif()
