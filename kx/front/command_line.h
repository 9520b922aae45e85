// The program's entry: banner, configuration, arguments, refusals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kx/front/console.h"

namespace kx {

inline constexpr std::size_t kIdArgSize = 80;

struct CommandLine {
  std::uint8_t lastRecordMode = 0;  // set by /l
  char idArg[kIdArgSize] = {};      // the member ID; the last one given wins
  bool idArgTooLong = false;        // the ID was longer than idArg holds; it names no member
};

// Reads the arguments after the program name. False when a `?` option asks
// for the usage (the arguments after it are not looked at).
bool parseArguments(int argc, const char* const* argv, CommandLine* line);

// Writes the usage to standard error; the caller ends with the status it returns.
int showUsage(const Console& console);

// One whole run for the program file at `programPath`; returns the exit status.
int runProgram(int argc, const char* const* argv, std::string_view programPath,
               const Console& console);

}  // namespace kx
