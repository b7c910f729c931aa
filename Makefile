# Thin wrapper around CMake. `make run` and `make test` work on a fresh machine:
# each first installs the Debian packages the project needs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test test-plain test-asan fuzz clean

all: build

deps:
	@sh scripts/install-deps.sh

$(BUILD)/Makefile: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps
	@test -f $(BUILD)/Makefile || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	PATH="$(CURDIR)/$(BUILD):$$PATH" $(BUILD)/okquill

# The Windows programs are built first: the plain test run also runs them under wine.
test-plain: build windows
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	@test -f $(ASAN_BUILD)/Makefile || cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOKQ_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan

# Each fuzz target runs for FUZZ_SECONDS under libFuzzer, starting from its
# seed corpus (new finds go to $(FUZZ_BUILD)/corpus-*, the seeds stay as they are).
fuzz: deps
	@test -f $(FUZZ_BUILD)/Makefile || CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOKQ_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_key_decoder fuzz_line_item fuzz_console_ops fuzz_zip_directory
	for t in key_decoder line_item console_ops zip_directory; do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t && \
	  $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	    $(FUZZ_BUILD)/corpus-$$t fuzz/corpus/$$t || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)

# Installing: okquill and its archiver into PREFIX/bin, the manual pages into
# PREFIX/share/man/man1; DESTDIR is put before PREFIX for staged installs.
# `make uninstall` removes exactly the files of INSTALLED_FILES, and the
# install test checks that this list is what `make install` puts there.
PREFIX          ?= /usr/local
INSTALLED_FILES  = bin/okquill bin/PKZIP share/man/man1/okquill.1.gz share/man/man1/PKZIP.1.gz

.PHONY: install uninstall package

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	@for f in $(INSTALLED_FILES); do \
	  p="$(DESTDIR)$(PREFIX)/$$f"; \
	  if [ -e "$$p" ] || [ -L "$$p" ]; then echo "rm -f $$p"; rm -f "$$p" || exit 1; fi; \
	done

# The Debian package, built with CPack into $(BUILD)/, and the Windows
# download okquill-VERSION-win64.zip beside it.
package: build windows
	cd $(BUILD) && cpack -G DEB
	cmake --build $(BUILD) --target windows_zip

# The benchmark: okquill's typical run in a pseudo-terminal beside dialog's
# input box, one line per figure with its target. Not part of `make test`.
.PHONY: bench bench-pkzip

bench: build
	@sh scripts/install-deps.sh dialog  # the peer the figures are set beside
	cmake --build $(BUILD) -j $(JOBS) --target okquill_bench
	$(BUILD)/okquill_bench
	$(MAKE) --no-print-directory bench-pkzip

# The archiver beside zip -m, on archives up to 1 GB (4.5 GB where the disk
# has room) in $(BUILD)/bench-pkzip, and on an XFS image with reflink where
# one can be mounted.
bench-pkzip: build
	@sh scripts/install-deps.sh zip xfsprogs
	cmake --build $(BUILD) -j $(JOBS) --target pkzip_bench
	$(BUILD)/pkzip_bench $(BUILD)/bench-pkzip

# The Windows programs, cross-compiled with mingw-w64 into $(WINDOWS_BUILD)/.
WINDOWS_BUILD ?= build-windows

.PHONY: windows

windows: deps
	@test -f $(WINDOWS_BUILD)/Makefile || cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target okquill pkzip okquill_tests pkzip_windows_tests
