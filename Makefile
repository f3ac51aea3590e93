# A thin wrapper over the CMake presets. `make test` on a fresh Debian machine installs what is
# missing, builds both platforms and runs every test.
SHELL := /bin/bash
.DEFAULT_GOAL := help

# Debian packages the project needs to build and test both programs.
PACKAGES := cmake ninja-build g++ make zlib1g-dev googletest libbenchmark-dev \
            qt6-base-dev clang libclang-rt-14-dev \
            g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
            wine64 wine xvfb xdotool xauth x11-utils imagemagick zip
# A throw-away wine prefix for the Windows tests.
WINE_TEST_PREFIX := $(CURDIR)/build/wineprefix

.PHONY: help deps linux windows test test-linux test-windows run clean
.PHONY: test-sanitize fuzz fuzz-build fuzz-smoke bench-load

help:
	@echo "make run    build and run the tool"
	@echo "make test   build both platforms and run every test"
	@echo "make fuzz   run each fuzz target for FUZZ_SECONDS (default 60)"
	@echo "make bench-load  repack an archive of over 1 GiB and report time and peak memory"

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages; run as root:"; echo "  apt-get install $$missing"; exit 1; \
	  fi; \
	fi

linux: deps
	cmake --preset linux
	cmake --build --preset linux

windows: deps
	cmake --preset windows
	cmake --build --preset windows

test-linux: linux
	ctest --preset linux

test-windows: windows
	rm -rf $(WINE_TEST_PREFIX)
	WINEPREFIX=$(WINE_TEST_PREFIX) ctest --preset windows
	-WINEPREFIX=$(WINE_TEST_PREFIX) wineserver -k 2>/dev/null; rm -rf $(WINE_TEST_PREFIX)

test: test-linux test-windows test-sanitize fuzz-smoke

# The whole Linux suite built with AddressSanitizer and UndefinedBehaviorSanitizer; any report
# ends the process that made it, and so fails its test.
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                 UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
test-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j2
	$(SANITIZER_ENV) ctest --preset sanitize -j2

# libFuzzer targets (clang). `make fuzz` keeps its corpus in build/fuzz/work between runs.
FUZZ_SECONDS ?= 60
fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j2 --target fuzzers
fuzz: fuzz-build
	fuzz/run.sh build/fuzz/bin $(FUZZ_SECONDS) build/fuzz/work
fuzz-smoke: fuzz-build
	tests/fuzz_smoke.sh build/fuzz/bin

# Repacks a generated archive of over 1 GiB; slow, so not part of `make test`.
bench-load: deps
	cmake --preset linux -B build/rel-linux
	cmake --build build/rel-linux -j2 --target lodrepack-load-check extract
	build/rel-linux/bin/lodrepack-load-check

run: linux
	bench/demo-run.sh build/linux/bin

clean:
	rm -rf build dist
