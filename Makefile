# Thin wrapper over CMake. `make test` and `make run` are the two commands a
# newcomer needs; the others are for developers.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
GENERATOR  := -G Ninja
# One compiler per core. Most tests wait on peers, timers and child
# programs rather than compute, so two run per core.
JOBS       ?= $(shell nproc)
TEST_JOBS  ?= $(shell echo $$(( $$(nproc) * 2 )))
CONFIGURE  = cmake -S . $(GENERATOR) --log-level=WARNING -Wno-dev -UTOLVAR_COMPONENTS

.PHONY: all deps build test run run-clean asan fuzz bench pictures clean

all: build

deps:
	@scripts/install-packages.sh

build: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure --timeout 600 -j$(TEST_JOBS)

# The console on a demonstration in the account's own folders: one watched
# application kept alive by a companion, the supervisor and tolvar-web.
run: build
	@scripts/demo.py open $(BUILD)

# Stops what `make run` started and removes its folders.
run-clean:
	@scripts/demo.py clean $(BUILD)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@$(CONFIGURE) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOLVAR_SANITIZE=ON
	@cmake --build $(ASAN_BUILD) -j$(JOBS)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout 1200 -j$(JOBS)

# Runs every fuzz target for FUZZ_SECONDS (default 60) each.
fuzz:
	@scripts/install-packages.sh scripts/packages/extra/fuzz.txt
	@CC=clang CXX=clang++ $(CONFIGURE) -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAR_FUZZ=ON -DTOLVAR_TESTS=OFF
	@cmake --build $(FUZZ_BUILD) --target fuzzers
	@scripts/run-fuzzers.sh $(FUZZ_BUILD) $${FUZZ_SECONDS:-60}

bench:
	@scripts/install-packages.sh scripts/packages/*.txt scripts/packages/extra/bench.txt
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVAR_BENCH=ON
	@cmake --build $(BUILD)
	@scripts/run-benchmarks.sh $(BUILD)

# The pictures of the README and docs/, taken again by the tests that take
# them (the console offscreen, the status page in a headless chromium).
PICTURE_TESTS := ^(MonitoringCommands\.TheRowShowsTheEnginesStateAsItChanges|web)$$
pictures: deps
	@$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@cmake --build $(BUILD) --target console_ui_tests tolvar-web Pingra tolvar-notify tolvar-sc
	@ctest --test-dir $(BUILD) -R '$(PICTURE_TESTS)' --output-on-failure --timeout 600
	@docs/take-pictures.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
