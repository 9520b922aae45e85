// The two member operations, run for real on a temporary host folder whose
// KX.BIN and ID.DAT the tests write byte by byte.
#include "kx/front/mbzap/member_ops.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "kx/front/mbzap/options.h"
#include "kx/front/console.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::banner;
using testing::Bytes;
using testing::cancelled;
using testing::ConfigBytes;
using testing::done;
using testing::invalidId;
using testing::kRecordMask;
using testing::Op;
using testing::question;
using testing::RecordBytes;
using testing::RunOptions;
using testing::RunResult;
using testing::sjis;
using testing::usage;

// Handles of the test host's members, record 1 up.
const std::vector<std::string> kHandles = {"やまだ", "すずき", "たなか", "KATO"};

class MemberOps : public ::testing::Test {
 protected:
  // The SYSOP and the members of kHandles, plain.
  static std::vector<RecordBytes> standardRecords() {
    std::vector<RecordBytes> records = {RecordBytes::member(0, "SysopHandle", 7)};
    for (std::size_t i = 0; i < kHandles.size(); ++i) {
      records.push_back(RecordBytes::member(static_cast<std::int32_t>(i + 1), sjis(kHandles[i])));
    }
    return records;
  }

  // ID.DAT now; a missing one reads as empty.
  Bytes memberBytes() const { return host_.members().value_or(Bytes{}); }

  testing::Host host_;
};

TEST_F(MemberOps, WithoutAnIdTheFileIsBoundAndCountedThenTheUsageShown) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/L"}, {"-x"}, {""}}) {
    std::filesystem::remove(host_.idDat());
    const RunResult r = host_.run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, usage());
    // An absent member file is created empty.
    ASSERT_TRUE(testing::exists(host_.idDat()));
    EXPECT_TRUE(memberBytes().empty());
  }
}

TEST_F(MemberOps, AnswersDecideTheErase) {
  struct Case {
    std::optional<std::string> input;
    bool yes;
  };
  const Case cases[] = {
      {"y\n", true},           {"Y\n", true},
      {"yes\n", true},         {"y", true},
      {"Yx whatever\n", true}, {" y\n", false},
      {"n\n", false},          {"\n", false},
      {std::nullopt, false},   {std::string("\0y\n", 3), false},
  };
  for (const Case& c : cases) {
    const Bytes before = host_.writeMembers(standardRecords());
    const RunResult r = host_.run({"ab000002"}, c.input);
    const std::string handle = sjis(kHandles[1]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string asked = banner() + question(Op::kErase, "AB000002", handle);
    if (c.yes) {
      EXPECT_EQ(r.out, asked + done(Op::kErase, "AB000002", handle));
      const Bytes after = memberBytes();
      ASSERT_EQ(after.size(), before.size());
      // Only record 2 changed.
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4096, after.begin()));
      EXPECT_TRUE(std::equal(before.begin() + 6144, before.end(), after.begin() + 6144));
      EXPECT_NE(Bytes(after.begin() + 4096, after.begin() + 6144),
                Bytes(before.begin() + 4096, before.begin() + 6144));
    } else {
      EXPECT_EQ(r.out, asked + cancelled());
      EXPECT_EQ(memberBytes(), before);
    }
  }
}

TEST_F(MemberOps, ErasedRecordOnDiskIsTheMaskedEmptyRecord) {
  host_.writeMembers(standardRecords());
  const std::int64_t start = std::time(nullptr);
  ASSERT_EQ(host_.run({"AB000003"}, "y\n").status, 0);
  const std::int64_t end = std::time(nullptr);
  const Bytes file = memberBytes();
  ASSERT_EQ(file.size(), 5u * 2048);
  Bytes record(file.begin() + 3 * 2048, file.begin() + 4 * 2048);
  // Stored masked: bytes 0..1023 carry the mask, the rest is plain.
  for (std::size_t i = 0; i < 1024; ++i) record[i] ^= kRecordMask;
  auto word = [&](std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
      v |= static_cast<std::uint32_t>(record[at + i]) << (8 * i);
    return v;
  };
  EXPECT_EQ(word(0, 4), 3u);    // recordNo
  EXPECT_EQ(word(287, 2), 0u);  // level: erased member
  EXPECT_EQ(record[1078], 1);   // scrambled
  for (std::size_t stamp : {275u, 279u, 283u}) {
    const auto t = static_cast<std::int32_t>(word(stamp, 4));
    EXPECT_GE(t, start) << stamp;
    EXPECT_LE(t, end) << stamp;
  }
  // Everything else is zero: texts, tables, counters, settings, fourthTime, keyWord.
  for (std::size_t i = 0; i < record.size(); ++i) {
    const bool known = i < 4 || (i >= 275 && i < 289) || i == 1078;
    if (!known) {
      ASSERT_EQ(record[i], 0) << "byte " << i;
    }
  }
}

TEST_F(MemberOps, RefusalsOfTheErase) {
  const Bytes before = host_.writeMembers(standardRecords());  // records 0..4
  struct Case {
    std::string id;
    std::string err;
  };
  const Case cases[] = {
      {"SYSOP", testing::sysopRefused()},
      {"sYsOp", testing::sysopRefused()},
      {"GUEST", invalidId("AB000001", "AB000004")},
      {"AB000000", invalidId("AB000001", "AB000004")},
      {"AB000005", invalidId("AB000001", "AB000004")},
      {"4", invalidId("AB000001", "AB000004")},
      {std::string(80, '1'), invalidId("AB000001", "AB000004")},
  };
  for (const Case& c : cases) {
    const RunResult r = host_.run({c.id}, "y\n");
    EXPECT_EQ(r.status, 255) << c.id;
    EXPECT_EQ(r.out, banner()) << c.id;
    EXPECT_EQ(r.err, c.err) << c.id;
    EXPECT_EQ(memberBytes(), before) << c.id;
  }
}

TEST_F(MemberOps, InvalidIdWithoutAnyMemberRecord) {
  for (std::size_t records : {0u, 1u}) {
    std::vector<RecordBytes> all = standardRecords();
    all.resize(records);
    host_.writeMembers(all);
    const RunResult r = host_.run({"AB000001"}, "y\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, invalidId(testing::noMembers(), testing::noMembers())) << records;
  }
}

TEST_F(MemberOps, EraseTwiceAsksAgainAndLastRecordThenGoes) {
  const Bytes before = host_.writeMembers(standardRecords());
  const std::string id = "AB000004";
  const std::string handle = sjis(kHandles[3]);
  ASSERT_EQ(host_.run({id}, "y\n").out,
            banner() + question(Op::kErase, id, handle) + done(Op::kErase, id, handle));
  // The erased record is still there, with an empty handle.
  RunResult again = host_.run({id}, "y\n");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, banner() + question(Op::kErase, id, "") + done(Op::kErase, id, ""));
  EXPECT_EQ(memberBytes().size(), before.size());

  // Now the last record is an erased member: /l takes it off, exactly one record.
  RunResult last = host_.run({"/l"}, "y\n");
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.err, "");
  EXPECT_EQ(last.out, banner() + question(Op::kRemoveLast, id, "") + done(Op::kRemoveLast, id, ""));
  const Bytes after = memberBytes();
  ASSERT_EQ(after.size(), before.size() - 2048);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));

  // Record 3 is not erased: /l refuses it and changes nothing.
  RunResult refused = host_.run({"/l"}, "y\n");
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.out, banner());
  EXPECT_EQ(refused.err, testing::notErased("AB000003", sjis(kHandles[2])));
  EXPECT_EQ(memberBytes(), after);
}

TEST_F(MemberOps, LastRecordAnswersAndEmptyFile) {
  std::vector<RecordBytes> records = standardRecords();
  records.back().level(0);
  const std::string handle = sjis(kHandles.back());
  for (const std::optional<std::string>& no : {std::optional<std::string>("n\n"), {}, {"\n"}}) {
    const Bytes before = host_.writeMembers(records);
    const RunResult r = host_.run({"-l"}, no);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              banner() + question(Op::kRemoveLast, "AB000004", handle));  // nothing after a no
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(memberBytes(), before);
  }
  // An empty member file: nothing to offer, nothing said.
  host_.writeMembers({});
  const RunResult empty = host_.run({"/l"}, "y\n");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, banner());
  EXPECT_EQ(empty.err, "");
  EXPECT_TRUE(memberBytes().empty());
}

TEST_F(MemberOps, LastRecordNeverRemovesTheSysopsRecord) {
  // Removed, it would make the next member to sign up record 0: the SYSOP.
  const struct {
    const char* what;
    std::int16_t level;
    std::string err;
  } cases[] = {
      {"record 0 of an erased member", 0, testing::sysopRefused()},
      {"record 0 of the SYSOP", 7, testing::notErased("SYSOP", "gone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = host_.writeMembers({RecordBytes::member(0, "gone", c.level)});
    const RunResult r = host_.run({"/l"}, "Y\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner());  // nothing asked
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(memberBytes(), before);
  }
}

TEST_F(MemberOps, LastRecordBeforeAPartialRecordIsRefused) {
  // The cut would take the bytes behind the record shown, which no one saw.
  std::vector<RecordBytes> records = standardRecords();
  records.back().level(0);
  for (std::size_t partial : {std::size_t{1}, std::size_t{100}, std::size_t{2047}}) {
    SCOPED_TRACE(partial);
    Bytes file = testing::memberFile(records);
    file.insert(file.end(), partial, 0x5A);
    host_.writeMemberBytes(file);
    const RunResult r = host_.run({"/l"}, "y\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner());  // nothing asked
    const int bytes = static_cast<int>(partial);
    EXPECT_EQ(r.err, testing::partialRecord(bytes) +
                         testing::where(host_.idDat(), testing::partialReason(bytes)));
    EXPECT_EQ(memberBytes(), file);
  }
  // No whole record before it: nothing to offer, as for an empty file.
  const Bytes torn(100, 0);
  host_.writeMemberBytes(torn);
  const RunResult r = host_.run({"/l"}, "y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(memberBytes(), torn);
}

TEST_F(MemberOps, RecordsStoredMaskedAreShownPlain) {
  std::vector<RecordBytes> records = standardRecords();
  records[2].scrambled(1).masked(kRecordMask);
  host_.writeMembers(records);
  const RunResult r = host_.run({"AB000002"}, "n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + question(Op::kErase, "AB000002", sjis(kHandles[1])) + cancelled());
}

TEST_F(MemberOps, PartialLastRecordIsNotCounted) {
  Bytes file = testing::memberFile(standardRecords());
  file.resize(file.size() - 100);  // record 4 is cut short
  host_.writeMemberBytes(file);
  const RunResult r = host_.run({"AB000004"}, "y\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, invalidId("AB000001", "AB000003"));
  EXPECT_EQ(memberBytes(), file);
}

#ifndef _WIN32
// A write that cannot be made, for real: a file-size limit inside the record,
// put in front of the program and its `argCount` arguments. The limit's
// signal is left as it comes: the program itself must not die of it.
std::vector<std::string> sizeLimited(std::int64_t sizeLimit, std::size_t argCount) {
  std::string command = "exec prlimit --fsize=" + std::to_string(sizeLimit) + " -- \"$0\"";
  for (std::size_t i = 0; i < argCount; ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  return {"/bin/bash", "-c", command};
}

TEST_F(MemberOps, FailedEraseIsReportedAndLeavesNoTornRecord) {
  const std::string handle = sjis(kHandles[2]);
  // The limit at the start of record 3, and in its middle (the write is torn there).
  for (std::int64_t limit : {3 * 2048, 3 * 2048 + 1000}) {
    const Bytes before = host_.writeMembers(standardRecords());
    const RunResult r = host_.run({"AB000003"}, "y\n", sizeLimited(limit, 1));
    EXPECT_EQ(r.status, 255) << limit;
    EXPECT_EQ(r.out, banner() + question(Op::kErase, "AB000003", handle)) << limit;
    EXPECT_EQ(r.err, testing::failed(Op::kErase, "AB000003", handle) +
                         testing::where(host_.idDat(), "File too large"))
        << limit;
    EXPECT_EQ(memberBytes(), before) << limit;
  }
}

#endif

TEST_F(MemberOps, MemberFileThatCannotBeUsedIsReported) {
  // A folder where ID.DAT should be: never replaced by an empty file.
  std::filesystem::create_directory(host_.idDat());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"AB000001"}, {"/l"}, {}}) {
    const RunResult r = host_.run(args, "y\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, testing::cannotOpen() + testing::where(host_.idDat(), "is a folder"));
    EXPECT_TRUE(std::filesystem::is_directory(host_.idDat()));
  }
}

TEST_F(MemberOps, HomeFolderTooLongForTheMemberFilePathIsRefused) {
  // 250 bytes of folder hold KX.BIN's path but not the 255-byte path of ID.DAT with its name.
  std::string deep = host_.dir();
  while (250 - deep.size() > 62) {
    deep += testing::kSeparator + std::string(60, 'd');
    std::filesystem::create_directory(deep);
  }
  deep += testing::kSeparator + std::string(250 - deep.size() - 1, 'e');
  std::filesystem::create_directory(deep);
  ASSERT_EQ(deep.size(), 250u);
#ifdef _WIN32
  // A short name, so that the program's path stays within MAX_PATH and it can be started.
  const std::string program = testing::installProgram(deep, "M.EXE");
#else
  const std::string program = testing::installProgram(deep);
#endif
  testing::writeFile(deep + testing::kSeparator + "KX.BIN", ConfigBytes::standard().bytes);
  RunOptions options;
  options.input = "y\n";
  const RunResult r = testing::run(program, {"AB000001"}, options);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, testing::homeTooLong() +
                       testing::where(deep + testing::kSeparator + "ID.DAT", "File name too long"));
  EXPECT_FALSE(testing::exists(deep + testing::kSeparator + "ID.DAT"));
}

// A run of the program inside this process, as a program built on the
// library may run it more than once, with the console on scratch files.
RunResult runInProcess(const std::string& hostDir, const std::vector<std::string>& args,
                       const std::string& input) {
  std::vector<std::string> all = {hostDir + testing::kSeparator + testing::kProgramName};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const std::string& a : all) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Console console;
  console.in = std::tmpfile();
  console.out = std::tmpfile();
  console.err = std::tmpfile();
  std::fputs(input.c_str(), console.in);
  std::rewind(console.in);
  RunResult result;
  result.status = runProgram(static_cast<int>(all.size()), argv.data(), all[0], console);
  const auto drain = [](std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  };
  std::fclose(console.in);
  result.out = drain(console.out);
  result.err = drain(console.err);
  return result;
}

TEST_F(MemberOps, ASecondRunInTheSameProcessWorksOnItsOwnHost) {
  // The first run, on host A, ends in each of the ways a run can end.
  struct First {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    bool memberFileAsFolder;
  };
  const First firsts[] = {
      {"erased", {"AB000001"}, "y\n", false},
      {"refused", {"SYSOP"}, "y\n", false},
      {"failed", {"AB000001"}, "y\n", true},
      {"answered no", {"/l"}, "n\n", false},
  };
  const std::string handle = sjis(kHandles[1]);
  for (const First& first : firsts) {
    SCOPED_TRACE(first.what);
    const testing::Host hostA({.program = false});
    const testing::Host hostB({.program = false});
    std::vector<RecordBytes> records = standardRecords();
    records.back().level(0);  // an erased last record, for /l
    const Bytes members = testing::memberFile(records);
    if (first.memberFileAsFolder) {
      std::filesystem::create_directory(hostA.idDat());
    } else {
      hostA.writeMemberBytes(members);
    }
    hostB.writeMemberBytes(members);
    runInProcess(hostA.dir(), first.args, first.input);
    const std::optional<Bytes> afterFirst = hostA.members();
    // A member file taken away from host A meanwhile must not be made again.
    const testing::Host hostC({.program = false});
    hostC.writeMemberBytes(members);
    runInProcess(hostC.dir(), {"AB000003"}, "n\n");
    std::filesystem::remove(hostC.idDat());

    // The second run, on host B, as a first run would go.
    const RunResult r = runInProcess(hostB.dir(), {"AB000002"}, "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner() + question(Op::kErase, "AB000002", handle) +
                         done(Op::kErase, "AB000002", handle));
    EXPECT_EQ(r.err, "");
    const Bytes after = hostB.members().value_or(Bytes{});
    ASSERT_EQ(after.size(), members.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i / 2048 == 2) continue;
      ASSERT_EQ(after[i], members[i]) << "byte " << i << " outside record 2 changed";
    }
    EXPECT_EQ(after[2 * 2048 + 287] ^ kRecordMask, 0) << "record 2 is not erased";
    EXPECT_FALSE(testing::exists(hostC.idDat()));
    // Host A is as the first run left it.
    EXPECT_EQ(hostA.members(), afterFirst);
    EXPECT_EQ(std::filesystem::is_directory(hostA.idDat()), first.memberFileAsFolder);
  }
}

}  // namespace
}  // namespace kx
