#include "kx/sys/direct_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <termios.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kx/sys/platform.h"
#include "scoped_platform.h"
#include "test_support.h"

namespace kx {
namespace {

// Points the descriptor `fd` at `target` until destroyed, then puts the old
// file back. The standard streams are flushed on both changes so that text
// of the test framework never lands in the wrong file.
class FdSwap {
 public:
  FdSwap(int fd, int target) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = ::dup(fd);
    if (saved_ >= 0 && ::dup2(target, fd) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
  }
  ~FdSwap() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  FdSwap(const FdSwap&) = delete;
  FdSwap& operator=(const FdSwap&) = delete;

  bool ok() const { return saved_ >= 0; }

 private:
  int fd_;
  int saved_ = -1;
};

// A file of its own, removed when done.
class ScratchFile {
 public:
#ifdef _WIN32
  // The C runtime's tmpfile would go to the root of the drive.
  ScratchFile() : stream_(std::fopen(folder_.file("scratch").c_str(), "w+b")) {}
#else
  ScratchFile() : stream_(std::tmpfile()) {}
#endif
  ~ScratchFile() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  bool ok() const { return stream_ != nullptr; }
  int fd() const { return ::fileno(stream_); }
  // Everything written to the file; the file's position is moved.
  std::string contents() const {
    std::string all;
    char block[512];
    if (::lseek(fd(), 0, SEEK_SET) != 0) return "<cannot seek>";
    int n;
    while ((n = static_cast<int>(::read(fd(), block, sizeof block))) > 0) {
      all.append(block, static_cast<std::size_t>(n));
    }
    return all;
  }
  void fill(const std::string& bytes) {
    ASSERT_EQ(::lseek(fd(), 0, SEEK_SET), 0);
    ASSERT_EQ(::write(fd(), bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(::lseek(fd(), 0, SEEK_SET), 0);
  }

 private:
#ifdef _WIN32
  testing::TempDir folder_;
#endif
  std::FILE* stream_;
};

struct Output {
  std::string out;
  std::string err;
};

// Runs `body` with standard output and standard error going to files.
// `body` must not report test results: they would go to the files too.
Output capture(const std::function<void()>& body) {
  ScratchFile out;
  ScratchFile err;
  if (!out.ok() || !err.ok()) {
    ADD_FAILURE() << "no scratch files";
    return {};
  }
  {
    FdSwap toOut(STDOUT_FILENO, out.fd());
    FdSwap toErr(STDERR_FILENO, err.fd());
    if (!toOut.ok() || !toErr.ok()) {
      ADD_FAILURE() << "cannot redirect the standard streams";
      return {};
    }
    body();
  }
  return {out.contents(), err.contents()};
}

using testing::hex;

TEST(ConsoleOutput, TextGoesOutWithCrLf) {
  const struct {
    std::string text;
    std::string sent;
  } cases[] = {
      {"A\nB", "A\r\nB"},
      {"A\r\nB", "A\r\r\nB"},
      {"", ""},
      {"\n\n", "\r\n\r\n"},
      {"a\xFF"
       "b\xFF",
       "ab"},
      {"\x83\x41\n", "\x83\x41\r\n"},
  };
  for (const auto& c : cases) {
    const Output got = capture([&] { putConsoleText(c.text.c_str()); });
    EXPECT_EQ(hex(got.out), hex(c.sent)) << hex(c.text);
    EXPECT_EQ(got.err, "");
  }
}

TEST(ConsoleOutput, CharSendsItsLowByteButNever0xFF) {
  const struct {
    std::int16_t c;
    std::string sent;
  } cases[] = {
      {0x141, "A"},
      {0x41, "A"},
      {0x1FF, ""},
      {0xFF, ""},
      {-1, ""},
      {0x0A, "\n"},
      {0x00, std::string(1, '\0')},
      {0x80, "\x80"},
      {0x7FFE, "\xFE"},
  };
  for (const auto& c : cases) {
    const Output got = capture([&] { putConsoleChar(c.c); });
    EXPECT_EQ(hex(got.out), hex(c.sent)) << std::hex << c.c;
  }
}

TEST(ConsoleOutput, ByteGoesOutAtOnceAfterBufferedText) {
  struct stat afterByte {};
  const Output got = capture([&] {
    std::fputs("ab", stdout);  // held in the stream's buffer: output is a file
    putConsoleChar('c');
    ::fstat(STDOUT_FILENO, &afterByte);
  });
  EXPECT_EQ(afterByte.st_size, 3);
  EXPECT_EQ(got.out, "abc");
}

TEST(ConsoleInput, FileIsReadyUntilItsEnd) {
  ScratchFile file;
  ASSERT_TRUE(file.ok());
  file.fill("x\xFF");
  FdSwap in(STDIN_FILENO, file.fd());
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(inputReady(), 1);
  EXPECT_EQ(readKeyNoEcho(), 'x');
  EXPECT_EQ(inputReady(), 1);
  EXPECT_EQ(readKeyNoEcho(), 0xFF);
  EXPECT_EQ(inputReady(), 0);
  EXPECT_EQ(readKeyNoEcho(), -1);
}

TEST(ConsoleInput, EmptyFileIsNotReady) {
  ScratchFile file;
  ASSERT_TRUE(file.ok());
  FdSwap in(STDIN_FILENO, file.fd());
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(inputReady(), 0);
  EXPECT_EQ(readKeyNoEcho(), -1);
}

TEST(ConsoleInput, PipeIsReadyWhileItHoldsBytes) {
  int ends[2];
#ifdef _WIN32
  ASSERT_EQ(::_pipe(ends, 4096, _O_BINARY), 0);
#else
  ASSERT_EQ(::pipe(ends), 0);
#endif
  {
    FdSwap in(STDIN_FILENO, ends[0]);
    ASSERT_TRUE(in.ok());
    // Empty with its writer open: a test that waited would never come back.
    EXPECT_EQ(inputReady(), 0);
    ASSERT_EQ(::write(ends[1], "k", 1), 1);
    EXPECT_EQ(inputReady(), 1);
    EXPECT_EQ(readKeyNoEcho(), 'k');
    EXPECT_EQ(inputReady(), 0);
    ::close(ends[1]);
    EXPECT_EQ(inputReady(), 0);
    EXPECT_EQ(readKeyNoEcho(), -1);
  }
  ::close(ends[0]);
}

#ifndef _WIN32
// Standard input on the far end of a fresh pseudo-terminal; the test types on
// the near end. The terminal starts as a new one does: line editing and echo on.
class ConsoleTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const char* name = ::ptsname(master_);
    ASSERT_NE(name, nullptr);
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(::tcgetattr(slave_, &initial_), 0);
    ASSERT_NE(initial_.c_lflag & ICANON, 0u);
    ASSERT_NE(initial_.c_lflag & ECHO, 0u);
    in_ = std::make_unique<FdSwap>(STDIN_FILENO, slave_);
    ASSERT_TRUE(in_->ok());
  }
  void TearDown() override {
    in_.reset();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // What the terminal has shown up to and including `marker`. Gives up after
  // a long while, so that a fault shows as a failure rather than a hang.
  std::string shownUpTo(char marker) {
    std::string shown;
    for (;;) {
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return shown + "<nothing more>";
      char c;
      if (::read(master_, &c, 1) != 1) return shown + "<read failed>";
      shown += c;
      if (c == marker) return shown;
    }
  }

  // Waits until the terminal no longer echoes: a key read has begun.
  bool waitForKeyRead() {
    for (int i = 0; i < 10000; ++i) {
      struct termios now;
      if (::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ECHO) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void expectModeRestored() {
    struct termios now;
    ASSERT_EQ(::tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, initial_.c_lflag);
    EXPECT_EQ(now.c_iflag, initial_.c_iflag);
    EXPECT_EQ(now.c_oflag, initial_.c_oflag);
    EXPECT_EQ(now.c_cc[VMIN], initial_.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], initial_.c_cc[VTIME]);
  }

  int master_ = -1;
  int slave_ = -1;
  struct termios initial_ {};
  std::unique_ptr<FdSwap> in_;
};

TEST_F(ConsoleTerminal, KeyIsReadyBeforeItsLineEnds) {
  EXPECT_EQ(inputReady(), 0);
  expectModeRestored();
  type("k");
  // The echo shows that the terminal has taken the key.
  ASSERT_EQ(shownUpTo('k'), "k");
  EXPECT_EQ(inputReady(), 1);
  expectModeRestored();
  EXPECT_EQ(readKeyNoEcho(), 'k');
  expectModeRestored();
  EXPECT_EQ(inputReady(), 0);
}

TEST_F(ConsoleTerminal, KeyReadGivesEveryByteWithoutEcho) {
  const struct {
    std::string keys;
    std::vector<std::int16_t> read;
  } cases[] = {
      {"\x03z", {0x03, 'z'}},                // Ctrl-C is a plain byte: no signal, nothing flushed
      {"\r", {0x0D}},                        // Enter as CR
      {"\x1A\x11\x13", {0x1A, 0x11, 0x13}},  // Ctrl-Z, Ctrl-Q, Ctrl-S
      {"\x16"
       "a",
       {0x16, 'a'}},  // Ctrl-V quotes nothing
      {"\x7F\x82\xA0", {0x7F, 0x82, 0xA0}},
  };
  for (const auto& c : cases) {
    std::int16_t first = -2;
    std::thread reader([&] { first = readKeyNoEcho(); });
    const bool reading = waitForKeyRead();
    type(c.keys);
    reader.join();
    ASSERT_TRUE(reading) << "echo stayed on";
    ASSERT_EQ(first, c.read[0]) << hex(c.keys);
    // The rest came in while echo was off; it waits to be read.
    for (std::size_t i = 1; i < c.read.size(); ++i) {
      EXPECT_EQ(readKeyNoEcho(), c.read[i]) << hex(c.keys) << i;
    }
    expectModeRestored();
    ASSERT_EQ(::write(slave_, "#", 1), 1);
    EXPECT_EQ(hex(shownUpTo('#')), hex("#")) << hex(c.keys);
  }
}

#endif

// Stands in for the port: no real port can be made to give a chosen value.
class FakePort : public PlatformWrapper {
 public:
  FakePort(bool readable, std::uint8_t value)
      : PlatformWrapper(nativePlatform()), readable_(readable), value_(value) {}
  bool readPort(std::uint16_t port, std::uint8_t* value) override {
    asked_ = port;
    if (readable_) *value = value_;
    return readable_;
  }
  int asked_ = -1;

 private:
  bool readable_;
  std::uint8_t value_;
};

struct PortCase {
  std::uint16_t port;
  std::uint8_t value;
  const char* line;
};

const PortCase kPortCases[] = {
    {0x61, 0xA5, "Port(61) = a5 = 10100101\n"},     {0x3F8, 0x00, "Port(3f8) = 00 = 00000000\n"},
    {0x00, 0xFF, "Port(00) = ff = 11111111\n"},     {0x05, 0x80, "Port(05) = 80 = 10000000\n"},
    {0xFFFF, 0x01, "Port(ffff) = 01 = 00000001\n"},
};

TEST(ConsolePortDump, LineShowsPortValueAndBits) {
  for (const PortCase& c : kPortCases) {
    EXPECT_EQ(portDumpLine(c.port, c.value), c.line);
  }
}

TEST(ConsolePortDump, PrintsTheLineOfThePortRead) {
  for (const PortCase& c : kPortCases) {
    FakePort fake(true, c.value);
    testing::ScopedPlatform installed(&fake);
    const Output got = capture([&] { dumpPort(c.port); });
    EXPECT_EQ(fake.asked_, c.port);
    EXPECT_EQ(got.out, c.line);
    EXPECT_EQ(got.err, "");
  }
}

TEST(ConsolePortDump, PortThatCannotBeReadIsReportedOnStandardError) {
  FakePort fake(false, 0x00);
  testing::ScopedPlatform installed(&fake);
  const Output got = capture([] { dumpPort(0x3F8); });
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "Port(3f8) cannot be read\n");
  EXPECT_EQ(portFailureLine(0x61), "Port(61) cannot be read\n");
}

TEST(ConsolePortDump, NoPortAccessOnThisMachine) {
#ifndef _WIN32
  const int fd = ::open("/dev/port", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "this machine lets the test read ports";
  }
#endif
  std::uint8_t value = 0x5A;
  EXPECT_FALSE(nativePlatform().readPort(0x80, &value));
  const Output got = capture([] { dumpPort(0x80); });
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "Port(80) cannot be read\n");
}

}  // namespace
}  // namespace kx
