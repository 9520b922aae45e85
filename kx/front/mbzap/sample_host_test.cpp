// The README's cleanup on the host make_sample_host makes, with the built
// programs: the selection finds the sign-ups that never came back, the list
// goes to one question of mbzap (from a file and through a pipe), the erased
// members are left as they are, and --trim takes the erased members at the
// end.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using testing::countLine;
using testing::Op;
using testing::RunOptions;
using testing::RunResult;

constexpr std::size_t kRecord = 2048;
constexpr std::size_t kRecords = 200;  // the sample's default size

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SampleHost : public ::testing::Test {
 protected:
  void SetUp() override { make(); }

  void make() {
    const RunResult made = testing::run(testing::builtSampleMaker(), {host_.dir()});
    ASSERT_EQ(made.status, 0) << made.err;
    before_ = host_.members().value_or(Bytes{});
    ASSERT_EQ(before_.size(), kRecords * kRecord);
  }

  RunResult list(const std::vector<std::string>& args) const {
    RunOptions options;
    options.env["TZ"] = "JST-9";
    return host_.list(args, options);
  }

  RunResult zap(const std::vector<std::string>& args, std::optional<std::string> input) const {
    RunOptions options;
    options.input = std::move(input);
    options.env["TZ"] = "JST-9";
    return host_.run(args, options);
  }

  testing::Host host_{{.lister = true}};
  Bytes before_;
};

TEST_F(SampleHost, TheReadmesCleanupFindsAndErasesTheSignUpsThatNeverCameBack) {
  const RunResult check = list({"--check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "200 records: sound\n");
  // Levels 0 to 7 are all there, most members of 1 to 3.
  long oneToThree = 0;
  for (int level = 0; level <= 7; ++level) {
    const RunResult r = list({"--level", std::to_string(level), "--csv"});
    const long rows = static_cast<long>(linesOf(r.out).size()) - 1;
    EXPECT_GT(rows, 0) << "level " << level;
    if (level >= 1 && level <= 3) oneToThree += rows;
  }
  EXPECT_GT(oneToThree, static_cast<long>(kRecords) / 2);
  // The sign-ups that never came back: counted last in the month they came.
  const RunResult never =
      list({"--level", "1", "--created-before", "2024-01-01", "--counted-before", "2024-01"});
  EXPECT_GT(linesOf(never.out).size(), 10u) << never.out;

  const RunResult stale = list({"--level", "1", "--created-before", "2024-01-01", "--ids"});
  ASSERT_EQ(stale.status, 0) << stale.err;
  const std::vector<std::string> lines = linesOf(stale.out);
  ASSERT_GT(lines.size(), 10u);
  for (const std::string& line : lines) {
    // cut -f1: the ID alone.
    const std::string id = line.substr(0, line.find('\t'));
    EXPECT_EQ(id.size(), 8u) << line;
    EXPECT_EQ(id.rfind("AB", 0), 0u) << line;
  }
  const std::string file = host_.file("stale.txt");
  testing::writeFile(file, stale.out);
  const RunResult r = zap({"--from", file}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string question = testing::listQuestion(Op::kErase, static_cast<int>(lines.size()));
  ASSERT_NE(r.out.find(question), std::string::npos) << r.out;
  const std::string count = countLine(Op::kErase, static_cast<long>(lines.size()), 0, 0);
  EXPECT_EQ(r.out.substr(r.out.size() - count.size()), count);
  EXPECT_EQ(list({"--level", "1", "--created-before", "2024-01-01", "--ids"}).out, "");

  // The one-pipe example does the same without a question.
  make();
  const RunResult piped = zap({"--from", "-", "--yes"}, stale.out);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.substr(piped.out.size() - count.size()), count);
  EXPECT_EQ(piped.out.find(question), std::string::npos);
  // The erased members listed again are left as they are, stamps and all.
  const Bytes cleaned = host_.members().value_or(Bytes{});
  const RunResult erased = list({"--erased", "--ids"});
  const RunResult again = zap({"--from", "-", "--yes"}, erased.out);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.substr(again.out.size() - testing::nothingToDo(Op::kErase).size()),
            testing::nothingToDo(Op::kErase));
  EXPECT_EQ(host_.members(), cleaned);

  // Then the erased members at the end of the file go, after one question.
  const RunResult trim = zap({"--trim"}, "y\n");
  EXPECT_EQ(trim.status, 0) << trim.err;
  EXPECT_NE(trim.out.find(testing::listQuestion(Op::kRemoveLast, 3)), std::string::npos)
      << trim.out;
  EXPECT_EQ(trim.out.substr(trim.out.size() - countLine(Op::kRemoveLast, 3, 0, 0).size()),
            countLine(Op::kRemoveLast, 3, 0, 0));
  EXPECT_EQ(host_.members().value_or(Bytes{}).size(), (kRecords - 3) * kRecord);
}

TEST_F(SampleHost, TheSameHostOnEveryRun) {
  make();
  const Bytes again = host_.members().value_or(Bytes{});
  make();
  EXPECT_EQ(host_.members(), again);
}

}  // namespace
}  // namespace kx
