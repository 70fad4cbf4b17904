# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
HOST    := $(BUILD)/host
ASAN    := $(BUILD)/host-asan
AARCH64 := $(BUILD)/aarch64
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: all deps host asan aarch64 test test-host test-asan test-aarch64 run clean

all: host aarch64

deps:
	@tools/install-deps.sh

$(HOST)/build.ninja: | deps
	cmake -G Ninja -S . -B $(HOST) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN)/build.ninja: | deps
	cmake -G Ninja -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DFW_SANITIZE=ON

$(AARCH64)/build.ninja: | deps
	cmake -G Ninja -S . -B $(AARCH64) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-toolchain.cmake

host: $(HOST)/build.ninja
	ninja -C $(HOST)

asan: $(ASAN)/build.ninja
	ninja -C $(ASAN)

aarch64: $(AARCH64)/build.ninja
	ninja -C $(AARCH64)

test-host: host
	cd $(HOST) && ctest $(CTEST_FLAGS)

test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 ctest $(CTEST_FLAGS)

test-aarch64: aarch64 host
	tests/aarch64/run-all.sh $(AARCH64)/images $(HOST)

test: test-host test-asan test-aarch64

# Interactive: hostfw with the built drivers, a demo file system and a variable file under build/.
run: host
	@mkdir -p $(BUILD)/demo-fs
	$(HOST)/bin/hostfw --fs $(BUILD)/demo-fs --vars $(BUILD)/vars.bin \
	  $$( [ -f $(HOST)/images/Shell.efi ] && echo $(HOST)/images/Shell.efi || echo $(HOST)/images/ProbeApp.efi )

clean:
	rm -rf $(BUILD)
