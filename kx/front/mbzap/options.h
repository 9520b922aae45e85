// The program's entry: banner, configuration, arguments, refusals.
#pragma once

#include <string_view>

#include "kx/front/console.h"
#include "kx/front/mbzap/member_ops.h"

namespace kx {

// Reads the arguments after the program name. False when a `?` option asks
// for the usage (the arguments after it are not looked at).
bool parseArguments(int argc, const char* const* argv, CommandLine* line);

// One whole run for the program file at `programPath`; returns the exit status.
// --help and --version, as whole arguments anywhere, are answered on
// standard output with status 0 before anything is loaded.
int runProgram(int argc, const char* const* argv, std::string_view programPath,
               const Console& console);

}  // namespace kx
