# Entry points: `make run` runs the campaign program, `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?= .
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench asan-configure asan-build asan tsan fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A test that fails is run once more; scripts/run-tests.sh names those that passed then as flaky.
test: build
	scripts/run-tests.sh $(BUILD) $(JOBS)

run: build
	@scripts/run-campaign.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

# Sanitizer build of everything but the benchmarks, then the whole test suite under it. It compiles
# with clang, the fuzz build's compiler, so that CI compiles the code with both compilers.
$(ASAN_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVIX_SANITIZE=ON $(CMAKE_FLAGS)

asan-configure: deps $(ASAN_BUILD)/build.ninja

asan-build: asan-configure
	cmake --build $(ASAN_BUILD) -j $(JOBS)

asan: asan-build
	scripts/run-tests.sh $(ASAN_BUILD) $(JOBS)

# ThreadSanitizer build of everything but the benchmarks, then the whole test suite under it: nearly
# every area's tests start threads (the GPU's, the stand-in's queues, guest threads, log sinks).
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DORVIX_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan-suppressions.txt $(TSAN_OPTIONS)" \
	  scripts/run-tests.sh $(TSAN_BUILD) $(JOBS)

# libFuzzer targets, built with clang (with sanitizers), each run for FUZZ_SECONDS from its seeds in
# tools/fuzz/corpus/<target>, with the tokens of tools/fuzz/<target>.dict where there is one; what a
# run finds is kept in $(FUZZ_BUILD)/corpus/<target>, the input of a crash in $(FUZZ_BUILD)/artifacts.
# FUZZ_JOBS targets run at once; FUZZ_TARGETS (an extended regex) picks targets by path.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIX_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target orvix_fuzzers
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) '$(FUZZ_TARGETS)'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
