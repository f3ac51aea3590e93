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

help:
	@echo "make run    build and run the tool"
	@echo "make test   build both platforms and run every test"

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

test: test-linux test-windows

run: linux
	bench/demo-run.sh build/linux/bin

clean:
	rm -rf build dist
