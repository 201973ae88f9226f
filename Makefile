# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
CHECK_DIR := build/check
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
EXAMPLES := examples/models
OUT := out

.PHONY: run test deps release check bench bench-deps fuzz fuzz-deps clean

deps:
	@bash scripts/install-deps.sh

$(RELEASE_DIR)/build.ninja: CMakeLists.txt Makefile | deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBUILD_TESTING=OFF >/dev/null

$(CHECK_DIR)/build.ninja: CMakeLists.txt Makefile | deps
	@cmake -S . -B $(CHECK_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DORVEX_SANITIZE=ON -DORVEX_BENCHMARKS=OFF -DORVEX_WERROR=ON >/dev/null

# The program and its libraries only; `make bench` builds the benchmarks too.
release: deps $(RELEASE_DIR)/build.ninja
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target model_beacon

check: deps $(CHECK_DIR)/build.ninja
	@cmake --build $(CHECK_DIR) -j $(JOBS)

run: release
	@$(RELEASE_DIR)/model_beacon/model_beacon -i $(EXAMPLES) -o $(OUT)
	@echo "Converted $(EXAMPLES) into $(OUT)/ (index: $(OUT)/api/features)"

test: check
	@cd $(CHECK_DIR) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/, built with clang 16 in their own tree and
# run for FUZZ_SECONDS each; findings land in fuzz/crashes/.
fuzz-deps:
	@bash scripts/install-deps.sh --fuzz

$(FUZZ_DIR)/build.ninja: CMakeLists.txt | fuzz-deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DORVEX_FUZZ=ON -DORVEX_BENCHMARKS=OFF -DBUILD_TESTING=OFF >/dev/null

fuzz: fuzz-deps $(FUZZ_DIR)/build.ninja
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@bash fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

bench-deps:
	@bash scripts/install-deps.sh --bench

# The benchmarks' peers may have been installed after the tree was configured:
# configure again so that their benchmarks are built.
bench: deps bench-deps $(RELEASE_DIR)/build.ninja
	@cmake $(RELEASE_DIR) >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
	@for b in $(RELEASE_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build $(OUT)
