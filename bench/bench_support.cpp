#include "bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/sys/platform.h"
#include "kx/text/sjis.h"

namespace kx::bench {
namespace {

// "カタカナ ひらがな ＡＢＣ kx-host; " in Shift-JIS: double-byte characters that
// have half-width forms, and single bytes.
constexpr const char kPattern[] =
    "\x83\x4A\x83\x5E\x83\x4A\x83\x69 \x82\xD0\x82\xE7\x82\xAA\x82\xC8 "
    "\x82\x60\x82\x61\x82\x62 kx-host; ";

// The benchmarks cannot go on without their folder.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "kx_bench: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

std::string sjisText(std::size_t length) {
  std::string text;
  while (text.size() < length) {
    for (const char* p = kPattern; *p != '\0' && text.size() < length; ++p) text += *p;
  }
  // Cut inside a double-byte character, the text would end in a lone lead
  // byte: that byte becomes a blank.
  std::size_t at = 0;
  while (at < text.size()) {
    if (at + 1 == text.size() && isLeadByte(static_cast<unsigned char>(text[at]))) text[at] = ' ';
    at += charLength(text, at);
  }
  return text;
}

HostFolder::HostFolder(std::int64_t records) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kx-bench.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
  path_ = pattern;

  HostConfig config(path_ + "/mbzap");
  config.sysopId.assign("SYSOP");
  config.guestId.assign("GUEST");
  config.idPrefix.assign("AB");
  if (config.save() != 0) fail("cannot write " + file("KX.BIN"));

  bindStore();
  const std::int64_t written = records < 5 ? records : 5;
  for (std::int64_t i = 0; i < written; ++i) {
    MemberRecord record;
    record.reset(&config);
    record.handle.assign("\x82\xE2\x82\xDC\x82\xBE");  // やまだ
    record.setLevel(2);
    if (record.append(&config).code() != 0) fail("cannot append to " + file("ID.DAT"));
  }
  if (::truncate(file("ID.DAT").c_str(), static_cast<off_t>(records * kRecordSize)) != 0) {
    fail("cannot size " + file("ID.DAT"));
  }
}

HostFolder::~HostFolder() {
  std::remove(file("ID.DAT").c_str());
  std::remove(file("KX.BIN").c_str());
  ::rmdir(path_.c_str());
}

void HostFolder::bindStore() const {
  DefaultStore::instance().bind(file("ID.DAT").c_str(),
                                MemberIdNames::from("SYSOP", "GUEST", "AB"));
}

}  // namespace kx::bench
