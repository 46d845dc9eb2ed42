# The two commands a newcomer needs: `make run` and `make test`. Each installs
# the Debian packages it is missing first.

BUILD_DIR ?= build
# The same suite again under AddressSanitizer, LeakSanitizer and UBSan, built
# apart so that the two builds never share objects.
SANITIZE_BUILD_DIR ?= build-sanitize
# The Windows program, cross-compiled with MinGW-w64 for 32-bit and for 64-bit
# Windows, each with its tests, its installer and its ZIP.
WINDOWS_BUILD_DIR ?= build-windows
WINDOWS64_BUILD_DIR ?= $(WINDOWS_BUILD_DIR)-x64
WINDOWS_CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# How long `make fuzz` fuzzes, in seconds, and which reader: netlink or settings.
FUZZ_SECONDS ?= 180
FUZZ_TARGET ?= netlink

.PHONY: all build build-sanitize windows run test test-sanitize bench fuzz deps-build deps-run \
	deps-test deps-windows clean

all: build

deps-build:
	@bash scripts/install-deps.sh build
deps-run:
	@bash scripts/install-deps.sh run
deps-test:
	@bash scripts/install-deps.sh test
deps-windows:
	@bash scripts/install-deps.sh windows

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps-build $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j$(JOBS)

$(SANITIZE_BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DDUNVELO_SANITIZE=ON $(CMAKE_FLAGS)

build-sanitize: deps-build $(SANITIZE_BUILD_DIR)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD_DIR) -j$(JOBS)

$(WINDOWS_BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
		$(WINDOWS_CMAKE_FLAGS)

$(WINDOWS64_BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS64_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		$(WINDOWS_CMAKE_FLAGS)

# Both programs, their tests, and their installers and ZIPs:
# dunvelo-<version>-win32-setup.exe and dunvelo-<version>-win32.zip in
# $(WINDOWS_BUILD_DIR), dunvelo-<version>-win64-setup.exe and
# dunvelo-<version>-win64.zip in $(WINDOWS64_BUILD_DIR).
windows: deps-windows $(WINDOWS_BUILD_DIR)/CMakeCache.txt $(WINDOWS64_BUILD_DIR)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD_DIR) -j$(JOBS)
	cmake --build $(WINDOWS_BUILD_DIR) --target package
	cmake --build $(WINDOWS64_BUILD_DIR) -j$(JOBS)
	cmake --build $(WINDOWS64_BUILD_DIR) --target package

run: deps-run build
	@bash scripts/run.sh $(BUILD_DIR)

# The Linux suite, then the Windows builds' under Wine.
test: deps-test build windows
	@bash scripts/run-tests.sh $(BUILD_DIR)
	@bash scripts/run-windows-tests.sh $(WINDOWS_BUILD_DIR) $(WINDOWS64_BUILD_DIR)

# Kept apart from `make test`, which stays quick for everyday work; CI runs both.
test-sanitize: deps-test build-sanitize
	@bash scripts/run-tests.sh $(SANITIZE_BUILD_DIR)

bench: deps-test build
	@bash scripts/run-bench.sh $(BUILD_DIR)

fuzz: deps-test build
	@bash scripts/fuzz.sh $(BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGET)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(WINDOWS_BUILD_DIR) $(WINDOWS64_BUILD_DIR)
