// Settings of the environment that cannot be read: told once on standard
// error by both programs, and the run goes on as it does without them.
#include "kx/front/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;

// The warning line of `program` about `name` set to `text`.
std::string warning(const std::string& program, const std::string& name, const std::string& text) {
  static const std::map<std::string, std::string> kWhat = {
      {"KX_SCRAMBLE_KEY",
       "is not a key word of 1 to 4 hexadecimal digits; the built-in key 7D31 is used"},
      {"KX_LOCK_WAIT_MS", "is not a wait of 0 to 600000 ms; 5000 is used"},
      {"MBZAP_CONSOLE",
       "is not sjis or utf-8; the text follows the locale's codeset, as without it"},
  };
  return program + ": " + name + ": \"" + text + "\" " + kWhat.at(name) + "\n";
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordBytes sysop = RecordBytes::member(0, "Sysop", 7);
    sysop.bytes[1079] = 0x31;  // keyWord: the built-in key, 7D31
    sysop.bytes[1080] = 0x7D;
    host_.writeMembers({sysop, RecordBytes::member(1, "KATO")});
  }

  // mbzap AB000001 answered no, and mblist --check, with `env`.
  RunResult erase(const std::map<std::string, std::string>& env) const {
    RunOptions options;
    options.input = "n\n";
    options.env = env;
    return host_.run({"AB000001"}, options);
  }
  RunResult check(const std::map<std::string, std::string>& env) const {
    RunOptions options;
    options.env = env;
    return host_.list({"--check"}, options);
  }

  testing::Host host_{{.lister = true}};
};

TEST_F(Settings, ATextThatCannotBeReadIsToldOnceAndTheUsualValueUsed) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"KX_SCRAMBLE_KEY", "zzz"},    {"KX_SCRAMBLE_KEY", "12345"}, {"KX_SCRAMBLE_KEY", "0x"},
      {"KX_LOCK_WAIT_MS", "700000"}, {"KX_LOCK_WAIT_MS", "-1"},    {"KX_LOCK_WAIT_MS", "5 s"},
      {"MBZAP_CONSOLE", "latin1"},   {"MBZAP_CONSOLE", "utf-16"},
  };
  const RunResult plainErase = erase({});
  const RunResult plainCheck = check({});
  ASSERT_EQ(plainErase.status, 0) << plainErase.err;
  ASSERT_EQ(plainCheck.status, 0) << plainCheck.out;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    const RunResult e = erase({{c.name, c.text}});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, plainErase.out);  // the same question, in the same bytes
    EXPECT_EQ(e.err, warning("mbzap", c.name, c.text));
    // With the built-in key the file is sound, as it is without the setting.
    const RunResult k = check({{c.name, c.text}});
    EXPECT_EQ(k.status, 0);
    EXPECT_EQ(k.out, plainCheck.out);
    EXPECT_EQ(k.err, warning("mblist", c.name, c.text));
  }
  // All three at once: one line each.
  const RunResult all = check(
      {{"KX_SCRAMBLE_KEY", "zzz"}, {"KX_LOCK_WAIT_MS", "700000"}, {"MBZAP_CONSOLE", "latin1"}});
  EXPECT_EQ(all.err, warning("mblist", "KX_SCRAMBLE_KEY", "zzz") +
                         warning("mblist", "KX_LOCK_WAIT_MS", "700000") +
                         warning("mblist", "MBZAP_CONSOLE", "latin1"));
}

TEST_F(Settings, ReadableOrEmptyTextsAreNotTold) {
  const std::vector<std::map<std::string, std::string>> envs = {
      {{"KX_SCRAMBLE_KEY", "7d31"}}, {{"KX_SCRAMBLE_KEY", "0X7D31"}},
      {{"KX_LOCK_WAIT_MS", "0"}},    {{"KX_LOCK_WAIT_MS", "600000"}},
      {{"MBZAP_CONSOLE", "SJIS"}},   {{"MBZAP_CONSOLE", "cp932"}},
      {{"KX_SCRAMBLE_KEY", ""}},     {{"KX_LOCK_WAIT_MS", ""}},
      {{"MBZAP_CONSOLE", ""}},
  };
  for (const auto& env : envs) {
    SCOPED_TRACE(env.begin()->first + "=" + env.begin()->second);
    EXPECT_EQ(erase(env).err, "");
    EXPECT_EQ(check(env).err, "");
  }
}

}  // namespace
}  // namespace kx
