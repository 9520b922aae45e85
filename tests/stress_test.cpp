// Many programs of a host on one ID.DAT at once: worker processes built on
// the library append members, rewrite records with a pattern of their own,
// erase members and remove erased last records, while the built mbzap erases
// and removes with yes. Afterwards every record must be whole, every change
// that was reported must be in the file, and nothing that was not reported
// may be.
//
// The run lasts until every kind of change has been reported a set number of
// times, not for a set time, and nothing in it waits for a time: on a busy
// machine it takes longer, and its verdict is the same. It is bounded in
// turns, not in time: the library's workers go in rounds, each making one
// try per round, so that none can run ahead while another waits for the
// processor, and the run fails once the rounds (or mbzap's runs) are many
// times what the goals need while a kind is still short of its goal: an
// operation that no longer works fails the run in seconds, not at the
// test's timeout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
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

constexpr std::size_t kRecordBytes = 2048;
constexpr int kInitialMembers = 24;

// The changes the workers count, and how many of each end the run.
enum Kind { kAppended, kRewritten, kErased, kRemoved, kProgramErased, kProgramRemoved, kKinds };
constexpr int kGoal[kKinds] = {1000, 1000, 1000, 200, 8, 4};
constexpr const char* kKindName[kKinds] = {"appended", "rewritten",       "erased",
                                           "removed",  "erased by mbzap", "removed by mbzap"};

// The library's workers and their kinds; mbzap's kinds are the others.
constexpr int kLibraryWorkers = 5;
constexpr int kLibraryKinds = kProgramErased;
// The bounds: the goals take about 5000 rounds of the library's workers
// (an append every fourth turn) and some fifty runs of mbzap.
constexpr int kMaxRounds = 25000;
// A kind of the library's that is told no change for this many rounds while
// short of its goal has stopped working: its longest wait is a few dozen.
constexpr int kNoProgressRounds = 2000;
constexpr int kMaxProgramRuns = 400;
constexpr int kRoundsPerRun = 8;

// Shared by the workers (mapped before they are forked): what each kind of
// change has come to, the rounds, and whether to stop.
struct Progress {
  std::atomic<int> told[kKinds];
  std::atomic<bool> stop;
  std::atomic<int> arrived;  // library workers at the end of this round
  std::atomic<int> rounds;   // rounds ended
  std::atomic<int> stalled;  // 1 + the kind that did not reach its goal in its bound; 0: none
  std::atomic<int> lastTold[kKinds];     // the round of each kind's last change
  std::atomic<int> longestWait[kKinds];  // the most rounds between two changes of a kind
  // mbzap's /l needs an erased last record, which the library's remover
  // takes and its appender buries, the more often the more rounds a run of
  // mbzap spans: how often /l found one was the machine's speed. So the
  // library's workers stop between two rounds for mbzap's /l turn (mbzap's
  // erases run beside them).
  std::atomic<bool> hold;   // the workers are to stop after this round
  std::atomic<bool> quiet;  // they have: no turn of theirs is in flight

  void count(Kind kind) {
    const int round = rounds.load();
    const int wait = round - lastTold[kind].exchange(round);
    if (wait > longestWait[kind].load()) longestWait[kind].store(wait);
    if (told[kind].fetch_add(1) + 1 < kGoal[kind]) return;
    for (int k = 0; k < kKinds; ++k) {
      if (told[k].load() < kGoal[k]) return;
    }
    stop.store(true);
  }
  bool over() const { return stop.load(); }

  // Stops the library's workers between two rounds, and lets them go on.
  void stopWorkers() {
    hold.store(true);
    while (!quiet.load() && !over()) ::sched_yield();
  }
  void releaseWorkers() { hold.store(false); }

  // The first of the kinds [from, to) short of its goal, or -1.
  int shortKind(int from, int to) const {
    for (int k = from; k < to; ++k) {
      if (told[k].load() < kGoal[k]) return k;
    }
    return -1;
  }
  void stall(int kind) {
    int none = 0;
    stalled.compare_exchange_strong(none, kind + 1);
    stop.store(true);
  }

  // A library worker's turn is over: waits for the others' (a barrier of
  // the library's workers). The last one to arrive ends the round, and past
  // the bound with a library kind short of its goal, the run.
  void endRound() {
    const int round = rounds.load();
    if (arrived.fetch_add(1) + 1 == kLibraryWorkers) {
      while (hold.load() && !over()) {
        quiet.store(true);
        ::sched_yield();
      }
      quiet.store(false);
      arrived.store(0);
      const int kind = shortKind(0, kLibraryKinds);
      if (round + 1 >= kMaxRounds && kind >= 0) stall(kind);
      for (int k = 0; k < kLibraryKinds; ++k) {
        if (told[k].load() < kGoal[k] && round + 1 - lastTold[k].load() >= kNoProgressRounds) {
          stall(k);
        }
      }
      rounds.store(round + 1);
      return;
    }
    while (rounds.load() == round && !over()) ::sched_yield();
  }
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the counters are shared between processes");

// The counters in memory that the forked workers share with the test.
class SharedProgress {
 public:
  SharedProgress()
      : map_(::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                    -1, 0)) {
    if (map_ != MAP_FAILED) progress_ = new (map_) Progress{};
  }
  ~SharedProgress() {
    if (map_ != MAP_FAILED) ::munmap(map_, sizeof(Progress));
  }
  SharedProgress(const SharedProgress&) = delete;
  SharedProgress& operator=(const SharedProgress&) = delete;
  Progress* get() const { return progress_; }

 private:
  void* map_;
  Progress* progress_ = nullptr;
};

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
                   Progress& progress) {
  DefaultStore& store = DefaultStore::instance();
  store.unbind();
  store.bind(idDat.c_str(), MemberIdNames::from("SYSOP", "GUEST", "AB"));
  const Log log(logPath);
  std::mt19937 random(static_cast<unsigned>(index * 7919 + ::getpid()));
  int sequence = 0;
  while (!progress.over()) {
    MemberRecord r;
    const std::int32_t count = r.count();
    std::uniform_int_distribution<std::int32_t> pick(1, count > 1 ? count - 1 : 1);
    switch (role) {
      case 'A': {  // a new member, one turn in four, so that the erased last
                   // records are not always buried before they can go
        if (sequence % 4 != 0) {
          static_cast<void>(r.read(count - 1, kNoRollover));  // a reader only
          break;
        }
        const std::string handle = "AP" + std::to_string(index) + "-" + std::to_string(sequence);
        r.handle.assign(handle.c_str());
        r.setLevel(2);
        putTag(r, tagOf('A', index, sequence));
        if (r.append(nullptr).done()) {
          log.line("A " + handle);
          progress.count(kAppended);
        }
        break;
      }
      case 'W': {  // a member's record rewritten, if it is still that member
        const std::int32_t n = pick(random);
        if (!r.read(n, kNoRollover).done() || r.level == 0) break;
        const MemberIdentity shown = MemberIdentity::of(r);
        putTag(r, tagOf('W', index, sequence));
        if (r.writeIfSame(shown, kCommit).done()) progress.count(kRewritten);
        break;
      }
      case 'E': {  // a member erased (never the SYSOP); the last one as often as not
        const std::int32_t n = sequence % 2 == 0 && count > 1 ? count - 1 : pick(random);
        if (!r.read(n, kNoRollover).done() || r.level == 0) break;
        const MemberIdentity shown = MemberIdentity::of(r);
        const std::string handle(r.handle.view());
        r.resetAsErased(n);
        if (r.writeIfSame(shown, kCommit).done()) {
          log.line("E " + handle);
          progress.count(kErased);
        }
        break;
      }
      case 'R':  // an erased last record removed
        if (r.removeLast().done()) {
          log.line("R");
          progress.count(kRemoved);
        }
        break;
    }
    ++sequence;
    progress.endRound();
  }
}

// Whether record `n` of the file holds a member now, by a look at its level
// without a lock: a hint only, for mbzap reads it again for itself.
bool isMember(const std::string& idDat, std::int32_t n) {
  const int fd = ::open(idDat.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::uint8_t record[kRecordBytes];
  const bool read = ::pread(fd, record, sizeof record, static_cast<off_t>(n) * kRecordBytes) ==
                    static_cast<ssize_t>(sizeof record);
  ::close(fd);
  if (!read) return false;
  const std::uint8_t mask = record[1078] != 0 ? testing::kRecordMask : 0;
  return (record[287] ^ mask) != 0 || (record[288] ^ mask) != 0;
}

// mbzap itself, with yes: erases of random members and /l in turn. Each run
// that ends with 0 must have said what it did, and each run must end by
// itself: a signal or a status other than 0 and 255 is logged as a fault.
void programWorker(const std::string& program, const std::string& idDat, const std::string& logPath,
                   Progress& progress) {
  const Log log(logPath);
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  // What follows the handle when the change is done: the text about an
  // empty ID and handle, less the blank between the two.
  const std::string erased = testing::done(testing::Op::kErase, "", "").substr(1);
  const std::string removed = testing::done(testing::Op::kRemoveLast, "", "").substr(1);
  const auto shown = [](const testing::RunResult& r) {
    std::string text;
    for (const char c : r.out + "|" + r.err)
      text += c == '\n' ? std::string("\\n") : std::string(1, c);
    return text;
  };
  // Each run is waited for to its end, however long a busy machine makes it.
  testing::RunOptions options;
  options.input = "y\n";
  options.patient = true;
  // Where the run says the change is done, or npos; a run that ended
  // otherwise than done or refused is logged as a fault.
  const auto told = [&](const testing::RunResult& r, const std::string& arg,
                        const std::string& done) {
    if (r.status == 255) return std::string::npos;  // refused (changed, busy): nothing done
    if (r.status != 0) {
      log.line("? " + arg + " ended with status " + std::to_string(r.status) + ", signal " +
               std::to_string(r.signal) + ": " + shown(r));
      return std::string::npos;
    }
    const std::size_t doneAt = r.out.find(done);
    if (doneAt == std::string::npos)
      log.line("? " + arg + " ended with 0, telling no change: " + shown(r));
    return doneAt;
  };
  const auto erase = [&](std::int32_t n) {
    char id[16];
    std::snprintf(id, sizeof id, "AB%06d", static_cast<int>(n));
    const testing::RunResult r = testing::run(program, {id}, options);
    const std::size_t doneAt = told(r, id, erased);
    if (doneAt == std::string::npos) return;
    // "AB000012 HANDLE" before the text: the handle is what follows the ID.
    // An erased member erased again has none, and nothing of it changes.
    const std::size_t idAt = r.out.rfind(id, doneAt);
    const std::string handle = r.out.substr(idAt + 9, doneAt - idAt - 9);
    if (!handle.empty()) {
      log.line("E " + handle);
      progress.count(kProgramErased);
    }
  };
  int lastRound = 0;
  for (int turn = 0; !progress.over(); ++turn) {
    // One run for every few rounds of the library's workers, however fast
    // either goes, so that the runs do not erase the members away from them.
    while (progress.rounds.load() < lastRound + kRoundsPerRun && !progress.over()) ::sched_yield();
    lastRound = progress.rounds.load();
    if (turn >= kMaxProgramRuns) {
      const int kind = progress.shortKind(kProgramErased, kKinds);
      if (kind >= 0) progress.stall(kind);
    }
    if (turn % 3 != 2) {
      const std::int32_t count = recordsIn(idDat);
      std::uniform_int_distribution<std::int32_t> pick(1, count > 1 ? count - 1 : 1);
      // Most records of a file that grows so are erased members: a few looks
      // for one that is not, so that the erases have members to erase.
      std::int32_t n = pick(random);
      for (int look = 0; look < 20 && !isMember(idDat, n); ++look) n = pick(random);
      erase(n);
      continue;
    }
    // /l, while the library's workers stop: after an erase of the last
    // member, if it is one, its record is the erased last record to remove.
    progress.stopWorkers();
    const std::int32_t tail = recordsIn(idDat) - 1;
    if (tail > 0 && isMember(idDat, tail)) erase(tail);
    const testing::RunResult r = testing::run(program, {"/l"}, options);
    progress.releaseWorkers();
    if (told(r, "/l", removed) != std::string::npos) {
      log.line("R");
      progress.count(kProgramRemoved);
    }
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
    DefaultStore& store = DefaultStore::instance();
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

  const SharedProgress shared;
  ASSERT_NE(shared.get(), nullptr) << "no shared memory for the counters";
  Progress& progress = *shared.get();
  const std::string roles = "AWWERP";  // P: the program; the others kLibraryWorkers
  std::vector<pid_t> workers;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const std::string log = host.file("log-" + std::to_string(i));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (roles[i] == 'P') {
        programWorker(program, idDat, log, progress);
      } else {
        libraryWorker(roles[i], static_cast<int>(i), idDat, log, progress);
      }
      ::_exit(0);
    }
    workers.push_back(pid);
  }
  // Each worker ends when every goal is reached; one that ends otherwise
  // stops the others, so that the run ends and says so.
  for (std::size_t left = workers.size(); left > 0; --left) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    ASSERT_GT(pid, 0) << std::strerror(errno);
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(clean && progress.over()) << "worker " << pid << " ended before the run was over";
    if (!clean) progress.stop.store(true);
  }
  const int stalled = progress.stalled.load() - 1;
  EXPECT_LT(stalled, 0) << kKindName[stalled < 0 ? 0 : stalled] << ": "
                        << progress.told[stalled < 0 ? 0 : stalled].load() << " of "
                        << kGoal[stalled < 0 ? 0 : stalled] << " in " << progress.rounds.load()
                        << " rounds (at most " << kMaxRounds << ", and " << kNoProgressRounds
                        << " without a change), or " << kMaxProgramRuns << " runs of mbzap";
  for (int k = 0; k < kKinds; ++k) {
    EXPECT_GE(progress.told[k].load(), kGoal[k]) << kKindName[k] << ": the run stopped short";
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
  // The logs tell what the counters told.
  EXPECT_EQ(told['A'], progress.told[kAppended].load());
  EXPECT_EQ(told['E'], progress.told[kErased].load() + progress.told[kProgramErased].load());
  EXPECT_EQ(told['R'], progress.told[kRemoved].load() + progress.told[kProgramRemoved].load());
  std::printf("stress: %d appended, %zu erased, %d removed; %zu records at the end\n", appended,
              erasedHandles.size(), removed, records);
  std::printf("stress: %d rounds of the library's workers; the longest without a change:",
              progress.rounds.load());
  for (int k = 0; k < kLibraryKinds; ++k) {
    std::printf(" %d %s", progress.longestWait[k].load(), kKindName[k]);
  }
  std::printf("\n");
  std::printf("stress: %d rewritten, %d erased and %d removed by mbzap\n",
              progress.told[kRewritten].load(), progress.told[kProgramErased].load(),
              progress.told[kProgramRemoved].load());
}

}  // namespace
}  // namespace kx
