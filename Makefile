# Thin wrapper around CMake. `make run` and `make test` work on a fresh machine:
# each first installs the Debian packages it needs, one set for each kind of
# target (scripts/install-deps.sh; README, "What each command installs").
BUILD       ?= build
ASAN_BUILD  ?= build-asan
CLANG_BUILD ?= build-clang
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

# The Windows programs, cross-compiled with mingw-w64 into $(WINDOWS_BUILD)/;
# the tests and the Windows download take them from there.
WINDOWS_BUILD ?= build-windows

# The page, compiled to WebAssembly by emscripten into $(WEB_BUILD)/site/;
# the browser tests serve it from there.
WEB_BUILD ?= build-web

# SOUND=OFF builds a silent program that never loads SDL2 (`make build SOUND=OFF`).
SOUND ?= ON

DEPS = sh scripts/install-deps.sh
# A tree is configured only when it has no cache yet or a setting changed
# (the arguments after --new are for a new tree only).
CONFIGURE = sh scripts/configure.sh
# Where the tests and the Windows download find the Windows programs.
WINDOWS_SETTING = -DOKQ_WINDOWS_BUILD="$(abspath $(WINDOWS_BUILD))" -DOKQ_WEB_BUILD="$(abspath $(WEB_BUILD))"
# The same build tree with the tests: `make test`, `make check` and `make bench`
# reconfigure it so; `make build` leaves a tree that has them as it is.
CONFIGURE_WITH_TESTS = $(CONFIGURE) $(BUILD) $(WINDOWS_SETTING) -DOKQ_TESTS=ON -DOKQ_SOUND=$(SOUND) --new -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps deps-packaging deps-test build run test test-plain test-asan test-clang check fuzz clean

all: build

# Every set at once.
deps:
	@$(DEPS) build test windows packaging web

# What the whole test run needs, in one go, so that what it installs is said
# once, before anything is installed.
deps-test:
	@$(DEPS) test windows packaging web

deps-packaging:
	@$(DEPS) packaging

# The program and its archiver only: a new tree is configured without the tests.
build:
	@$(DEPS) build
	@$(CONFIGURE) $(BUILD) -DOKQ_SOUND=$(SOUND) --new -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKQ_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PATH="$(CURDIR)/$(BUILD):$$PATH" $(BUILD)/okquill

# The Windows programs and the page are built first: the plain test run also
# runs them under wine and in headless Chromium.
test-plain: deps-test windows web
	@$(DEPS) test packaging web  # packaging: the install test builds the Debian package
	@$(CONFIGURE_WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	@$(DEPS) test
	@$(CONFIGURE) $(ASAN_BUILD) -DOKQ_SANITIZE=ON --new -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The program and the tests built with clang as well, warnings as errors as
# with g++, so that both compilers keep building them; not run a second time.
test-clang:
	@$(DEPS) test
	@CXX=clang++ $(CONFIGURE) $(CLANG_BUILD) --new -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(CLANG_BUILD) -j $(JOBS)

test: deps-test test-plain test-asan test-clang

# The model, screen and unit tests alone (the headless device and the virtual
# clock): the quick loop while editing.
check:
	@$(DEPS) test
	@$(CONFIGURE_WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target okquill_tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L check

# Each fuzz target runs for FUZZ_SECONDS under libFuzzer, starting from its
# seed corpus (new finds go to $(FUZZ_BUILD)/corpus-*, the seeds stay as they are).
fuzz:
	@$(DEPS) test
	@CXX=clang++ $(CONFIGURE) $(FUZZ_BUILD) -DOKQ_FUZZ=ON --new -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_key_decoder fuzz_line_item fuzz_console_ops fuzz_zip_directory
	for t in key_decoder line_item console_ops zip_directory; do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t && \
	  $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	    $(FUZZ_BUILD)/corpus-$$t fuzz/corpus/$$t || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(WEB_BUILD)

# Installing: okquill and its archiver, stripped, into PREFIX/bin, the manual
# pages into PREFIX/share/man/man1; DESTDIR is put before PREFIX for staged
# installs. `make uninstall`, with the same DESTDIR and PREFIX, removes exactly
# the files of INSTALLED_FILES and the folders that `make install` made for
# them (noted in BUILD) once they are empty; the install test checks that this
# list is what `make install` puts there (scripts/install-tree.sh).
PREFIX          ?= /usr/local
INSTALLED_FILES  = bin/okquill bin/PKZIP share/man/man1/okquill.1.gz share/man/man1/PKZIP.1.gz
INSTALL_TREE     = sh scripts/install-tree.sh

.PHONY: install uninstall package

install: build
	@$(INSTALL_TREE) install "$(BUILD)" "$(DESTDIR)" "$(PREFIX)" $(INSTALLED_FILES)

uninstall:
	@$(INSTALL_TREE) uninstall "$(BUILD)" "$(DESTDIR)" "$(PREFIX)" $(INSTALLED_FILES)

# The Debian package (debian/), built by dpkg-buildpackage from a copy of the
# tree, into $(BUILD)/okquill_VERSION_ARCH.deb; and the Windows download
# okquill-VERSION-win64.zip beside it.
package: deps-packaging build windows
	JOBS=$(JOBS) sh scripts/build-deb.sh $(BUILD)
	cmake --build $(BUILD) --target windows_zip

# The benchmark: okquill's typical run in a pseudo-terminal beside dialog's
# input box, one line per figure with its target. Not part of `make test`.
.PHONY: bench bench-pkzip bench-web

bench:
	@$(DEPS) test dialog  # dialog: the peer the figures are set beside
	@$(CONFIGURE_WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target okquill_bench
	$(BUILD)/okquill_bench
	$(MAKE) --no-print-directory bench-pkzip
	$(MAKE) --no-print-directory bench-web

# The page's size, first frame and idle CPU in headless Chromium.
bench-web: web
	/usr/bin/python3 bench/web/page_bench.py $(WEB_BUILD)/site

# The archiver beside zip -m, on archives up to 1 GB (4.5 GB where the disk
# has room) in $(BUILD)/bench-pkzip, and on an XFS image with reflink where
# one can be mounted.
bench-pkzip:
	@$(DEPS) test zip xfsprogs
	@$(CONFIGURE_WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target pkzip_bench
	$(BUILD)/pkzip_bench $(BUILD)/bench-pkzip

# The README's pictures in docs/: three screens of a real run in a
# pseudo-terminal (the tests' harness), rendered by ansilove.
.PHONY: pictures

pictures:
	@$(DEPS) test packaging
	@$(CONFIGURE_WITH_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target okquill_pictures
	sh scripts/make-pictures.sh $(BUILD) docs

# The page (WEB_BUILD above): Debian's emscripten, whose optimizer needs
# Debian's acorn on NODE_PATH.
.PHONY: web

web:
	@$(DEPS) web
	@NODE_PATH=/usr/share/nodejs $(CONFIGURE) $(WEB_BUILD) --new -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)
	@if [ -f $(BUILD)/CMakeCache.txt ]; then $(CONFIGURE) $(BUILD) $(WINDOWS_SETTING); fi

# The Windows programs (WINDOWS_BUILD above).
.PHONY: windows

windows:
	@$(DEPS) windows
	@$(CONFIGURE) $(WINDOWS_BUILD) --new -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	@# A tree made before a target was added learns of it here, before it is asked for.
	cmake --build $(WINDOWS_BUILD) --target cmake_check_build_system
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target okquill pkzip okquill_tests pkzip_windows_tests break_tidying_archiver
	@# The download's notice of what the programs link, from their link maps: a
	@# build of its own, which finds the target in a tree the first one reconfigured.
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target third_party_notice
	@# The native tree, where there is one, takes them from here.
	@if [ -f $(BUILD)/CMakeCache.txt ]; then $(CONFIGURE) $(BUILD) $(WINDOWS_SETTING); fi
