// A heap string of 0 to 255 bytes whose buffer is allocated to fit.
#pragma once

#include <cstdint>

#include "kx/requirements.h"

namespace kx {

class DynString {
 public:
  static constexpr std::int16_t kMaxLength = 255;

  DynString();
  explicit DynString(const char* text);
  DynString(const DynString& other);
  DynString& operator=(const DynString& other);
  ~DynString();

  // Clamps `count` to 0..255 and replaces the buffer by a zeroed one of that room.
  void setLength(std::int16_t count);
  // Every operation that takes a text takes null as the empty text, and a
  // text that lies in the string's own buffer as well as any other.

  // Copies `text` into the present room, cut at the room, zero-filled behind.
  void storeText(const char* text);
  // Room for `text` (at most 255 bytes), then the text.
  void assign(const char* text);
  // Puts `text` behind the present room; the room grows to at most 255.
  void appendText(const char* text);
  // Copies the text into `out` (at least length() + 1 bytes), zero-filled behind it.
  void copyTo(char* out) const;
  // As copyTo, but the bytes behind the text's terminator are blanks; out[length()] is 0.
  void copyToPadded(char* out) const;

  const char* chars() const { return buffer_; }
  std::int16_t length() const { return length_; }

 private:
  // Replaces the buffer by one of `length` room holding `text` up to its
  // first zero, `text` being read before the old buffer is freed.
  void replace(std::int16_t length, const char* text);
  void copyOut(char* out, char fill) const;

  std::int16_t length_;
  char* buffer_;
};

}  // namespace kx
