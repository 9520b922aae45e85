// The member operations of mbzap: erase a member (ID), remove the last
// record when it is an erased member (/l), erase the members a list names
// (--from), remove the erased members at the end of the file (--trim), each
// of them with the records it takes kept first (--keep FILE); and put back
// what a keep file holds (--restore FILE).
#pragma once

#include <cstddef>
#include <string>

#include "kx/config/host_config.h"
#include "kx/front/console.h"
#include "kx/front/host_setup.h"

namespace kx {

inline constexpr std::size_t kIdArgSize = 80;

// The operation the command line asks for.
struct CommandLine {
  bool lastRecordMode = false;    // set by /l
  char idArg[kIdArgSize] = {};    // the member ID in Shift-JIS; the last one given wins
  bool idArgTooLong = false;      // the ID was longer than idArg holds; it names no member
  bool idArgNotShiftJis = false;  // the ID typed has no Shift-JIS form; it names no member
  HostSource hostSource = HostSource::kProgram;  // --host named the folder
  // The long options, each a whole argument.
  bool yes = false;          // --yes: the question is answered yes, and not shown
  bool trim = false;         // --trim: remove every erased member at the end of the file
  bool fromGiven = false;    // --from FILE: erase the members FILE lists
  std::string fromFile;      // "-" for standard input
  bool fromMissing = false;  // --from came last, without its FILE
  bool keepGiven = false;    // --keep FILE: the records a change takes go into FILE first
  std::string keepFile;
  bool keepMissing = false;   // --keep came last, without its FILE
  bool restoreGiven = false;  // --restore FILE: put back what the keep file FILE holds
  std::string restoreFile;
  bool restoreMissing = false;  // --restore came last, without its FILE
};

// The name --from gives standard input.
inline constexpr const char* kStandardInputName = "-";

// Performs the operation the command line selected on ID.DAT in the home
// folder, asking on the console first. Returns the exit status.
int runOperation(const HostConfig& config, const CommandLine& line, const Console& console);

}  // namespace kx
