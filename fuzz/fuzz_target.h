#pragma once
// The two entry points of a libFuzzer target, which libFuzzer (or replay_main.cpp, in the
// ordinary build) calls: LLVMFuzzerInitialize once before the first input, and
// LLVMFuzzerTestOneInput for each input, returning 0.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
