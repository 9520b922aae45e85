// Reading dates and times typed by people: "95/3/15", "3/15", "15", "12:30",
// "95/3/15 12:30:45".
#include <cstdint>

#include "kx/sys/platform.h"
#include "kx/text/ascii.h"
#include "kx/text/null_text.h"
#include "kx/time/time_stamp.h"

namespace kx {
namespace {

bool isDateSeparator(char c) { return c == '/' || c == '-'; }

// Copies the word at `p` (up to a blank or the end, at most kWordSize - 1
// bytes) into `word`; returns where the copying stopped.
const char* copyWord(const char* p, char (&word)[TimeStamp::kWordSize]) {
  std::size_t n = 0;
  while (*p != '\0' && *p != ' ' && n < TimeStamp::kWordSize - 1) word[n++] = *p++;
  word[n] = '\0';
  return p;
}

bool contains(const char* text, char c) {
  for (; *text != '\0'; ++text) {
    if (*text == c) return true;
  }
  return false;
}

}  // namespace

std::int16_t TimeStamp::scanNumber(const char** cursor) {
  // No text at all reads as the empty text: 0, and the cursor stays.
  if (cursor == nullptr || *cursor == nullptr) return 0;
  const char* p = *cursor;
  while (isAsciiSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Only the low 16 bits are kept, so the digits are summed modulo 2^16:
  // the same result as atol gives, without its overflow on long digit runs.
  std::uint16_t magnitude = 0;
  for (; isAsciiDigit(*p); ++p)
    magnitude = static_cast<std::uint16_t>(magnitude * 10u + (*p - '0'));
  if (negative) magnitude = static_cast<std::uint16_t>(0u - magnitude);
  // White space or a sign in front of the digits leaves the cursor where it was.
  if (isAsciiDigit(**cursor)) *cursor = p;
  return static_cast<std::int16_t>(magnitude);
}

int TimeStamp::parseDate(std::tm* tm, const char* text) {
  text = textOrEmpty(text);
  tm->tm_sec = 0;
  tm->tm_min = 0;
  tm->tm_hour = 0;
  const char* p = text;
  const int first = scanNumber(&p);
  if (first == 0) return -1;
  // Years are counted from 1900: 95 and 1995 are both 95, 2001 is 101.
  const int year = first % 1900;
  if (*p == '\0') {
    tm->tm_mday = year;
    return 0;
  }
  if (!isDateSeparator(*p)) return -1;
  ++p;
  const int second = scanNumber(&p);
  if (second == 0) return -1;
  if (*p == '\0') {
    tm->tm_mday = second;
    tm->tm_mon = year - 1;
    return 0;
  }
  if (!isDateSeparator(*p)) return -1;
  ++p;
  const int third = scanNumber(&p);
  if (third == 0) return -1;
  tm->tm_mday = third;
  tm->tm_mon = second - 1;
  tm->tm_year = year;
  return 0;
}

int TimeStamp::parseTime(std::tm* tm, const char* text) {
  const char* p = textOrEmpty(text);
  const int hour = scanNumber(&p);
  int minute = 0;
  int second = 0;
  int result = -1;
  if (*p == '\0') {
    result = 0;
  } else if (*p == ':') {
    ++p;
    minute = scanNumber(&p);
    if (*p == '\0') {
      result = 0;
    } else if (*p == ':') {
      ++p;
      second = scanNumber(&p);
      result = 0;
    }
  }
  tm->tm_hour = hour;
  tm->tm_min = minute;
  tm->tm_sec = second;
  return result;
}

int TimeStamp::parse(const char* text) {
  setNow();
  std::tm work = local();

  char first[kWordSize];
  char second[kWordSize];
  const char* p = copyWord(textOrEmpty(text), first);
  while (*p == ' ') ++p;
  copyWord(p, second);

  int result;
  if (second[0] != '\0') {
    result = parseDate(&work, first);
    if (result == 0) result = parseTime(&work, second);
  } else if (contains(first, ':')) {
    result = parseTime(&work, first);
  } else {
    result = parseDate(&work, first);
  }
  if (result == 0) {
    // The flag of today's time does not hold for every date read: the
    // conversion finds out whether daylight saving is in force then.
    work.tm_isdst = -1;
    epochSeconds_ = stampSeconds(platform().fromLocalTime(&work));
  }
  return result;
}

}  // namespace kx
