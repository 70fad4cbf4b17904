# The two commands of the README: `make run` and `make test`. Both install what is missing first.
SHELL   := /bin/bash
BUILD   ?= build
JOBS    ?= $(shell nproc)
HOST    := $(BUILD)/host
ASAN    := $(BUILD)/host-asan
AARCH64 := $(BUILD)/aarch64
# ccache when the machine has it (a fresh machine builds without).
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
# Fuzz targets (clang with libFuzzer): a brief run in `make test`, longer ones with
# `make fuzz FUZZ_TIME=seconds` (each target runs that long).
FUZZ           := $(BUILD)/fuzz
FUZZ_TARGETS   := DevicePathFromTextFuzz DevicePathToTextFuzz DecompressFuzz PcdDatabaseFuzz ShellCommandLineFuzz PciFixtureFuzz SmbiosWalkFuzz \
                  DmpStoreRecordsFuzz AcpiTableFuzz PciWalkFuzz DrvCfgImportFuzz NetBufFuzz IfrParserFuzz ConfigToBlockFuzz \
                  Ip4InputFuzz IScsiPduFuzz IScsiKeysFuzz Dhcp4ReplyFuzz Dns4ReplyFuzz IScsiAttemptVariableFuzz IScsiRootPathFuzz Net6MessageFuzz FatVolumeFuzz
FUZZ_TIME      ?= 600
FUZZ_TEST_TIME ?= 10

.PHONY: all deps host asan aarch64 check check-host check-asan check-run-host check-run-asan test test-host test-asan test-aarch64 run clean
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

# The images run under QEMU are the AArch64 tree's images-qemu/ copies: the same objects, linked
# with the QEMU virt board's UART as the debug port. Then the host tree's check of the AArch64
# images, which must find them here.
test-aarch64: aarch64 host
	tests/aarch64/run-all.sh $(AARCH64)/images-qemu $(HOST)
	FW_AARCH64_IMAGE_DIR=$(abspath $(AARCH64))/images FW_REQUIRE_AARCH64_IMAGES=1 \
	  $(HOST)/tests/BmBootTest --gtest_filter=BmImageCheck.RealAArch64Images

$(FUZZ)/build.ninja: | deps
	cmake -G Ninja $(LAUNCHER) -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DFW_FUZZ=ON -DFW_SANITIZE=ON

fuzz-build: $(FUZZ)/build.ninja
	ninja -C $(FUZZ) $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	support/devicepath/tests/fuzz/run-fuzz.sh $(FUZZ) $(FUZZ_TEST_TIME) $(FUZZ_TARGETS)

fuzz: fuzz-build
	support/devicepath/tests/fuzz/run-fuzz.sh $(FUZZ) $(FUZZ_TIME) $(FUZZ_TARGETS)

# The quick round while working: the host and sanitizer trees' unit and system tests, both
# trees at once (each builds only what changed), each line as it comes with its tree's name.
# A test runs again only when something it reads changed since it last passed
# (tools/TestResultCache.py); `make check CHECK_ALL=1` runs them all. `make test` is the whole of
# it, every test every time, fuzzing and QEMU included (CI).
CHECK_CACHE = python3 -B tools/TestResultCache.py $(if $(CHECK_ALL),--all)
check:
	@$(MAKE) --no-print-directory -j2 --output-sync=line check-host check-asan

check-host check-asan: check-%:
	@$(MAKE) --no-print-directory check-run-$* 2>&1 | sed -u 's/^/$*: /'; exit $${PIPESTATUS[0]}

check-run-host: host
	$(CHECK_CACHE) --build $(HOST) -- $(CTEST_FLAGS)

check-run-asan: asan
	ASAN_OPTIONS=detect_leaks=1 $(CHECK_CACHE) --build $(ASAN) -- $(CTEST_FLAGS)

# The AArch64 images first: the host trees' tests of them find them built.
test: aarch64 test-host test-asan test-aarch64 test-fuzz

# Speed figures (printed, no pass or fail; medians where they repeat), from the host tree's
# bench/ programs: compression, what one image load costs in hostfw with the part of it spent
# in the child process that tries the image first, dmpstore over 200 and 2,000 variables, ls and cp -r over many files,
# and one protocol-name lookup each way, SendForm's open time over 10 and 1,000 questions and a re-parse,
# the display engine's first paint of a 200-statement form with the bytes it and one Down key send to
# the terminal; then hostfw's boot time with a disk of 1,000 and of 16,000 GPT partitions, with their
# ratio; the shell's start, scripts of 10,000 and 100,000 lines and redirected echo; hostfw's start to
# the front page's first paint; Transport4's DHCP time to lease against dnsmasq.
BENCH_TARGETS := CompressBench ImageLoadBench DmpStoreBench Level2Bench HandleParsingBench BrowserBench DisplayBench
bench: host
	@for target in $(BENCH_TARGETS); do $(HOST)/bench/$$target || exit 1; done
	python3 tools/bench-boot.py --build $(HOST) --partitions 1000,16000
	python3 tools/bench-shell.py --build $(HOST)
	python3 tools/bench-frontpage.py --build $(HOST)
	python3 tools/bench-dhcp.py --build $(HOST)
	python3 tools/bench-network.py --build $(HOST)
	python3 tools/bench-iscsi.py --build $(HOST)
	python3 tools/bench-tcp4.py --build $(HOST)

# Interactive: hostfw with the built drivers, the shell, a demo file system (FS0:: a few files,
# folders, a script and an application to try the commands on) and a variable file under build/;
# the console takes the terminal's size.
DEMO_FS := $(BUILD)/demo-fs
run: $(HOST)/build.ninja
	ninja -C $(HOST) hostfw-run Shell BootTargetApp
	@mkdir -p $(DEMO_FS)/docs $(DEMO_FS)/scripts $(DEMO_FS)/apps
	@[ -f $(DEMO_FS)/readme.txt ] || printf 'Files and folders to try the shell commands on.\r\n' > $(DEMO_FS)/readme.txt
	@[ -f $(DEMO_FS)/docs/notes.txt ] || printf 'first line\r\nsecond line\r\n' > $(DEMO_FS)/docs/notes.txt
	@[ -f $(DEMO_FS)/scripts/hello.nsh ] || printf 'echo Hello from %%0 with %%1\r\n' > $(DEMO_FS)/scripts/hello.nsh
	@cp $(HOST)/images/BootTargetApp.efi $(DEMO_FS)/apps/
	$(HOST)/bin/hostfw --fs $(DEMO_FS) --vars $(BUILD)/vars.bin --nic user --debug-log $(BUILD)/debug.log

clean:
	rm -rf $(BUILD)
