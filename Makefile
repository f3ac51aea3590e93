# A thin wrapper over the CMake presets. `make test` on a fresh Debian machine installs what is
# missing, builds both platforms and runs every test.
SHELL := /bin/bash
.DEFAULT_GOAL := help

# Debian packages the Linux programs need to build and to run (`make run` installs these alone):
# the window's Qt 6 with its own words in the user's language, and the C library's messages.
RUN_PACKAGES := cmake ninja-build g++ make zlib1g-dev libdeflate-dev \
                qt6-base-dev qt6-translations-l10n libc-l10n
# And what the tests, the Windows build, the fuzz targets and the packages need besides.
TEST_PACKAGES := googletest libgtest-dev libbenchmark-dev clang libclang-rt-dev \
                 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
                 wine64 wine xvfb xdotool xauth x11-utils imagemagick zip openbox locales fonts-wine \
                 dpkg-dev file desktop-file-utils shared-mime-info lintian
# Every one of them (`make deps`, which every target but `make run` starts with).
PACKAGES := $(RUN_PACKAGES) $(TEST_PACKAGES)
# Locales that the Windows tests run wine under (wine takes its code page from them).
LOCALES := ru_RU en_US
# The wine prefix the Windows tests run in (the windows build tree's own; the window's test has
# one beside it), removed after them.
WINE_TEST_PREFIX := $(CURDIR)/build/windows/wineprefix

.PHONY: help deps deps-run linux windows test test-linux test-windows run clean
.PHONY: linux-tests windows-tests
.PHONY: test-sanitize fuzz fuzz-build fuzz-smoke bench-load bench bench-huge

help:
	@echo "lodrepack rebuilds a game's LOD archive as lod.lod, its members compressed with zlib."
	@echo "On a fresh Debian machine: make run, or make test. Run as root, they install what is"
	@echo "missing; as another user, run su -c 'make deps' (or sudo make deps) once first."
	@echo ""
	@echo "make help           this list"
	@echo "make deps           install the missing Debian packages and the test locales, as root;"
	@echo "                    as another user, print the apt-get line to run as root"
	@echo "make deps-run       the same for the packages the Linux programs alone need"
	@echo "make linux          build the Linux programs in build/linux/bin"
	@echo "make windows        cross-build the Windows programs in build/windows/bin"
	@echo "make test           build both platforms and run every test (the four below)"
	@echo "make test-linux     build for Linux and run its tests"
	@echo "make test-windows   build for Windows and run its tests under wine"
	@echo "make test-sanitize  build and run the Linux tests with ASan and UBSan"
	@echo "make fuzz-smoke     give each fuzz target a short run"
	@echo "make fuzz-build     build the libFuzzer targets with clang"
	@echo "make fuzz           run each fuzz target for FUZZ_SECONDS (default 60)"
	@echo "make bench          the run against the zlib floors, on generated archives"
	@echo "make bench-huge     the same on members of hundreds of MiB, against the memory budget"
	@echo "make bench-load     repack an archive of over 1 GiB and report time and peak memory"
	@echo "make run            build the Linux programs alone and run them on a demo archive"
	@echo "make dist           build the Windows zip, dist/lodrepack-windows.zip"
	@echo "make deb            build the Linux package dist/lodrepack_VERSION_ARCH.deb"
	@echo "make clean          remove build/ and dist/"
	@echo ""
	@echo "How to use it: README.md and docs/usage.md. How it is built, tested and measured:"
	@echo "docs/design.md, docs/testing.md, docs/performance.md, docs/downloads.md."

# $(call install_missing,PACKAGES): installs those of PACKAGES that are missing, as root; as
# another user, prints the apt-get line and fails.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing packages; run as root:"; echo "  apt-get install $$missing"; exit 1; \
	  fi; \
	fi
endef

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps:
	$(call install_missing,$(PACKAGES))
	@for l in $(LOCALES); do \
	  locale -a | grep -qx "$$l.utf8" || { echo "Generating the locale $$l.UTF-8"; \
	    localedef -i $$l -f UTF-8 $$l.UTF-8 || echo "cannot generate $$l.UTF-8 (needs root)"; }; \
	done

linux: deps
	cmake --preset linux
	cmake --build --preset linux

windows: deps
	cmake --preset windows
	cmake --build --preset windows

test-linux: linux linux-tests
linux-tests:
	ctest --preset linux

# The wineserver is stopped and the prefix removed whether the tests pass or not.
test-windows: windows windows-tests
windows-tests:
	rm -rf $(WINE_TEST_PREFIX) $(WINE_TEST_PREFIX)-window
	status=0; ctest --preset windows || status=$$?; \
	for prefix in $(WINE_TEST_PREFIX) $(WINE_TEST_PREFIX)-window; do \
	  WINEPREFIX=$$prefix wineserver -k 2>/dev/null; rm -rf $$prefix; \
	done; \
	exit $$status

# Every suite, one after another, each even when one before it fails; the end says what each
# step took and which failed.
test:
	@tests/all_suites.sh $(MAKE)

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
# The smoke run takes the targets from the sanitizer's tree (built with it), whose libraries
# carry no coverage counters: it proves that the targets build and that their seeds pass under
# ASan and UBSan, and gives each a few seconds of mutation. `make fuzz` fuzzes in earnest.
fuzz-smoke: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j2 --target fuzzers
	tests/fuzz_smoke.sh build/sanitize/bin

# Repacks a generated archive of over 1 GiB; slow, so not part of `make test`.
bench-load: deps
	cmake --preset linux -B build/rel-linux
	cmake --build build/rel-linux -j2 --target lodrepack-load-check extract
	build/rel-linux/bin/lodrepack-load-check

# The run against the zlib floors, on generated archives (a few minutes).
bench: linux
	build/linux/bin/lodrepack-bench

# The same on the "huge" archive, whose members are hundreds of MiB: about 2 GB of memory to make
# it, 2 GB of disk a try, several minutes; so not part of `make bench`.
bench-huge: linux
	build/linux/bin/lodrepack-bench huge

# The Linux programs alone, built in the linux preset's tree without its tests and benchmarks
# (which, like the packages they need, `make run` leaves out). With a display, the window,
# started in a folder that holds a fresh demo archive to choose; without one, the console front
# end repacks the demo archive there, saying so first. The folder stays for a look.
LINUX_BIN ?= build/linux/bin
RUN_TARGETS := lodrepack lodrepack-cli extract lodrepack-demo
RUN_FOLDER := build/run-demo
run: deps-run
	cmake --preset linux
	cmake --build --preset linux --target $(RUN_TARGETS)
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	  rm -rf $(RUN_FOLDER) && mkdir -p $(RUN_FOLDER) && \
	  $(LINUX_BIN)/lodrepack-demo --profile demo $(RUN_FOLDER)/demo.lod >/dev/null && \
	  echo "Нажмите «Запуск» и выберите $(abspath $(RUN_FOLDER))/demo.lod: lod.lod появится рядом с ним." && \
	  cd $(RUN_FOLDER) && exec $(abspath $(LINUX_BIN))/lodrepack; \
	else \
	  bench/demo-run.sh $(LINUX_BIN) $(RUN_FOLDER); \
	fi

# The programs the downloads ship, which `make dist` and `make deb` build alone in their
# preset's tree (without its tests and benchmark, which `make test` builds there).
SHIPPED_TARGETS := lodrepack lodrepack-cli extract

# The Windows package: the window, the console front end, the unpacker and a short readme, to
# be unpacked into the folder of the archive.
WINDOWS_BIN ?= build/windows/bin
DIST_FILES := lodrepack.exe lodrepack-cli.exe extract.dll
.PHONY: dist
dist: deps
	cmake --preset windows
	cmake --build --preset windows --target $(SHIPPED_TARGETS)
	rm -rf dist/lodrepack-windows dist/lodrepack-windows.zip
	mkdir -p dist/lodrepack-windows
	cp $(addprefix $(WINDOWS_BIN)/,$(DIST_FILES)) dist/lodrepack-windows/
	x86_64-w64-mingw32-strip $(addprefix dist/lodrepack-windows/,$(DIST_FILES))
	{ printf '\357\273\277'; sed 's/$$/\r/' docs/dist-README.txt; } >dist/lodrepack-windows/README.txt
	cd dist/lodrepack-windows && zip -q -X -9 ../lodrepack-windows.zip $(DIST_FILES) README.txt
	@zip -sf dist/lodrepack-windows.zip

# The Linux package, made by cpack from the linux preset's tree: the programs in /usr/lib/lodrepack
# with links in /usr/bin, the desktop entry and the icons (cmake/Install.cmake). dpkg-shlibdeps
# (dpkg-dev) works out what it depends on.
.PHONY: deb
deb: deps
	cmake --preset linux
	cmake --build --preset linux --target $(SHIPPED_TARGETS)
	rm -rf build/linux/package dist/lodrepack_*.deb
	mkdir -p dist
	cpack --config build/linux/CPackConfig.cmake -B build/linux/package
	cp build/linux/package/lodrepack_*.deb dist/
	@ls dist/lodrepack_*.deb

clean:
	rm -rf build dist
