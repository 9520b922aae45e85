// Fixed-width text fields: N characters in N+1 bytes, zero-filled behind the
// text, so that a stored record's bytes depend only on the texts put into it.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "kx/text/null_text.h"

namespace kx {

// One type per kind of field: the tag keeps two kinds of the same width apart.
template <std::size_t N, typename Tag>
struct FixedText {
  static constexpr std::size_t kWidth = N;

  // Copies at most N bytes of `source`, up to its terminator, and zero-fills
  // the rest of the field, terminator included. One forward pass; a source of
  // N or more bytes is read no further than N bytes. Null is the empty text;
  // a source inside the field itself reads as any other (the copy goes forward).
  void assign(const char* source) {
    source = textOrEmpty(source);
    std::size_t i = 0;
    for (; i < N; ++i) {
      bytes[i] = source[i];
      if (source[i] == '\0') break;
    }
    for (; i <= N; ++i) bytes[i] = '\0';
  }

  const char* chars() const { return bytes; }

  // The text, bounded by the width: a field read from a file may lack its
  // terminator, and nothing reads past the field.
  std::string_view view() const {
    std::size_t n = 0;
    while (n < N && bytes[n] != '\0') ++n;
    return std::string_view(bytes, n);
  }

  char bytes[N + 1] = {};
};

// The family. Types named after the field they serve; the others after their width.
struct IdTextTag;
struct ConfigNameTag;
struct MemberText7Tag;
struct Text12Tag;
struct Text16ATag;
struct Text16BTag;
struct HandleTag;
struct MemberText2Tag;
struct MemberText3Tag;
struct MemberText5Tag;
struct PasswordTag;
struct Text32Tag;
struct MemberText1Tag;
struct Text40Tag;
struct Text60Tag;
struct MemberText4Tag;
struct MemberText6Tag;
struct Text64ATag;
struct Text64BTag;
struct DirTextTag;
struct Text80ATag;
struct Text80BTag;

using IdText = FixedText<8, IdTextTag>;          // a member ID: record idText, store's ID names
using ConfigName = FixedText<8, ConfigNameTag>;  // ID names in the configuration image
using MemberText7 = FixedText<10, MemberText7Tag>;
using Text12 = FixedText<12, Text12Tag>;
using Text16A = FixedText<16, Text16ATag>;
using Text16B = FixedText<16, Text16BTag>;
using HandleText = FixedText<18, HandleTag>;
using MemberText2 = FixedText<18, MemberText2Tag>;
using MemberText3 = FixedText<18, MemberText3Tag>;
using MemberText5 = FixedText<18, MemberText5Tag>;
using PasswordText = FixedText<18, PasswordTag>;  // both password fields, held scrambled
using Text32 = FixedText<32, Text32Tag>;
using MemberText1 = FixedText<34, MemberText1Tag>;  // also the configuration's text entries
using Text40 = FixedText<40, Text40Tag>;
using Text60 = FixedText<60, Text60Tag>;
using MemberText4 = FixedText<64, MemberText4Tag>;
using MemberText6 = FixedText<64, MemberText6Tag>;
using Text64A = FixedText<64, Text64ATag>;
using Text64B = FixedText<64, Text64BTag>;
using DirText = FixedText<68, DirTextTag>;  // the configuration's folders
using Text80A = FixedText<80, Text80ATag>;
using Text80B = FixedText<80, Text80BTag>;

static_assert(sizeof(IdText) == 9 && alignof(IdText) == 1);
static_assert(sizeof(DirText) == 69);
static_assert(std::is_trivially_copyable_v<HandleText>);
static_assert(!std::is_same_v<HandleText, PasswordText>);

}  // namespace kx
