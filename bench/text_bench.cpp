// Text helpers: fixed-width fields, heap strings, Shift-JIS helpers and the
// range-list reader, each followed by the C library routine that does the
// same work on the same input, as the limit to compare with.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kx/text/bit_set.h"
#include "kx/text/dyn_string.h"
#include "kx/text/fixed_text.h"
#include "kx/text/sjis.h"

namespace kx::bench {
namespace {

// Argument: length of the source text. A field copies at most its width and
// zero-fills the rest, so every call touches the whole field.
template <typename Field>
void FixedText_assign(benchmark::State& state) {
  const std::string source = sjisText(static_cast<std::size_t>(state.range(0)));
  Field field;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.data());
    field.assign(source.c_str());
    benchmark::DoNotOptimize(field.bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof field.bytes));
}

// The same copy and zero fill as one C library call.
template <typename Field>
void C_strncpy(benchmark::State& state) {
  const std::string source = sjisText(static_cast<std::size_t>(state.range(0)));
  Field field;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.data());
    std::strncpy(field.bytes, source.c_str(), Field::kWidth);
    field.bytes[Field::kWidth] = '\0';
    benchmark::DoNotOptimize(field.bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof field.bytes));
}

// The floor: moving the field's bytes at all.
template <typename Field>
void C_memcpy(benchmark::State& state) {
  const std::string source = sjisText(Field::kWidth + 1);
  Field field;
  for (auto _ : state) {
    benchmark::DoNotOptimize(source.data());
    std::memcpy(field.bytes, source.data(), sizeof field.bytes);
    benchmark::DoNotOptimize(field.bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof field.bytes));
}

BENCHMARK_TEMPLATE(FixedText_assign, HandleText)->Arg(6)->Arg(18);
BENCHMARK_TEMPLATE(C_strncpy, HandleText)->Arg(6)->Arg(18);
BENCHMARK_TEMPLATE(C_memcpy, HandleText);
BENCHMARK_TEMPLATE(FixedText_assign, DirText)->Arg(16)->Arg(68);
BENCHMARK_TEMPLATE(C_strncpy, DirText)->Arg(16)->Arg(68);
BENCHMARK_TEMPLATE(C_memcpy, DirText);

// Argument: text length. A fresh buffer of the text's size, then the text.
void DynString_assign(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  DynString s;
  for (auto _ : state) {
    s.assign(text.c_str());
    benchmark::DoNotOptimize(s.chars());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void DynString_copyAssign(benchmark::State& state) {
  const DynString source(sjisText(static_cast<std::size_t>(state.range(0))).c_str());
  DynString s;
  for (auto _ : state) {
    s = source;
    benchmark::DoNotOptimize(s.chars());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same in C: measure, allocate, copy, free the old buffer.
void C_mallocMemcpyFree(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  char* buffer = static_cast<char*>(std::malloc(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    const std::size_t n = std::strlen(text.c_str());
    char* fresh = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(fresh, text.c_str(), n + 1);
    std::free(buffer);
    buffer = fresh;
    benchmark::DoNotOptimize(buffer);
  }
  std::free(buffer);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void C_memcpyText(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  std::vector<char> out(text.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    std::memcpy(out.data(), text.c_str(), text.size() + 1);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(DynString_assign)->Arg(16)->Arg(255);
BENCHMARK(DynString_copyAssign)->Arg(16)->Arg(255);
BENCHMARK(C_mallocMemcpyFree)->Arg(16)->Arg(255);
BENCHMARK(C_memcpyText)->Arg(16)->Arg(255);

// Argument: text length; most characters of the text have half-width forms.
void toHalfWidth_(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  std::vector<char> out(text.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    toHalfWidth(out.data(), text.c_str());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(toHalfWidth_)->Name("toHalfWidth")->Arg(18)->Arg(255);
// The floor: a copy of the same text (C_memcpyText/255 above).
BENCHMARK(C_memcpyText)->Arg(18);

// Argument: text length; the part is not in the text, so the whole text is searched.
const char kMissingPart[] = "\x83\x7D\x83\x8B kx";  // "マル kx"

void containsText_(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(containsText(text.c_str(), kMissingPart));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same search on the same zero-terminated texts: lengths measured, then memmem.
void C_memmem(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    const std::size_t n = std::strlen(text.c_str());
    const std::size_t m = std::strlen(kMissingPart);
    benchmark::DoNotOptimize(::memmem(text.c_str(), n, kMissingPart, m));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void C_strstr(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(std::strstr(text.c_str(), kMissingPart));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(containsText_)->Name("containsText")->Arg(64)->Arg(255);
BENCHMARK(C_memmem)->Arg(64)->Arg(255);
BENCHMARK(C_strstr)->Arg(64)->Arg(255);

// Argument: text length; the byte is not in the text, so the search ends at its terminator.
void indexOfChar_(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(indexOfChar(text.c_str(), '@'));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// indexOfChar finds the terminator as strchr does: memchr over the text and its terminator.
void C_memchr(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(std::memchr(text.c_str(), '@', text.size() + 1));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void C_strchr(benchmark::State& state) {
  const std::string text = sjisText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(std::strchr(text.c_str(), '@'));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(indexOfChar_)->Name("indexOfChar")->Arg(64)->Arg(255);
BENCHMARK(C_memchr)->Arg(64)->Arg(255);
BENCHMARK(C_strchr)->Arg(64)->Arg(255);

// A list of 17 items, single numbers and ranges, over the 264 bits of a
// record's flag area.
const char kRangeList[] =
    "1-8,10 12,14-20 24 30-40,41,44-60 63 64-100,120,130-140 150 "
    "160-200,201 210-250 263";
constexpr int kRangeItems = 17;

void applyRangeList_(benchmark::State& state) {
  std::uint8_t bits[33] = {};
  if (applyRangeList(bits, 0, 263, kRangeList, kRangeToggle) != 0) {
    state.SkipWithError("the list is not read whole");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(applyRangeList(bits, 0, 263, kRangeList, kRangeToggle));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRangeItems);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (sizeof kRangeList - 1)));
}

// Reading the same numbers with strtol, bits left alone: the cost of the
// text alone, the limit of any reader of it.
void C_strtol(benchmark::State& state) {
  for (auto _ : state) {
    const char* p = kRangeList;
    long sum = 0;
    while (*p != '\0') {
      char* end;
      sum += std::strtol(p, &end, 10);
      p = end;
      while (*p == ',' || *p == ' ' || *p == '-') ++p;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRangeItems);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (sizeof kRangeList - 1)));
}

BENCHMARK(applyRangeList_)->Name("applyRangeList");
BENCHMARK(C_strtol);

}  // namespace
}  // namespace kx::bench
