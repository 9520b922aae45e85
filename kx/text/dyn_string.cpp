#include "kx/text/dyn_string.h"

#include <cstring>

#include "kx/text/null_text.h"

namespace kx {
namespace {

// A buffer of `length` + 1 zero bytes. Running out of memory ends the program
// through the standard handling: nothing here can go on without it.
char* zeroedBuffer(std::int16_t length) { return new char[static_cast<std::size_t>(length) + 1](); }

// Length of `text`, counted no further than `limit` bytes.
std::size_t boundedLength(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

std::int16_t clampLength(long count) {
  if (count < 0) return 0;
  if (count > DynString::kMaxLength) return DynString::kMaxLength;
  return static_cast<std::int16_t>(count);
}

}  // namespace

DynString::DynString() : length_(0), buffer_(zeroedBuffer(0)) {}

DynString::DynString(const char* text) : DynString() { assign(text); }

DynString::DynString(const DynString& other) : DynString() {
  setLength(other.length_);
  storeText(other.chars());
}

DynString& DynString::operator=(const DynString& other) {
  // As the copy is made: the other's room, its text up to the first zero.
  if (this != &other) replace(other.length_, other.chars());
  return *this;
}

DynString::~DynString() { delete[] buffer_; }

void DynString::setLength(std::int16_t count) {
  const std::int16_t length = clampLength(count);
  char* fresh = zeroedBuffer(length);
  delete[] buffer_;
  buffer_ = fresh;
  length_ = length;
}

void DynString::replace(std::int16_t length, const char* text) {
  // The text may lie in the old buffer: it is copied before that is freed.
  char* fresh = zeroedBuffer(length);
  for (std::int16_t i = 0; i < length && text[i] != '\0'; ++i) fresh[i] = text[i];
  delete[] buffer_;
  buffer_ = fresh;
  length_ = length;
}

void DynString::storeText(const char* text) {
  text = textOrEmpty(text);
  // Forward, byte by byte: a text that lies further on in this buffer is read
  // before its bytes are overwritten.
  std::int16_t i = 0;
  for (; i < length_; ++i) {
    buffer_[i] = text[i];
    if (text[i] == '\0') break;
  }
  for (; i <= length_; ++i) buffer_[i] = '\0';
}

void DynString::assign(const char* text) {
  text = textOrEmpty(text);
  // The length is measured no further than the room can take.
  const std::size_t n = boundedLength(text, static_cast<std::size_t>(kMaxLength));
  replace(static_cast<std::int16_t>(n), text);
}

void DynString::appendText(const char* text) {
  text = textOrEmpty(text);
  // The text may lie in the old buffer: it is copied before that is freed.
  const std::int16_t old = length_;
  const std::size_t room = static_cast<std::size_t>(kMaxLength - old);
  const std::size_t n = boundedLength(text, room);
  const auto length = static_cast<std::int16_t>(old + static_cast<std::int16_t>(n));
  char* fresh = zeroedBuffer(length);
  std::memcpy(fresh, buffer_, static_cast<std::size_t>(old));
  std::memcpy(fresh + old, text, n);
  delete[] buffer_;
  buffer_ = fresh;
  length_ = length;
}

void DynString::copyOut(char* out, char fill) const {
  std::int16_t i = 0;
  for (; i < length_; ++i) {
    out[i] = buffer_[i];
    if (buffer_[i] == '\0') {
      ++i;
      break;
    }
  }
  for (; i < length_; ++i) out[i] = fill;
  out[length_] = '\0';
}

void DynString::copyTo(char* out) const { copyOut(out, '\0'); }

void DynString::copyToPadded(char* out) const { copyOut(out, ' '); }

}  // namespace kx
