// Many programs of a host on one ID.DAT at once, for a few seconds: worker
// processes built on the library append members, rewrite records with a
// pattern of their own, erase members and remove erased last records, while
// the built mbzap erases and removes with yes. Afterwards every record must
// be whole, every change that was reported must be in the file, and nothing
// that was not reported may be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "test_support.h"

namespace kx {
namespace {

using testing::Bytes;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRecordBytes = 2048;
constexpr int kSeconds = 3;
constexpr int kInitialMembers = 24;

// The tag a writer leaves in a record: 8 characters, repeated over text4
// (64 bytes) and the word table (512 bytes), so that a record made of parts
// of two writes shows two tags.
std::string tagOf(char kind, int worker, int sequence) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "%c%d-%05d", kind, worker % 10, sequence % 100000);
  return std::string(tag, 8);
}

void putTag(MemberRecord& r, const std::string& tag) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += tag;
  r.text4.assign(text.c_str());
  auto* words = reinterpret_cast<char*>(r.wordTable);
  for (std::size_t i = 0; i < sizeof r.wordTable; i += 8) std::memcpy(words + i, tag.data(), 8);
}

// One line per change a worker saw reported done: "A <handle>" appended,
// "E <handle>" erased, "R" a last record removed.
class Log {
 public:
  explicit Log(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~Log() { ::close(fd_); }
  void line(const std::string& text) const {
    const std::string l = text + "\n";
    (void)!::write(fd_, l.data(), l.size());
  }

 private:
  int fd_;
};

std::int32_t recordsIn(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::int32_t>(size / kRecordBytes);
}

// The library's workers. Each binds the store afresh, so that it has an
// open file of its own, as a program of its own would.
void libraryWorker(char role, int index, const std::string& idDat, const std::string& logPath,
                   Clock::time_point end) {
  MemberFile& store = MemberFile::instance();
  store.unbind();
  store.bind(idDat.c_str(), MemberIdNames::from("SYSOP", "GUEST", "AB"));
  const Log log(logPath);
  std::mt19937 random(static_cast<unsigned>(index * 7919 + ::getpid()));
  int sequence = 0;
  while (Clock::now() < end) {
    MemberRecord r;
    const std::int32_t count = r.count();
    std::uniform_int_distribution<std::int32_t> pick(1, count > 1 ? count - 1 : 1);
    switch (role) {
      case 'A': {  // a new member, one turn in four, so that the erased last
                   // records are not always buried before they can go
        if (sequence % 4 != 0) {
          r.read(count - 1, kNoRollover);
          break;
        }
        const std::string handle = "AP" + std::to_string(index) + "-" + std::to_string(sequence);
        r.handle.assign(handle.c_str());
        r.setLevel(2);
        putTag(r, tagOf('A', index, sequence));
        if (r.append(nullptr).done()) log.line("A " + handle);
        break;
      }
      case 'W': {  // a member's record rewritten, if it is still that member
        const std::int32_t n = pick(random);
        if (!r.read(n, kNoRollover).done() || r.level == 0) break;
        const MemberIdentity shown = MemberIdentity::of(r);
        putTag(r, tagOf('W', index, sequence));
        r.writeIfSame(shown, kCommit);
        break;
      }
      case 'E': {  // a member erased (never the SYSOP); the last one as often as not
        const std::int32_t n = sequence % 2 == 0 && count > 1 ? count - 1 : pick(random);
        if (!r.read(n, kNoRollover).done() || r.level == 0) break;
        const MemberIdentity shown = MemberIdentity::of(r);
        const std::string handle(r.handle.view());
        r.resetAsErased(n);
        if (r.writeIfSame(shown, kCommit).done()) log.line("E " + handle);
        break;
      }
      case 'R':  // an erased last record removed
        if (r.removeLast().done()) log.line("R");
        break;
    }
    ++sequence;
  }
}

// mbzap itself, with yes: erases of random members and /l in turn. Each run
// that ends with 0 must have said what it did.
void programWorker(const std::string& program, const std::string& idDat, const std::string& logPath,
                   Clock::time_point end) {
  const Log log(logPath);
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  // What follows the handle when the change is done: the text about an
  // empty ID and handle, less the blank between the two.
  const std::string erased = testing::done(testing::Op::kErase, "", "").substr(1);
  const std::string removed = testing::done(testing::Op::kRemoveLast, "", "").substr(1);
  testing::RunOptions options;
  options.input = "y\n";
  for (int turn = 0; Clock::now() < end; ++turn) {
    const std::int32_t count = recordsIn(idDat);
    std::uniform_int_distribution<std::int32_t> pick(1, count > 1 ? count - 1 : 1);
    char id[16];
    std::snprintf(id, sizeof id, "AB%06d", static_cast<int>(pick(random)));
    const bool last = turn % 3 == 2;
    const testing::RunResult r = testing::run(program, {last ? "/l" : id}, options);
    if (r.status != 0)
      continue;  // refused (not an erased last record, changed, busy): nothing done
    const std::size_t doneAt = r.out.find(last ? removed : erased);
    if (doneAt == std::string::npos) {
      std::string shown =
          "? " + std::string(last ? "/l" : id) + " ended with 0, telling no change: ";
      for (const char c : r.out + "|" + r.err)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
      log.line(shown);
      continue;
    }
    if (last) {
      log.line("R");
      continue;
    }
    // "AB000012 HANDLE" before the text: the handle is what follows the ID.
    // An erased member erased again has none, and nothing of it changes.
    const std::size_t idAt = r.out.rfind(id, doneAt);
    const std::string handle = r.out.substr(idAt + 9, doneAt - idAt - 9);
    if (!handle.empty()) log.line("E " + handle);
  }
}

// A record as it is stored: plain, and what it is.
struct Seen {
  bool erased = false;
  std::string handle;
  std::string problem;  // empty when the record is whole
};

Seen look(const Bytes& file, std::size_t n) {
  const std::uint8_t* stored = file.data() + n * kRecordBytes;
  Bytes plain(stored, stored + kRecordBytes);
  if (plain[1078] != 0) {
    for (std::size_t i = 0; i < 1024; ++i) plain[i] ^= testing::kRecordMask;
  }
  Seen seen;
  const auto le32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(plain[at] | plain[at + 1] << 8 | plain[at + 2] << 16 |
                                     static_cast<std::uint32_t>(plain[at + 3]) << 24);
  };
  const std::int16_t level = static_cast<std::int16_t>(plain[287] | plain[288] << 8);
  if (n != 0 && le32(0) != static_cast<std::int32_t>(n)) seen.problem = "record number";
  if (level == 0) {
    seen.erased = true;
    // The erased member's record: its number, the stamps, the flag; nothing else.
    for (std::size_t i = 4; i < kRecordBytes; ++i) {
      if ((i >= 275 && i < 287) || i == 1078) continue;
      if (plain[i] != 0) seen.problem = "erased record holds byte " + std::to_string(i);
    }
    return seen;
  }
  seen.handle = std::string(reinterpret_cast<const char*>(plain.data() + 4));
  if (n == 0) return seen;
  const std::string tag(reinterpret_cast<const char*>(plain.data() + 115), 8);
  for (std::size_t i = 0; i < 64; i += 8) {
    if (std::memcmp(plain.data() + 115 + i, tag.data(), 8) != 0) seen.problem = "text4 torn";
  }
  for (std::size_t i = 0; i < 512; i += 8) {
    if (std::memcmp(plain.data() + 289 + i, tag.data(), 8) != 0) seen.problem = "words torn";
  }
  return seen;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(Stress, ManyProgramsOnOneMemberFileKeepEveryRecordWhole) {
  const testing::Host host;
  const std::string& program = host.program();
  const std::string idDat = host.idDat();

  // The SYSOP, members with tags of their own, and two erased members.
  std::set<std::string> everyHandle;
  {
    MemberFile& store = MemberFile::instance();
    store.bind(idDat.c_str(), MemberIdNames::from("SYSOP", "GUEST", "AB"));
    for (int n = 0; n <= kInitialMembers + 2; ++n) {
      MemberRecord r;
      if (n > kInitialMembers) {
        r.resetAsErased(kNoRecord);  // append gives the number
      } else {
        const std::string handle = n == 0 ? "SYSOP" : "IN-" + std::to_string(n);
        r.handle.assign(handle.c_str());
        r.setLevel(2);
        if (n > 0) putTag(r, tagOf('I', 0, n));
        everyHandle.insert(handle);
      }
      ASSERT_TRUE(r.append(nullptr).done());
    }
    store.unbind();
  }
  const std::int32_t initial = recordsIn(idDat);

  const Clock::time_point end = Clock::now() + std::chrono::seconds(kSeconds);
  const std::string roles = "AWWERP";  // P: the program
  std::vector<pid_t> workers;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const std::string log = host.file("log-" + std::to_string(i));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (roles[i] == 'P') {
        programWorker(program, idDat, log, end);
      } else {
        libraryWorker(roles[i], static_cast<int>(i), idDat, log, end);
      }
      ::_exit(0);
    }
    workers.push_back(pid);
  }
  for (const pid_t pid : workers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a worker failed";
  }

  // What the workers were told.
  std::multiset<std::string> erasedHandles;
  int appended = 0;
  int removed = 0;
  std::map<char, int> told;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    for (const std::string& l : linesOf(host.file("log-" + std::to_string(i)))) {
      ASSERT_FALSE(l.empty()) << "in log " << i;
      EXPECT_NE(l[0], '?') << l;
      ++told[l[0]];
      if (l[0] == 'A') {
        ++appended;
        everyHandle.insert(l.substr(2));
      } else if (l[0] == 'E') {
        erasedHandles.insert(l.substr(2));
      } else if (l[0] == 'R') {
        ++removed;
      }
    }
  }

  // What the file holds.
  const Bytes file = testing::readFile(idDat).value();
  ASSERT_EQ(file.size() % kRecordBytes, 0u) << "a partial record";
  const std::size_t records = file.size() / kRecordBytes;
  EXPECT_EQ(static_cast<std::int64_t>(records), initial + appended - removed)
      << "an append or a removal that was told is missing, or one that was not told happened";
  std::multiset<std::string> present;
  for (std::size_t n = 0; n < records; ++n) {
    const Seen seen = look(file, n);
    EXPECT_EQ(seen.problem, "") << "record " << n;
    if (!seen.erased) present.insert(seen.handle);
  }
  for (const std::string& handle : everyHandle) {
    const bool wasErased = erasedHandles.count(handle) > 0;
    EXPECT_LE(erasedHandles.count(handle), 1u) << handle << " erased twice";
    EXPECT_EQ(present.count(handle), wasErased ? 0u : 1u)
        << handle << (wasErased ? " was erased but is there" : " was neither erased nor kept");
  }
  for (const std::string& handle : erasedHandles) {
    EXPECT_EQ(everyHandle.count(handle), 1u) << "erased " << handle << ", which never was";
  }
  // The run did work of every kind, or it showed nothing.
  EXPECT_GT(told['A'], 0);
  EXPECT_GT(told['E'], 0);
  EXPECT_GT(told['R'], 0);
  std::printf("stress: %d appended, %zu erased, %d removed; %zu records at the end\n", appended,
              erasedHandles.size(), removed, records);
}

}  // namespace
}  // namespace kx
