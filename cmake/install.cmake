# Installation.
#
# What a user gets: the program and its archiver in bin, and the two manual
# pages in share/man/man1, compressed as Debian packages carry them
# (gzip -9n: no name or time stamp in the header, so the bytes do not change
# from one build to the next). `make uninstall` in the top-level Makefile
# removes exactly these four files; the install test holds both lists to the
# same names. The Debian package (debian/, `make package`) installs them
# through these rules as well.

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
