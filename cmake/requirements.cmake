# What the build takes from the machine, each with the Debian package that
# brings it and the set of scripts/install-deps.sh that package is in, so that
# a configure error says what to install (README, "What each command installs").

# A configure error for a missing part.
function(okq_missing what package set)
  message(FATAL_ERROR "${what} was not found: install the Debian package ${package}, which is in the "
    "${set} set (sh scripts/install-deps.sh ${set}, which the Makefile's targets run for you)${ARGN}.")
endfunction()

# pkg-config's MODULE as the imported target PkgConfig::PREFIX (and the
# variables PREFIX_*), or a configure error naming its package and set. A
# macro, so that the variables are the caller's.
macro(okq_require_module prefix module package set)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    okq_missing("The library ${module} (pkg-config module)" ${package} ${set} ${ARGN})
  endif()
endmacro()
