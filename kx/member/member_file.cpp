// The default store, and MemberRecord's operations that work on it or take
// its key word: acquire, release, count, read, readLast, write, writeIfSame,
// update, append, removeLast, removeLastIfSame, and the password operations
// without a key word.
#include "kx/member/member_file.h"

#include <atomic>
#include <cerrno>

namespace kx {
namespace {

std::atomic<DefaultStore*> madeStore{nullptr};

}  // namespace

DefaultStore& DefaultStore::instance() {
  static DefaultStore state;
  return state;
}

DefaultStore* DefaultStore::made() { return madeStore.load(); }

DefaultStore::DefaultStore() : key_(scrambleKeyFromEnvironment()), store_(key_.key) {
  madeStore.store(this);
}

DefaultStore::~DefaultStore() { madeStore.store(nullptr); }

std::int16_t DefaultStore::openCount() const {
  const std::lock_guard<std::mutex> guard(holdMutex_);
  return openCount_;
}

void MemberRecord::acquire() {
  DefaultStore* host = DefaultStore::made();
  if (host == nullptr) return;
  const std::lock_guard<std::mutex> guard(host->holdMutex_);
  MemberStore& store = host->store_;
  if (!store.bound()) return;
  // A hold taken before the store was bound to another file: the file is
  // opened anew, the one bound now.
  if (!store.isOpen() && !store.open()) return;
  if (openFlag != 0) return;
  ++host->openCount_;
  openFlag = 1;
}

void MemberRecord::release() {
  if (openFlag == 0) return;
  DefaultStore* host = DefaultStore::made();
  openFlag = 0;
  if (host == nullptr) return;
  const std::lock_guard<std::mutex> guard(host->holdMutex_);
  --host->openCount_;
  if (host->openCount_ <= 0) {
    host->store_.close();
    host->openCount_ = 0;
  }
}

namespace {

// The default store for an operation of `record`, with the record's hold
// on its file taken; null when the record cannot hold the file: an unbound
// store (*failure kNotThere) or a file that cannot be opened (kFault).
MemberStore* heldStore(MemberRecord& record, StoreResult* failure) {
  DefaultStore& host = DefaultStore::instance();
  // Each fault tells the error of its own call, none left from an earlier one.
  errno = 0;
  record.acquire();
  MemberStore& store = host.store();
  if (record.openFlag == 0 || !store.isOpen()) {
    *failure = store.bound() ? StoreResult::faultOf(store.openError()) : StoreResult::kNotThere;
    return nullptr;
  }
  return &store;
}

std::uint16_t defaultKey() { return DefaultStore::instance().scrambleKey(); }

}  // namespace

std::int32_t MemberRecord::count() {
  std::int32_t records = 0;
  // 0 records unless done: the host's count of a file that cannot be used.
  static_cast<void>(count(&records));
  return records;
}

StoreResult MemberRecord::count(std::int32_t* records) {
  *records = 0;
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->count(records) : failure;
}

StoreResult MemberRecord::read(std::int32_t n, Rollover rollover) {
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->read(*this, n, rollover) : failure;
}

StoreResult MemberRecord::readLast(std::int32_t* n, std::int64_t* partialBytes) {
  *n = kNoRecord;
  if (partialBytes != nullptr) *partialBytes = 0;
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->readLast(*this, n, partialBytes) : failure;
}

StoreResult MemberRecord::write(Commit commit) {
  if (recordNo < 0) return StoreResult::kNotThere;  // nothing else happens
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->write(*this, commit) : failure;
}

StoreResult MemberRecord::append(const HostConfig* config) {
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->append(*this, config) : failure;
}

StoreResult MemberRecord::removeLast() {
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->removeLast(*this) : failure;
}

StoreResult MemberRecord::writeIfSame(const MemberIdentity& shown, Commit commit) {
  if (recordNo < 0) return StoreResult::kNotThere;
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->writeIfSame(*this, shown, commit) : failure;
}

StoreResult MemberRecord::update(std::int32_t n, const MemberIdentity& shown,
                                 const RecordChange& change, Commit commit) {
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->update(*this, n, shown, change, commit) : failure;
}

StoreResult MemberRecord::removeLastIfSame(std::int32_t n, const MemberIdentity& shown) {
  StoreResult failure = StoreResult::kNotThere;
  MemberStore* store = heldStore(*this, &failure);
  return store != nullptr ? store->removeLastIfSame(*this, n, shown) : failure;
}

void MemberRecord::setPassword(const char* text) { setPassword(text, defaultKey()); }

void MemberRecord::setSecondPassword(const char* text) { setSecondPassword(text, defaultKey()); }

void MemberRecord::revealPassword() { revealPassword(defaultKey()); }

void MemberRecord::revealSecondPassword() { revealSecondPassword(defaultKey()); }

int MemberRecord::checkPassword(const char* candidate) const {
  return checkPassword(candidate, defaultKey());
}

int MemberRecord::checkSecondPassword(const char* candidate) const {
  return checkSecondPassword(candidate, defaultKey());
}

}  // namespace kx
