# Two entry points for a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DEMO ?= $(CURDIR)/demo

.PHONY: all build run test bench fuzz clean deps deps-run format format-check
FUZZ_SECONDS ?= 300

all: build

deps-run:
	@scripts/ensure-deps.sh --run-only

deps:
	@scripts/ensure-deps.sh

build: deps-run
	@cmake -S . -B $(BUILD) -DKX_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target korvalex

# `make test`: the suite (the benchmarks are built too, so they keep compiling),
# then the same unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of every fuzz target.

# Starts the program in a demo working directory (created on first use).
run: build
	@scripts/run-demo.sh $(BUILD)/korvalex $(DEMO)

test: deps format-check
	@cmake -S . -B $(BUILD) -DKX_TESTS=ON -DKX_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@cmake -S . -B $(BUILD)-asan -DKX_TESTS=ON -DKX_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) --timeout 600 -LE e2e
	@scripts/fuzz.sh 5

# The sources are formatted with the pinned clang-format (scripts/format.sh).
format: deps
	@scripts/format.sh

format-check: deps
	@scripts/format.sh --check

# Longer fuzzing: make fuzz FUZZ_SECONDS=600
fuzz: deps
	@scripts/fuzz.sh $(FUZZ_SECONDS)

bench: deps
	@scripts/bench.sh

clean:
	rm -rf $(BUILD) build-* $(DEMO)
