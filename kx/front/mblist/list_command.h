// mblist's entry: the member file at a glance, read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kx/front/console.h"
#include "kx/time/calendar_day.h"

namespace kx {

// The exit status of --check when it reported a fault.
inline constexpr int kExitFaultsFound = 1;

// What the command line asks for.
struct ListRequest {
  // kIds: the member IDs alone, one a line, the form mbzap --from reads.
  enum class Form { kTable, kJson, kCsv, kIds };
  Form form = Form::kTable;
  std::optional<std::string> find;           // as typed, before it is made Shift-JIS
  std::optional<std::int16_t> level;         // --level N, or 0 for --erased
  std::optional<std::uint8_t> levels;        // --level LIST: bit n for level n (0..7)
  std::optional<CalendarDay> createdBefore;  // --created-before DATE
  std::optional<CalendarDay> createdAfter;   // --created-after DATE
  std::optional<CalendarDay> countedBefore;  // --counted-before MONTH, its first day
  std::optional<std::string> id;             // --id ID, as typed
  bool check = false;
  bool bom = false;  // --bom: the CSV begins with a byte-order mark
  std::optional<std::string> keep;  // --keep FILE: the records a keep file holds
};

// Reads the options after the program name with getopt_long into `request`.
// False on a usage error, which is then reported on standard error.
bool parseListArguments(int argc, char* const* argv, ListRequest* request, const Console& console);

// One whole run for the program file at `programPath`; returns the exit status.
int runLister(int argc, char* const* argv, std::string_view programPath, const Console& console);

}  // namespace kx
