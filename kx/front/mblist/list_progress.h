// The progress line of a long pass of mblist over the member file.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kx {

// Records done of the total, on one line of standard error drawn over
// itself, while a pass over more than kFileSize bytes of records runs, and
// only when standard error is a terminal: never into a pipe or a file.
// Cleared at the end, and before anything else is written to the terminal.
class Progress {
 public:
  static constexpr std::int64_t kFileSize = std::int64_t{64} << 20;

  // For a pass over `total` whole records.
  Progress(std::FILE* stream, std::int32_t total);
  ~Progress() { hide(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool shows() const { return on_; }
  // `done` records are done: redrawn when the hundredth changed.
  void update(std::int32_t done);
  // The line cleared, until the next update draws it again.
  void hide();

 private:
  std::FILE* stream_;
  std::int32_t total_;
  bool on_;
  int drawn_ = -1;  // the hundredth last drawn, -1 when the line is not shown
  int width_ = 0;   // of the line drawn
};

}  // namespace kx
