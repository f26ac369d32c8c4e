# Two commands set everything up on a fresh Debian machine: `make demo` and `make test`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
KORVANE := $(BUILD_DIR)/korvane
PREFIX ?= /usr/local

.PHONY: deps configure build demo test install package asan tsan fuzz bench format format-check clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR)

demo: build
	$(KORVANE) chunks examples/docs
	$(KORVANE) readiness examples/docs --queries examples/queries.yaml
	$(KORVANE) self-test

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j2

# The binary (stripped), the manual page and bash completion under PREFIX (staged below
# DESTDIR if set).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip

# The same files as a Debian package under /usr: $(BUILD_DIR)/korvane_VERSION_ARCH.deb.
package: build
	@cd $(BUILD_DIR) && cpack | sed -n 's/^CPack: - package: \(.*\) generated\.$$/\1/p'

# Every libFuzzer harness of fuzz/, built with clang, ASan and UBSan, run FUZZ_SECONDS each
# from the seeds in fuzz/corpus/ (new inputs go to build-fuzz/corpus/, crashes to
# build-fuzz/findings/).
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps.sh fuzz
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKORVANE_FUZZ=ON \
		-DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-fuzz --target fuzz_targets
	@scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Generates a 20-million-token corpus with 1,000 queries and times korvane on it.
bench: build
	@bench/run.sh $(BUILD_DIR)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	@$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DKORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

# The same suite under ThreadSanitizer, on four threads where a test sets no count (a race
# report fails the test that met it: it exits with status 66 and writes to standard error).
tsan:
	@KORVANE_THREADS=4 $(MAKE) test BUILD_DIR=build-tsan CMAKE_FLAGS="-DKORVANE_TSAN=ON -DCMAKE_BUILD_TYPE=Debug"

# clang-format over every C++ file of src/, tests/, install/ and fuzz/: rewrite them, or only
# check them.
FORMATTED = $(shell find src tests install fuzz -name '*.cpp' -o -name '*.hpp')
format: deps
	@clang-format -i $(FORMATTED)

format-check: deps
	@clang-format --dry-run --Werror $(FORMATTED)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
