// mbzap's run: the start both programs share, then its DOS command line
// read into a ZapRequest and refused where it cannot be done.
#pragma once

#include <string_view>

#include "kx/front/console.h"
#include "kx/front/mbzap/zap_request.h"

namespace kx {

// Reads the arguments after the program name (--host and its folder taken
// out by the start). False when a `?` option asks for the usage (the
// arguments after it are not looked at).
bool parseArguments(int argc, const char* const* argv, ZapRequest* request);

// One whole run for the program file at `programPath`; returns the exit status.
// --help and --version, as whole arguments anywhere but as the value of
// --host or --from, are answered on standard output with status 0 before
// anything is loaded.
int runProgram(int argc, const char* const* argv, std::string_view programPath,
               const Console& console);

}  // namespace kx
