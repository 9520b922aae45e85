// Runs a fuzz target over saved inputs without libFuzzer: each argument is an
// input file or a folder of them (read in name order). Linked in place of
// libFuzzer when the build has no fuzzing, so the committed corpus is a test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The input files an argument names: the file itself, or a folder's files.
std::vector<fs::path> inputsOf(const fs::path& argument) {
  std::vector<fs::path> inputs;
  std::error_code error;
  if (fs::is_directory(argument, error)) {
    for (const auto& entry : fs::directory_iterator(argument, error)) {
      if (entry.is_regular_file(error)) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
  } else if (fs::is_regular_file(argument, error)) {
    inputs.push_back(argument);
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::vector<fs::path> inputs = inputsOf(argv[i]);
    if (inputs.empty()) {
      std::fprintf(stderr, "%s: no input there\n", argv[i]);
      return 1;
    }
    for (const fs::path& input : inputs) {
      const auto bytes = kx::fuzz::readFile(input.string());
      if (!bytes) {
        std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
        return 1;
      }
      // A copy of exactly the input's size, so that a read past its end is
      // caught; never null, as libFuzzer's own copy, even when empty.
      const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes->size()]);
      std::copy(bytes->begin(), bytes->end(), exact.get());
      LLVMFuzzerTestOneInput(exact.get(), bytes->size());
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "usage: %s INPUT-OR-FOLDER...\n", argv[0]);
    return 1;
  }
  std::printf("replayed %zu inputs\n", replayed);
  return 0;
}
