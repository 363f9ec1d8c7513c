# Quick start: `make run` opens the window, `make test` runs every test.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
SAMPLES    ?= $(BUILD)/samples
FUZZ_SECONDS ?= 20
# The short fuzz run of `make test`; CI asks for more (.ci/run).
FUZZ_SMOKE_SECONDS ?= 5
# More cache settings for the main build, e.g. -DVU2VU_WERROR=ON (CI).
CMAKE_ARGS ?=

.PHONY: run test test-asan test-install package deps build samples fuzz fuzz-smoke bench screenshot clean

run: deps build samples
	@bash scripts/run-window $(BUILD)/bin/VU2VU $(SAMPLES)

test: deps build samples
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
	@bash scripts/fuzz-smoke $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(SAMPLES)

# The whole suite again, built with AddressSanitizer and UBSan in a folder of
# its own; every finding is fatal. Leaks inside the system's libraries are
# listed in tests/lsan.supp.
test-asan: deps
	@cmake --preset asan -B $(ASAN_BUILD) >/dev/null
	@cmake --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  ctest --output-on-failure -j2

# The Debian package, build/vu2vu_<version>_<arch>.deb, of what `cmake --install` installs.
package: deps build
	@cmake --build $(BUILD) --target package

# Installs into a temporary prefix and checks the installed programs, the
# desktop files and the package (scripts/test-install says what exactly).
test-install: deps build samples
	@bash scripts/test-install $(BUILD) $(SAMPLES)

deps:
	@bash scripts/install-deps

build:
	@cmake --preset default -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD)

samples: build
	@# Made again whenever make-samples changed, so new samples reach an old build folder.
	@[ $(SAMPLES)/.done -nt $(BUILD)/bin/make-samples ] || ($(BUILD)/bin/make-samples $(SAMPLES) && touch $(SAMPLES)/.done)

# libFuzzer targets under AddressSanitizer and UBSan; each runs FUZZ_SECONDS,
# seeded from the samples too when they have been made.
fuzz:
	@bash scripts/fuzz-smoke $(FUZZ_BUILD) $(FUZZ_SECONDS) $(SAMPLES)

bench: deps build
	@for b in $(BUILD)/bin/bench-*; do "$$b"; done

# Every page in both styles with a sample archive loaded (docs/screenshots/);
# the README shows the Main page in the dark style. Needs xvfb, xdotool and imagemagick.
screenshot: deps build samples
	@bash scripts/page-screenshots $(BUILD)/bin/VU2VU $(SAMPLES) docs/screenshots
	@cp docs/screenshots/carbon-main.png docs/window.png

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD)
