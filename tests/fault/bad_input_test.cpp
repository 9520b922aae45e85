// Bad files and bad input: member files and configurations of odd sizes and
// contents, arguments up to the system's limit, answers that are huge, hold
// NUL bytes or cannot be read, and standard streams that are closed. Each
// gives the result the README and the manual page tell, and none may crash
// the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fault_support.h"

extern char** environ;

namespace kx::testing {
namespace {

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() & 0xFF);
  return bytes;
}

Bytes usualFile() { return memberFile(usualRecords()); }

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// What a stored record shows: its handle (18 bytes at most) and its level,
// read through the mask when its scrambled flag is set.
struct Shown {
  std::string handle;
  std::int16_t level;
};

Shown shownOf(const Bytes& file, std::size_t n) {
  Bytes r(file.begin() + static_cast<long>(n * kRecord),
          file.begin() + static_cast<long>((n + 1) * kRecord));
  if (r[1078] != 0) {
    for (std::size_t i = 0; i < 1024; ++i) r[i] ^= kRecordMask;
  }
  Shown s;
  for (std::size_t i = 4; i < 4 + 18 && r[i] != 0; ++i) s.handle.push_back(static_cast<char>(r[i]));
  s.level = static_cast<std::int16_t>(r[287] | r[288] << 8);
  return s;
}

// The member ID the usual host gives record n.
std::string idOf(std::size_t n) {
  if (n == 0) return "SYSOP";
  std::string digits = std::to_string(n);
  return "AB" + std::string(6 - digits.size(), '0') + digits;
}

struct MemberFileCase {
  std::string name;
  Bytes bytes;
};

void PrintTo(const MemberFileCase& c, std::ostream* out) { *out << c.name; }

std::vector<MemberFileCase> memberFiles() {
  Bytes partial = usualFile();
  const Bytes sixth = RecordBytes::member(5, "cut").bytes;
  partial.insert(partial.end(), sixth.begin(), sixth.begin() + 1000);
  Bytes extra = cut(usualFile(), 2048);
  extra.push_back(0);
  return {
      {"empty", {}},
      {"bytes2047", cut(usualFile(), 2047)},
      {"bytes2049", extra},
      {"bytes4095", cut(usualFile(), 4095)},
      {"partial_last_record", partial},
      {"random", randomBytes(3 * kRecord + 100, 1)},
      {"random_whole_records", randomBytes(4 * kRecord, 2)},
      {"all_FF", Bytes(3 * kRecord, 0xFF)},
  };
}

class MemberFiles : public ::testing::TestWithParam<MemberFileCase> {};

TEST_P(MemberFiles, EraseRefusesAFileWithoutMembersAndElseErasesRecord1) {
  const Bytes& before = GetParam().bytes;
  Host host;
  host.writeMemberBytes(before);
  const std::size_t records = before.size() / kRecord;
  const std::int64_t from = std::time(nullptr);
  const RunResult r = host.run({"AB000001"}, "y\n");
  const std::int64_t to = std::time(nullptr);
  if (records <= 1) {
    // No member record to name.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(readable(r.out), readable(banner()));
    EXPECT_EQ(readable(r.err), readable(invalidId(noMembers(), noMembers())));
    EXPECT_TRUE(sameFile(host.members(), before));
    return;
  }
  const Change erase = {Op::kErase, 1, "AB000001", shownOf(before, 1).handle};
  EXPECT_TRUE(keptItsWord(host, erase, r, before, from, to));
  EXPECT_EQ(r.status, 0);
}

TEST_P(MemberFiles, RemoveLastIgnoresNoRecordRefusesAMemberAndRemovesAnErasedOne) {
  const Bytes& before = GetParam().bytes;
  Host host;
  host.writeMemberBytes(before);
  const std::size_t records = before.size() / kRecord;
  const RunResult r = host.run({"/l"}, "y\n");
  if (records == 0) {
    // Nothing to offer, nothing said.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readable(r.out), readable(banner()));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(sameFile(host.members(), before));
    return;
  }
  const std::size_t last = records - 1;
  const Shown shown = shownOf(before, last);
  if (shown.level != 0) {
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(readable(r.out), readable(banner()));
    EXPECT_EQ(readable(r.err), readable(notErased(idOf(last), shown.handle)));
    EXPECT_TRUE(sameFile(host.members(), before));
    return;
  }
  if (before.size() % kRecord != 0) {
    // The cut would take the partial record behind it too, never shown.
    const int partial = static_cast<int>(before.size() % kRecord);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(readable(r.out), readable(banner()));
    EXPECT_EQ(readable(r.err),
              readable(partialRecord(partial) + where(host.idDat(), partialReason(partial))));
    EXPECT_TRUE(sameFile(host.members(), before));
    return;
  }
  const Change remove = {Op::kRemoveLast, static_cast<std::int32_t>(last), idOf(last),
                         shown.handle};
  EXPECT_TRUE(keptItsWord(host, remove, r, before, 0, 0));
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(BadInput, MemberFiles, ::testing::ValuesIn(memberFiles()),
                         [](const auto& info) { return info.param.name; });

TEST(BadInput, ConfigurationOfTheWrongSizeIsFaulty) {
  const Bytes usual = ConfigBytes::standard().bytes;
  for (std::size_t size : {0u, 1u, 2047u}) {
    for (Op op : {Op::kErase, Op::kRemoveLast}) {
      Host host;
      host.writeConfig(cut(usual, size));
      const Bytes before = host.writeMembers(usualRecords());
      const RunResult r = host.run({op == Op::kErase ? "AB000002" : "/l"}, "y\n");
      EXPECT_EQ(r.status, 255) << size;
      EXPECT_EQ(readable(r.out), readable(banner() + configFaulty())) << size;
      EXPECT_EQ(r.err, where(host.kxBin(), "shorter than 2048 bytes")) << size;
      EXPECT_TRUE(sameFile(host.members(), before)) << size;
    }
  }
  // Bytes behind the 2048 of the configuration are not looked at.
  Host host;
  Bytes longer = usual;
  longer.push_back(0xFF);
  host.writeConfig(longer);
  const Bytes before = host.writeMembers(usualRecords());
  const std::int64_t from = std::time(nullptr);
  const RunResult r = host.run({"AB000002"}, "y\n");
  EXPECT_TRUE(keptItsWord(host, {Op::kErase, 2, "AB000002", usualHandle(2)}, r, before, from,
                          std::time(nullptr)));
  EXPECT_EQ(r.status, 0);
}

TEST(BadInput, RandomConfigurationIsNoCrash) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    Host host;
    host.writeConfig(randomBytes(2048, seed));
    // Whatever the ID names: no crash, one of the two statuses, a message on
    // a refusal, and the member file changed only after a yes that was granted.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"AB000002"}, {"1"}, {"SYSOP"}, {}}) {
      const Bytes before = host.writeMembers(usualRecords());
      const RunResult r = host.run(args, "n\n");
      EXPECT_EQ(r.signal, 0) << seed;
      EXPECT_TRUE(r.status == 0 || r.status == 255) << seed << " " << r.status;
      if (r.status == 255) {
        EXPECT_NE(r.err, "") << seed;
      }
      EXPECT_TRUE(sameFile(host.members(), before)) << seed;
    }
    // The last record is offered for what it holds; the names do not decide.
    const Bytes before = host.writeMembers(usualRecords());
    const RunResult r = host.run({"/l"}, "y\n");
    EXPECT_EQ(r.signal, 0) << seed;
    EXPECT_EQ(r.status, 0) << seed << readable(r.err);
    EXPECT_EQ(r.err, "") << seed;
    EXPECT_TRUE(sameFile(host.members(), cut(before, 4 * kRecord))) << seed;
  }
}

// The longest single argument the system passes (MAX_ARG_STRLEN, 32 pages, less its NUL).
std::size_t longestArgument() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32 - 1; }

std::vector<std::size_t> argumentLengths() {
  return {1, 2, 7, 8, 9, 78, 79, 80, 81, 255, 256, 4095, 4096, 65536, longestArgument()};
}

// An ID of `length` characters: the usual form at 8, digits shorter, a
// zero-padded prefixed number longer.
std::string idOfLength(std::size_t length) {
  if (length < 8) return std::string(length, '1');
  return "AB" + std::string(length - 3, '0') + "1";
}

TEST(BadInput, ArgumentsOfEveryLength) {
  Host host;
  const Bytes before = host.writeMembers(usualRecords());
  for (std::size_t length : argumentLengths()) {
    SCOPED_TRACE("length " + std::to_string(length));
    // A member ID: only the 8 characters of the usual form name a member.
    RunResult r = host.run({idOfLength(length)}, "n\n");
    if (length == 8) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(
          readable(r.out),
          readable(banner() + question(Op::kErase, "AB000001", usualHandle(1)) + cancelled()));
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(readable(r.out), readable(banner()));
      EXPECT_EQ(readable(r.err), readable(invalidId("AB000001", "AB000004")));
    }
    // An option: only its first two characters count.
    if (length >= 2) {
      const std::string tail(length - 2, 'x');
      r = host.run({"/l" + tail}, "n\n");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(readable(r.out),
                readable(banner() + question(Op::kRemoveLast, "AB000004", usualHandle(4))));
      r = host.run({"-?" + tail, "AB000002"}, "y\n");
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(readable(r.err), readable(usage()));
    }
    // A long ID still counts as an ID beside /l.
    r = host.run({idOfLength(length), "/l"}, "y\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(readable(r.err), readable(idWithLastRecord()));
    EXPECT_TRUE(sameFile(host.members(), before));
    EXPECT_EQ(r.signal, 0);
  }
}

TEST(BadInput, ArgumentsUpToTheSystemsLimit) {
  // As many of the longest arguments as the argument space holds beside the environment.
  std::size_t environment = 0;
  for (char** e = environ; *e != nullptr; ++e) environment += std::strlen(*e) + 1 + sizeof(char*);
  const long argMax = ::sysconf(_SC_ARG_MAX);
  ASSERT_GT(argMax, 0);
  const std::size_t each = longestArgument() + 1 + sizeof(char*);
  const std::size_t margin = 64 * 1024;
  if (static_cast<std::size_t>(argMax) < environment + margin + 2 * each) {
    GTEST_SKIP() << "the environment fills the argument space (" << environment << " of " << argMax
                 << " bytes)";
  }
  const std::size_t room = static_cast<std::size_t>(argMax) - environment - margin;
  const std::size_t count = std::min<std::size_t>(room / each, 40);
  ASSERT_GT(count, 1u);
  const std::string longest(longestArgument(), 'x');

  Host host;
  // The last ID wins: the long ones before it are forgotten.
  std::vector<std::string> args(count - 1, longest);
  args.push_back("AB000002");
  Bytes before = host.writeMembers(usualRecords());
  const std::int64_t from = std::time(nullptr);
  RunResult r = host.run(args, "y\n");
  EXPECT_TRUE(keptItsWord(host, {Op::kErase, 2, "AB000002", usualHandle(2)}, r, before, from,
                          std::time(nullptr)));
  EXPECT_EQ(r.status, 0) << count << " arguments";

  // And the other way round: the long one last names no member.
  std::vector<std::string> reversed(count - 1, "AB000002");
  reversed.push_back(longest);
  before = host.writeMembers(usualRecords());
  r = host.run(reversed, "y\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(readable(r.err), readable(invalidId("AB000001", "AB000004")));
  EXPECT_TRUE(sameFile(host.members(), before));
}

struct AnswerCase {
  std::string name;
  std::string input;
  bool yes;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

std::vector<AnswerCase> answers() {
  const std::size_t megabyte = 1024 * 1024;
  return {
      {"yes_then_1MB", "y" + std::string(megabyte, 'x') + "\n", true},
      {"yes_1MB_without_newline", "Y" + std::string(megabyte, 'y'), true},
      {"no_1MB_without_newline", std::string(megabyte, 'n'), false},
      {"1MB_of_empty_lines", std::string(megabyte, '\n'), false},
      {"yes_then_NUL_bytes", "y" + std::string(megabyte, '\0'), true},
      {"yes_NUL_newline", std::string("y\0\n", 3), true},
      {"NUL_bytes_only", std::string(megabyte, '\0'), false},
  };
}

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, DecideByTheirFirstCharacter) {
  const AnswerCase& c = GetParam();
  Host host;
  for (Op op : {Op::kErase, Op::kRemoveLast}) {
    const Change change = op == Op::kErase ? Change{Op::kErase, 2, "AB000002", usualHandle(2)}
                                           : Change{Op::kRemoveLast, 4, "AB000004", usualHandle(4)};
    const Bytes before = host.writeMembers(usualRecords());
    const std::int64_t from = std::time(nullptr);
    const RunResult r = host.run({op == Op::kErase ? "AB000002" : "/l"}, c.input);
    if (c.yes) {
      EXPECT_TRUE(keptItsWord(host, change, r, before, from, std::time(nullptr)));
      EXPECT_EQ(r.status, 0);
      continue;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string asked = banner() + question(op, change.id, change.handle);
    EXPECT_EQ(readable(r.out), readable(op == Op::kErase ? asked + cancelled() : asked));
    EXPECT_TRUE(sameFile(host.members(), before));
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, Answers, ::testing::ValuesIn(answers()),
                         [](const auto& info) { return info.param.name; });

// Runs the program with one of its standard streams redirected by the shell.
std::vector<std::string> shell(const std::string& redirection) {
  return {"/bin/sh", "-c", "exec \"$@\" " + redirection, "sh"};
}

TEST(BadInput, AnswerThatCannotBeReadIsNo) {
  Host host;
  // 90 records: record 89 begins with its number, 89, a "Y". An answer
  // taken from anywhere but standard input would read as a yes.
  std::vector<RecordBytes> records = {RecordBytes::member(0, "SysopHandle", 7)};
  for (int n = 1; n < 90; ++n) records.push_back(RecordBytes::member(n, "M" + std::to_string(n)));
  for (const char* redirection : {"<&-", "< /"}) {
    SCOPED_TRACE(redirection);
    Bytes before = host.writeMembers(records);
    RunResult r = host.run({"AB000088"}, "y\n", shell(redirection));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readable(r.out),
              readable(banner() + question(Op::kErase, "AB000088", "M88") + cancelled()));
    EXPECT_TRUE(sameFile(host.members(), before));

    records.back().level(0);
    before = host.writeMembers(records);
    r = host.run({"/l"}, "y\n", shell(redirection));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readable(r.out), readable(banner() + question(Op::kRemoveLast, "AB000089", "M89")));
    EXPECT_TRUE(sameFile(host.members(), before));
    records.back().level(2);
  }
}

// Standard output that cannot be written: closed, or a device that takes nothing.
struct DeadOutput {
  const char* redirection;
  const char* reason;
};
const DeadOutput kDeadOutputs[] = {
    {">&-", "Bad file descriptor"},
    {">/dev/full", "No space left on device"},
};

TEST(BadInput, AQuestionThatCannotBeShownIsAnsweredNo) {
  Host host;
  const std::string list = host.file("list.txt");
  writeFile(list, std::string("AB000001\nAB000002\n"));
  for (const DeadOutput& o : kDeadOutputs) {
    SCOPED_TRACE(o.redirection);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"AB000002"}, {"/l"}, {"--from", list}, {"--trim"}}) {
      SCOPED_TRACE(args[0]);
      // Whatever standard input says, no one saw the question.
      const Bytes before = host.writeMembers(usualRecords());
      const RunResult r = host.run(args, "y\n", shell(o.redirection));
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, where("standard output", o.reason));
      EXPECT_TRUE(sameFile(host.members(), before));
    }
  }
}

TEST(BadInput, OutputThatCannotBeWrittenFailsTheRun) {
  Host host({.lister = true});
  host.writeMembers(usualRecords());
  for (const DeadOutput& o : kDeadOutputs) {
    SCOPED_TRACE(o.redirection);
    // What the run was asked for is its output: not told, it was not done.
    for (const std::string& program : {host.program(), host.lister()}) {
      const std::string name = program == host.program() ? "mbzap" : "mblist";
      for (const char* arg : {"--help", "--version"}) {
        SCOPED_TRACE(name + " " + arg);
        std::vector<std::string> command = shell(o.redirection);
        command.insert(command.end(), {program, arg});
        RunOptions options;
        options.input = "";
        const RunResult r = run(
            command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, where("standard output", o.reason, name));
      }
    }
    // A run that has only the banner to say: /l on an empty file.
    const Bytes before = host.writeMembers({});
    RunResult r = host.run({"/l"}, "y\n", shell(o.redirection));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, where("standard output", o.reason));
    EXPECT_TRUE(sameFile(host.members(), before));
  }
}

TEST(BadInput, ClosedOutputStreamsLeaveTheMemberFileAlone) {
  Host host;
  // Refusals with no standard error to tell them on.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"SYSOP"}, {"AB000009"}, {}}) {
    const Bytes before = host.writeMembers(usualRecords());
    const RunResult r = host.run(args, "y\n", shell("2>&-"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(readable(r.out), readable(banner()));
    EXPECT_TRUE(sameFile(host.members(), before));
  }
}

TEST(BadInput, ClosedStandardStreamsNeverLendTheirNumbersToTheFiles) {
  // With standard streams closed, the files the program opens would take
  // their numbers: a text meant for standard error would go into ID.DAT,
  // an answer would be read from it. Refusals on every combination, and the
  // operations with standard output closed (then nothing is asked): neither
  // file changes by a byte.
  Host host;
  const std::string list = host.file("list.txt");
  writeFile(list, std::string("AB000001\nAB000002\n"));
  const Bytes config = readFile(host.kxBin()).value();
  const struct {
    const char* redirection;
    bool outputOpen;
  } streams[] = {
      {"2>&-", true},      {"<&- 2>&-", true}, {">&-", false},
      {">&- 2>&-", false}, {"<&- >&-", false}, {"<&- >&- 2>&-", false},
  };
  for (const auto& s : streams) {
    SCOPED_TRACE(s.redirection);
    std::vector<std::vector<std::string>> runs = {{"SYSOP"}, {"AB000009"}, {}, {"-?"}};
    if (!s.outputOpen) {
      runs.insert(runs.end(), {{"AB000002"},
                               {"/l"},
                               {"--from", list},
                               {"--trim"},
                               {"AB000002", "--yes"},
                               {"/l", "--yes"}});
    }
    for (const std::vector<std::string>& args : runs) {
      SCOPED_TRACE(args.empty() ? std::string("no argument") : args[0]);
      const Bytes before = host.writeMembers(usualRecords());
      const RunResult r = host.run(args, "y\n", shell(s.redirection));
      if (args.size() == 2 && args[1] == "--yes") {
        // Done and on the disk, its text on standard error when that is open.
        EXPECT_EQ(r.status, 255);
        continue;
      }
      EXPECT_EQ(r.status, 255);
      if (s.outputOpen) {
        EXPECT_EQ(readable(r.out), readable(banner()));
      }
      EXPECT_TRUE(sameFile(host.members(), before));
      EXPECT_EQ(readFile(host.kxBin()), config);
    }
  }
}

// What a closed or full standard output gives as its reason: the system's
// own words for the error of the write.
struct DeadStream {
  const char* redirection;
  int error;
};
const DeadStream kDeadStreams[] = {{">&-", EBADF}, {">/dev/full", ENOSPC}};

TEST(BadInput, AListingThatCannotBeWrittenToldWithTheReasonOfTheWrite) {
  Host host({.lister = true});
  // A file whose table is more than one piece of output, and a small one.
  std::vector<RecordBytes> many = {RecordBytes::member(0, "SysopHandle", 7)};
  for (int n = 1; n < 1500; ++n) many.push_back(RecordBytes::member(n, "M" + std::to_string(n)));
  std::vector<RecordBytes> few = usualRecords();
  for (const std::vector<RecordBytes>* records : {&many, &few}) {
    const Bytes before = host.writeMembers(*records);
    for (const DeadStream& o : kDeadStreams) {
      for (const std::vector<std::string>& args :
           std::vector<std::vector<std::string>>{{},
                                                 {"--json"},
                                                 {"--csv"},
                                                 {"--ids", "--level", "2"},
                                                 {"--check"},
                                                 {"--find", "1"},
                                                 {"--id", "AB000001"},
                                                 {"--id", "AB000001", "--json"}}) {
        SCOPED_TRACE(std::string(o.redirection) + (records == &many ? ", 1500 records" : "") +
                     (args.empty() ? "" : " " + args[0]));
        std::vector<std::string> command = shell(o.redirection);
        command.push_back(host.lister());
        command.insert(command.end(), args.begin(), args.end());
        RunOptions options;
        options.input = "";
        const RunResult r = run(
            command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, where("standard output", std::strerror(o.error), "mblist"));
        EXPECT_TRUE(sameFile(host.members(), before));
      }
    }
  }
}

TEST(BadInput, ChangesDoneWhoseTextCannotBeWrittenAreToldOnStandardErrorWithTheirReason) {
  // Each change is on the disk; its text goes to standard error instead
  // (a batch's with its count line), followed by the one line that says why
  // standard output failed, with the reason of that write: no other line,
  // no other reason.
  Host host;
  const std::string list = host.file("list.txt");
  writeFile(list, std::string("AB000001\nAB000002\n"));
  std::vector<RecordBytes> twoErased = usualRecords();
  twoErased[3].level(0);
  for (const DeadStream& o : kDeadStreams) {
    const struct {
      const char* what;
      std::vector<std::string> args;
      std::vector<RecordBytes> records;
      std::string told;
    } runs[] = {
        {"an erase",
         {"AB000002", "--yes"},
         usualRecords(),
         done(Op::kErase, "AB000002", usualHandle(2))},
        {"a removal",
         {"/l", "--yes"},
         usualRecords(),
         done(Op::kRemoveLast, "AB000004", usualHandle(4))},
        {"a list",
         {"--from", list, "--yes"},
         usualRecords(),
         done(Op::kErase, "AB000001", usualHandle(1)) +
             done(Op::kErase, "AB000002", usualHandle(2)) + countLine(Op::kErase, 2, 0, 0)},
        {"a trim",
         {"--trim", "--yes"},
         twoErased,
         done(Op::kRemoveLast, "AB000004", usualHandle(4)) +
             done(Op::kRemoveLast, "AB000003", usualHandle(3)) +
             countLine(Op::kRemoveLast, 2, 0, 0)},
    };
    for (const auto& c : runs) {
      SCOPED_TRACE(std::string(o.redirection) + ", " + c.what);
      const Bytes before = host.writeMembers(c.records);
      const RunResult r = host.run(c.args, std::nullopt, shell(o.redirection));
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(readable(r.err),
                readable(c.told + where("standard output", std::strerror(o.error))));
      EXPECT_NE(host.members(), before);  // done all the same
    }
  }
}

TEST(BadInput, BothStreamsIntoOneFileKeepTheirOrder) {
  // >both 2>&1: what standard output held goes out before a refusal on
  // standard error, so the file reads as a terminal shows the run.
  Host host;
  const std::string both = host.file("both.txt");
  const std::string list = host.file("list.txt");
  writeFile(list, std::string("AB000001\nAB000099\n"));
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string shown;  // the whole file, in order
  } runs[] = {
      {"an invalid ID", {"AB000009"}, "y\n", banner() + invalidId("AB000001", "AB000004")},
      {"the SYSOP", {"SYSOP"}, "y\n", banner() + sysopRefused()},
      {"the usage", {}, "", banner() + usage()},
      {"a bad list",
       {"--from", list},
       "y\n",
       banner() + invalidId("AB000001", "AB000004") +
           where(list + ":2", "\"AB000099\" names no member")},
      {"a no",
       {"AB000002"},
       "n\n",
       banner() + question(Op::kErase, "AB000002", usualHandle(2)) + cancelled()},
      {"an ID beside /l", {"AB000001", "/l"}, "y\n", banner() + idWithLastRecord()},
      {"a list that is not there",
       {"--from", host.file("nowhere.txt")},
       "y\n",
       banner() + where(host.file("nowhere.txt"), std::strerror(ENOENT))},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.what);
    const Bytes before = host.writeMembers(usualRecords());
    const RunResult r = host.run(c.args, c.input, shell("> \"" + both + "\" 2>&1"));
    EXPECT_EQ(r.status, c.what == std::string("a no") ? 0 : 255);
    const std::optional<Bytes> file = readFile(both);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(readable(std::string(file->begin(), file->end())), readable(c.shown));
    EXPECT_TRUE(sameFile(host.members(), before));
  }
  // A last record that is no erased member: refused after the banner.
  std::vector<RecordBytes> noErased = usualRecords();
  noErased[4].level(2);
  {
    const Bytes before = host.writeMembers(noErased);
    const RunResult r = host.run({"/l"}, "y\n", shell("> \"" + both + "\" 2>&1"));
    EXPECT_EQ(r.status, 255);
    const std::optional<Bytes> file = readFile(both);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(readable(std::string(file->begin(), file->end())),
              readable(banner() + notErased("AB000004", usualHandle(4))));
    EXPECT_TRUE(sameFile(host.members(), before));
  }
  // A refusal about the file, with its line, after the banner and the record.
  Bytes torn = memberFile(usualRecords());
  torn.insert(torn.end(), 100, 0x5A);
  host.writeMemberBytes(torn);
  const RunResult r = host.run({"/l"}, "y\n", shell("> \"" + both + "\" 2>&1"));
  EXPECT_EQ(r.status, 255);
  const std::optional<Bytes> file = readFile(both);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(readable(std::string(file->begin(), file->end())),
            readable(banner() + partialRecord(100) + where(host.idDat(), partialReason(100))));
}

}  // namespace
}  // namespace kx::testing
