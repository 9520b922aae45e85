/*
 * Draws a percentage line over itself and wipes it with blanks of the same width. The constructor
 * decides once whether anything is drawn; `drawn_` then links update() and hide(), so an unchanged
 * percentage or a line already cleared writes nothing.
 */
#include "kx/front/mblist/list_progress.h"

#include <string>

#include "kx/front/messages.h"
#include "kx/member/member_record.h"
#include "kx/sys/platform.h"

namespace kx {

Progress::Progress(std::FILE* stream, std::int32_t total)
    : stream_(stream),
      total_(total),
      on_(recordOffset(total) > kFileSize && total > 0 && platform().isTerminal(stream)) {}

void Progress::update(std::int32_t done) {
  if (!on_) return;
  // In 64 bits, as `done * 100` passes the 32-bit range from 21474837 records on; `on_` has
  // already ruled out a total of 0.
  const int hundredth = static_cast<int>(std::int64_t{done} * 100 / total_);
  if (hundredth == drawn_) return;
  // The terminal's own carriage return: written as it stands, past the
  // console writer, which would show a control byte escaped.
  char line[96];
  const int n = std::snprintf(line, sizeof line, messages::list::kProgress, static_cast<long>(done),
                              static_cast<long>(total_), hundredth);
  if (n <= 0) return;
  std::fputc('\r', stream_);
  std::fwrite(line, 1, static_cast<std::size_t>(n), stream_);
  std::fflush(stream_);
  drawn_ = hundredth;
  width_ = n;
}

void Progress::hide() {
  if (drawn_ < 0) return;
  const std::string blank(static_cast<std::size_t>(width_), ' ');
  std::fputc('\r', stream_);
  std::fwrite(blank.data(), 1, blank.size(), stream_);
  std::fputc('\r', stream_);
  std::fflush(stream_);
  // Makes the next update draw again even at the same hundredth.
  drawn_ = -1;
}

}  // namespace kx
