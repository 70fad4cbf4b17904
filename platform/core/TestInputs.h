// What a program of the tree reads while a test runs, for make check's result cache: with
// FW_TEST_INPUTS_DIR and FW_TEST_NAME both set (the cache sets the first, each test's registration
// the second), one line per input is appended to FW_TEST_INPUTS_DIR/<FW_TEST_NAME>.log. Nothing is
// done otherwise. Lines: "exe PATH" (a program that links the core), "file PATH" (a host file read
// or opened), "dir PATH" (a host directory served as a volume), "image SHA256 SIZE" (the bytes of
// every image mapped, wherever they came from).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hostfw {

void TestInputFile (const std::string &Path);
void TestInputDirectory (const std::string &Path);
void TestInputImage (const uint8_t *Bytes, size_t Size);

}  // namespace hostfw
