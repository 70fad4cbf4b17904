# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
HOST    := $(BUILD)/host
ASAN    := $(BUILD)/host-asan
AARCH64 := $(BUILD)/aarch64
# The AArch64 images run under QEMU: the virt board's PL011 as the debug port.
AARCH64_QEMU := $(BUILD)/aarch64-qemu
# ccache when the machine has it (a fresh machine builds without).
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
# Fuzz targets (clang with libFuzzer): a brief run in `make test`, longer ones with
# `make fuzz FUZZ_TIME=seconds` (each target runs that long).
FUZZ           := $(BUILD)/fuzz
FUZZ_TARGETS   := DevicePathFromTextFuzz DevicePathToTextFuzz DecompressFuzz PcdDatabaseFuzz ShellCommandLineFuzz \
                  DmpStoreRecordsFuzz
FUZZ_TIME      ?= 600
FUZZ_TEST_TIME ?= 10

.PHONY: all deps host asan aarch64 aarch64-qemu test test-host test-asan test-aarch64 run clean
.PHONY: fuzz fuzz-build test-fuzz bench

all: host aarch64

deps:
	@tools/install-deps.sh

$(HOST)/build.ninja: | deps
	cmake -G Ninja $(LAUNCHER) -S . -B $(HOST) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | deps
	cmake -G Ninja $(LAUNCHER) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DFW_SANITIZE=ON

$(AARCH64)/build.ninja: | deps
	cmake -G Ninja $(LAUNCHER) -S . -B $(AARCH64) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-toolchain.cmake

$(AARCH64_QEMU)/build.ninja: | deps
	cmake -G Ninja $(LAUNCHER) -S . -B $(AARCH64_QEMU) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-toolchain.cmake -DFW_DEBUG_PORT_BASE=0x09000000

host: $(HOST)/build.ninja
	ninja -C $(HOST)

asan: $(ASAN)/build.ninja
	ninja -C $(ASAN)

aarch64: $(AARCH64)/build.ninja
	ninja -C $(AARCH64)

aarch64-qemu: $(AARCH64_QEMU)/build.ninja
	ninja -C $(AARCH64_QEMU)

test-host: host
	cd $(HOST) && ctest $(CTEST_FLAGS)

test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 ctest $(CTEST_FLAGS)

test-aarch64: aarch64 aarch64-qemu host
	tests/aarch64/run-all.sh $(AARCH64_QEMU)/images $(HOST)

$(FUZZ)/build.ninja: | deps
	cmake -G Ninja $(LAUNCHER) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DFW_FUZZ=ON -DFW_SANITIZE=ON

fuzz-build: $(FUZZ)/build.ninja
	ninja -C $(FUZZ) $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	support/devicepath/tests/fuzz/run-fuzz.sh $(FUZZ) $(FUZZ_TEST_TIME) $(FUZZ_TARGETS)

fuzz: fuzz-build
	support/devicepath/tests/fuzz/run-fuzz.sh $(FUZZ) $(FUZZ_TIME) $(FUZZ_TARGETS)

test: test-host test-asan test-aarch64 test-fuzz

# Speed figures (printed, no pass or fail), from the host tree's bench/ programs, and hostfw's
# boot time with a disk of 1,000 and of 16,000 GPT partitions, with their ratio.
BENCH_TARGETS := CompressBench DmpStoreBench
bench: host
	@for target in $(BENCH_TARGETS); do $(HOST)/bench/$$target || exit 1; done
	python3 tools/bench-boot.py --build $(HOST) --partitions 1000,16000

# Interactive: hostfw with the built drivers, a demo file system and a variable file under build/,
# into the shell once it exists; until then a demo image that echoes each key ('q' ends it).
run: host
	@mkdir -p $(BUILD)/demo-fs
	$(HOST)/bin/hostfw --fs $(BUILD)/demo-fs --vars $(BUILD)/vars.bin --debug-log $(BUILD)/debug.log \
	  $$( [ -f $(HOST)/images/Shell.efi ] && echo $(HOST)/images/Shell.efi || echo $(HOST)/images/ConsoleKeysApp.efi )

clean:
	rm -rf $(BUILD)
