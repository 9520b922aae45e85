#include "kx/sys/held_locks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace kx {
namespace {

// A lock call of the test's own: counts its calls and answers as told.
struct Calls {
  int locks = 0;
  int unlocks = 0;
  int unlockError = 0;  // not 0: the unlock fails with it
};

// The rule for a stream and the rule for one File are the same rule; both
// are run through the same steps.
struct StreamHolder {
  std::FILE* stream = reinterpret_cast<std::FILE*>(&calls);  // an address no stream has
  Calls calls;
  ~StreamHolder() { held_locks::drop(stream); }
  LockTry take() {
    return held_locks::take(stream, [this] {
      ++calls.locks;
      return LockTry::kTaken;
    });
  }
  int give() {
    return held_locks::give(stream, [this] {
      ++calls.unlocks;
      if (calls.unlockError == 0) return 0;
      errno = calls.unlockError;
      return -1;
    });
  }
};

struct FileHolder {
  held_locks::OneLock lock;
  Calls calls;
  LockTry take() {
    return lock.take([this] {
      ++calls.locks;
      return LockTry::kTaken;
    });
  }
  int give() {
    return lock.give([this] {
      ++calls.unlocks;
      if (calls.unlockError == 0) return 0;
      errno = calls.unlockError;
      return -1;
    });
  }
};

template <typename Holder>
void aFailedUnlockIsTheReasonOfTheNextRefusal() {
  Holder h;
  ASSERT_EQ(h.take(), LockTry::kTaken);
  // Nested: refused at once with EDEADLK, without a call of the system.
  errno = 0;
  EXPECT_EQ(h.take(), LockTry::kFailed);
  EXPECT_EQ(errno, EDEADLK);
  EXPECT_EQ(h.calls.locks, 1);

  // The unlock fails: the lock is still held, and the next try is refused
  // with the unlock's own error, which is what went wrong first.
  for (const int error : {EIO, ENOLCK, EINTR}) {
    h.calls.unlockError = error;
    errno = 0;
    EXPECT_EQ(h.give(), -1);
    EXPECT_EQ(errno, error);
    errno = 0;
    EXPECT_EQ(h.take(), LockTry::kFailed) << std::strerror(error);
    EXPECT_EQ(errno, error) << "refused with " << std::strerror(errno) << ", not "
                            << std::strerror(error);
    EXPECT_EQ(h.calls.locks, 1);
  }
  // Given up at last: the next lock is taken, and a nested one refused
  // with EDEADLK again, the old error forgotten.
  h.calls.unlockError = 0;
  EXPECT_EQ(h.give(), 0);
  EXPECT_EQ(h.take(), LockTry::kTaken);
  EXPECT_EQ(h.calls.locks, 2);
  errno = 0;
  EXPECT_EQ(h.take(), LockTry::kFailed);
  EXPECT_EQ(errno, EDEADLK);
  EXPECT_EQ(h.give(), 0);
}

TEST(HeldLocks, AStreamRefusesANewLockWithTheErrorOfAFailedUnlock) {
  aFailedUnlockIsTheReasonOfTheNextRefusal<StreamHolder>();
}

TEST(HeldLocks, AFileRefusesANewLockWithTheErrorOfAFailedUnlock) {
  aFailedUnlockIsTheReasonOfTheNextRefusal<FileHolder>();
}

template <typename Holder>
void aLockNotTakenLeavesNoneHeld() {
  Holder h;
  for (const LockTry outcome : {LockTry::kBusy, LockTry::kFailed}) {
    const auto refused = [&] {
      errno = ENOLCK;
      return outcome;
    };
    if constexpr (std::is_same_v<Holder, StreamHolder>) {
      EXPECT_EQ(held_locks::take(h.stream, refused), outcome);
    } else {
      EXPECT_EQ(h.lock.take(refused), outcome);
    }
    EXPECT_EQ(errno, ENOLCK);  // the reason of the call, kept
    EXPECT_EQ(h.take(), LockTry::kTaken);
    EXPECT_EQ(h.give(), 0);
  }
}

TEST(HeldLocks, ALockNotTakenLeavesTheStreamFree) { aLockNotTakenLeavesNoneHeld<StreamHolder>(); }

TEST(HeldLocks, ALockNotTakenLeavesTheFileFree) { aLockNotTakenLeavesNoneHeld<FileHolder>(); }

}  // namespace
}  // namespace kx
