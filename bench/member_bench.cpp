// Member records: the record mask, the password scramble, record transfers on
// a warm file and the whole erase job in process, each beside the C library
// or system routine that moves the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "kx/front/console.h"
#include "kx/front/mbzap/options.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/member/scramble.h"

namespace kx::bench {
namespace {

constexpr std::int64_t kWarmRecords = 64;

void maskRecord_(benchmark::State& state) {
  MemberRecord record;
  for (auto _ : state) {
    maskRecord(record);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMaskedSize));
}

// The floor: reading and writing the same 1024 bytes once.
void C_memcpyMasked(benchmark::State& state) {
  MemberRecord from;
  MemberRecord to;
  for (auto _ : state) {
    std::memcpy(to.bytes(), from.bytes(), kMaskedSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMaskedSize));
}

BENCHMARK(maskRecord_)->Name("maskRecord");
BENCHMARK(C_memcpyMasked);

// The field scramble, one password field per item: storing a password,
// checking one (scrambles the candidate and compares), revealing one.
void scrambleField_(benchmark::State& state) {
  MemberRecord record;
  record.createdTime.setValue(0x5A3C1234);
  for (auto _ : state) {
    record.setPassword("secret-pass-18byte");
    benchmark::DoNotOptimize(record.password.bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof(PasswordText)));
}

void checkPassword_(benchmark::State& state) {
  MemberRecord record;
  record.createdTime.setValue(0x5A3C1234);
  record.setPassword("secret-pass-18byte");
  for (auto _ : state) {
    benchmark::DoNotOptimize(record.checkPassword("secret-pass-18byte"));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof(PasswordText)));
}

void unscrambleField_(benchmark::State& state) {
  MemberRecord record;
  record.createdTime.setValue(0x5A3C1234);
  record.setPassword("secret-pass-18byte");
  const std::uint16_t key = DefaultStore::instance().scrambleKey();
  for (auto _ : state) {
    PasswordText field = record.password;
    unscrambleField(record.passwordSalt(), field, key);
    benchmark::DoNotOptimize(field.bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof(PasswordText)));
}

// The floor: copying the 19 bytes of a field.
void C_memcpyField(benchmark::State& state) {
  PasswordText from;
  from.assign("secret-pass-18byte");
  PasswordText to;
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.bytes);
    std::memcpy(to.bytes, from.bytes, sizeof to.bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof(PasswordText)));
}

BENCHMARK(scrambleField_)->Name("scrambleField");
BENCHMARK(checkPassword_)->Name("checkPassword");
BENCHMARK(unscrambleField_)->Name("unscrambleField");
BENCHMARK(C_memcpyField);

// Record transfers on a warm file of 64 records (the page cache holds it
// after the first pass). Read unmasks and names the record; write masks it,
// keeps the old bytes for an undo and writes it back.
void recordRead(benchmark::State& state) {
  HostFolder folder(kWarmRecords);
  folder.bindStore();
  MemberRecord record;
  std::int32_t n = 0;
  for (auto _ : state) {
    if (record.read(n, kx::kNoRollover).code() != 0) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(record.bytes());
    n = (n + 1) % kWarmRecords;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

void recordWrite(benchmark::State& state) {
  HostFolder folder(kWarmRecords);
  folder.bindStore();
  MemberRecord record;
  if (record.read(1, kx::kNoRollover).code() != 0) {
    state.SkipWithError("read failed");
    return;
  }
  std::int32_t n = 1;
  for (auto _ : state) {
    record.recordNo = n;
    if (record.write(kx::kNoCommit).code() != 0) {
      state.SkipWithError("write failed");
      break;
    }
    n = n % (kWarmRecords - 1) + 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

// The system's floor: one positioned transfer of 2048 bytes.
void C_pread(benchmark::State& state) {
  HostFolder folder(kWarmRecords);
  const int fd = ::open(folder.file("ID.DAT").c_str(), O_RDWR | O_CLOEXEC);
  char buffer[kRecordSize];
  std::int64_t n = 0;
  for (auto _ : state) {
    if (::pread(fd, buffer, sizeof buffer, static_cast<off_t>(n * kRecordSize)) !=
        static_cast<ssize_t>(sizeof buffer)) {
      state.SkipWithError("pread failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
    n = (n + 1) % kWarmRecords;
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

void C_pwrite(benchmark::State& state) {
  HostFolder folder(kWarmRecords);
  const int fd = ::open(folder.file("ID.DAT").c_str(), O_RDWR | O_CLOEXEC);
  char buffer[kRecordSize] = {};
  std::int64_t n = 1;
  for (auto _ : state) {
    if (::pwrite(fd, buffer, sizeof buffer, static_cast<off_t>(n * kRecordSize)) !=
        static_cast<ssize_t>(sizeof buffer)) {
      state.SkipWithError("pwrite failed");
      break;
    }
    n = n % (kWarmRecords - 1) + 1;
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

BENCHMARK(recordRead);
BENCHMARK(C_pread);
BENCHMARK(recordWrite);
BENCHMARK(C_pwrite);

// The whole erase job of one run, in process: load KX.BIN, open and count
// ID.DAT, resolve the ID, read the record, ask, write the erased record.
// Argument: records in ID.DAT (13, and 1 GiB worth, a sparse file); the
// member erased is the one before the last. Each erase of an erased member
// asks again and rewrites it, so every pass does the same work.
void eraseJob(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  HostFolder folder(records);
  const std::string program = folder.file("mbzap");
  char id[32];
  std::snprintf(id, sizeof id, "AB%06lld", static_cast<long long>(records - 2));
  const char* argv[] = {program.c_str(), id};
  std::FILE* sink = std::fopen("/dev/null", "w");
  static char answer[] = "y\n";
  for (auto _ : state) {
    std::FILE* in = ::fmemopen(answer, 2, "r");
    const Console console{in, sink, sink};
    const int status = runProgram(2, argv, program, console);
    std::fclose(in);
    if (status != kExitSuccess) {
      state.SkipWithError("the erase failed");
      break;
    }
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(eraseJob)->Arg(13)->Arg(std::int64_t{1} << 30 >> 11);

}  // namespace
}  // namespace kx::bench
