// Runs a program on a real pseudo-terminal, as a sysop at a terminal would.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx::testing {

struct TerminalOptions {
  std::string workDir;
  // The child's whole environment besides PATH: nothing else of the test's
  // own (LANG, LC_ALL ...) leaks in.
  std::map<std::string, std::string> env;
  // Typed once the terminal shows `prompt`; with no prompt, nothing is typed
  // and the terminal's end-of-file key ends the input.
  std::string prompt;
  std::string answer;
  // Called once the prompt is seen, before the answer is typed: what
  // another program does while the question is open.
  std::function<void()> whileAsked = nullptr;
};

struct TerminalResult {
  int status = -1;        // exit status, or -1 when the program did not exit normally
  bool prompted = false;  // the prompt was seen before anything was typed
  std::string shown;      // everything the terminal got, standard output and error together
};

// Standard input, output and error of the child are the terminal. Output
// processing and echo are off, so `shown` holds the program's bytes exactly.
TerminalResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const TerminalOptions& options);

}  // namespace kx::testing
