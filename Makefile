# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
CHECK_DIR := build/check
EXAMPLES := examples/models
OUT := out

.PHONY: run test deps release check bench clean

deps:
	@bash scripts/install-deps.sh

$(RELEASE_DIR)/build.ninja: CMakeLists.txt | deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null

$(CHECK_DIR)/build.ninja: CMakeLists.txt | deps
	@cmake -S . -B $(CHECK_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DORVEX_SANITIZE=ON -DORVEX_BENCHMARKS=OFF >/dev/null

release: deps $(RELEASE_DIR)/build.ninja
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

check: deps $(CHECK_DIR)/build.ninja
	@cmake --build $(CHECK_DIR) -j $(JOBS)

run: release
	@$(RELEASE_DIR)/model_beacon/model_beacon -i $(EXAMPLES) -o $(OUT)
	@echo "Converted $(EXAMPLES) into $(OUT)/ (index: $(OUT)/api/features)"

test: check
	@cd $(CHECK_DIR) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: release
	@for b in $(RELEASE_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build $(OUT)
