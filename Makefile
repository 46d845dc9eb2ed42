# The two commands a newcomer needs: `make run` and `make test`. Each installs
# the Debian packages it is missing first.

BUILD_DIR ?= build
# The same suite again under AddressSanitizer, LeakSanitizer and UBSan, built
# apart so that the two builds never share objects.
SANITIZE_BUILD_DIR ?= build-sanitize
# The Windows program, cross-compiled with MinGW-w64 (32 bits), its tests and
# its installer.
WINDOWS_BUILD_DIR ?= build-windows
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

# The program, its tests, and its installer and ZIP
# (dunvelo-<version>-win32-setup.exe and dunvelo-<version>-win32.zip in the
# build directory) once the build has the program.
windows: deps-windows $(WINDOWS_BUILD_DIR)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD_DIR) -j$(JOBS)
	@if [ -f $(WINDOWS_BUILD_DIR)/CPackConfig.cmake ]; then \
		cmake --build $(WINDOWS_BUILD_DIR) --target package; \
	else \
		echo "No installer: the Windows build has no program (target dunvelo) yet."; \
	fi

run: deps-run build
	@bash scripts/run.sh $(BUILD_DIR)

# The Linux suite, then the Windows build's under Wine.
test: deps-test build windows
	@bash scripts/run-tests.sh $(BUILD_DIR)
	@bash scripts/run-windows-tests.sh $(WINDOWS_BUILD_DIR)

# Kept apart from `make test`, which stays quick for everyday work; CI runs both.
test-sanitize: deps-test build-sanitize
	@bash scripts/run-tests.sh $(SANITIZE_BUILD_DIR)

bench: deps-test build
	@bash scripts/run-bench.sh $(BUILD_DIR)

fuzz: deps-test build
	@bash scripts/fuzz.sh $(BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGET)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(WINDOWS_BUILD_DIR) $(WINDOWS_BUILD_DIR)-x64
