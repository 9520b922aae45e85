// What mbzap's command line asks for: one of its five operations, with what
// it needs.
#pragma once

#include <string>

#include "kx/front/host_setup.h"

namespace kx {

struct ZapRequest {
  bool lastRecordMode = false;  // set by /l
  // The member ID in Shift-JIS, whole (program_start.h's rule says what it
  // names); the last one given wins.
  std::string idArg;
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
  bool keepMissing = false;     // --keep came last, without its FILE
  bool restoreGiven = false;    // --restore FILE: put back what the keep file FILE holds
  std::string restoreFile;
  bool restoreMissing = false;  // --restore came last, without its FILE
};

// The name --from gives standard input.
inline constexpr const char* kStandardInputName = "-";

}  // namespace kx
