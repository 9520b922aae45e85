// Every file helper, the configuration and the member store against the
// kinds of thing a path can name besides a plain file: a folder, a FIFO,
// devices, links that point nowhere or to a folder, a read-only file (also
// for root, who passes the permission check) and nothing at all. None may
// wait, none may change what is there, each gives its failure result.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kx/config/host_config.h"
#include "kx/member/member_file.h"
#include "kx/member/member_record.h"
#include "kx/sys/file_helpers.h"
#include "kx/time/time_stamp.h"
#include "test_support.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

enum class What { kFile, kFolder, kNothing, kOther };

struct Kind {
  const char* name;
  What what;  // how the path is taken: a readable file, a folder, nothing, or no file at all
  // Makes the thing at `path` inside `dir`; false when this machine cannot.
  std::function<bool(const std::string& dir, const std::string& path)> make;
};

const Bytes kContent(2048, 0x5A);

std::vector<Kind> kinds() {
  std::vector<Kind> all = {
      {"a folder", What::kFolder,
       [](const std::string&, const std::string& p) { return fs::create_directory(p); }},
      {"a read-only file", What::kFile,
       [](const std::string&, const std::string& p) {
         testing::writeFile(p, kContent);
         fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return true;
       }},
      {"nothing", What::kNothing, [](const std::string&, const std::string&) { return true; }},
  };
#ifndef _WIN32
  const auto device = [](const char* name) {
    return [name](const std::string&, const std::string& p) {
      if (!fs::is_character_file(name)) return false;
      fs::create_symlink(name, p);
      return true;
    };
  };
  const std::vector<Kind> posix = {
      {"a FIFO", What::kOther,
       [](const std::string&, const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
      {"a link to /dev/null", What::kOther, device("/dev/null")},
      {"a link to /dev/zero", What::kOther, device("/dev/zero")},
      {"a link to /dev/full", What::kOther, device("/dev/full")},
      {"a dangling link", What::kOther,
       [](const std::string& dir, const std::string& p) {
         fs::create_symlink(dir + "/far-end", p);
         return true;
       }},
      {"a link to a folder", What::kFolder,
       [](const std::string& dir, const std::string& p) {
         fs::create_directory(dir + "/target");
         fs::create_symlink(dir + "/target", p);
         return true;
       }},
  };
  all.insert(all.end(), posix.begin(), posix.end());
#endif
  return all;
}

// What is at `path`, to tell that nothing changed it.
std::string stateOf(const std::string& path) {
  std::error_code error;
  const fs::file_status link = fs::symlink_status(path, error);
  std::string state = std::to_string(static_cast<int>(link.type()));
  if (fs::is_symlink(link)) state += " -> " + fs::read_symlink(path, error).string();
  const fs::file_status target = fs::status(path, error);
  state += " " + std::to_string(static_cast<int>(target.type()));
  if (fs::is_regular_file(target)) {
    const auto bytes = testing::readFile(path);
    state += " " + std::to_string(bytes ? bytes->size() : 0);
    if (bytes && *bytes != kContent) state += " changed";
  }
  return state;
}

class FileKinds : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // An open that waits for a FIFO's peer ends the test instead of hanging it.
    ::alarm(30);
#endif
    // KX.BIN, so that the configuration finds it too.
    path_ = dir_.file("KX.BIN");
    if (!GetParam().make(dir_.path(), path_)) GTEST_SKIP() << "cannot make " << GetParam().name;
    before_ = stateOf(path_);
    testing::writeFile(dir_.file("plain"), kContent);
  }
  void TearDown() override {
#ifndef _WIN32
    ::alarm(0);
#endif
    // The far end of a dangling link stays nothing.
    EXPECT_FALSE(fs::exists(dir_.file("far-end")));
  }

  // The thing is as it was, or (for nothing) a plain file where that is allowed.
  void expectUnchanged(const char* operation) const {
    EXPECT_EQ(stateOf(path_), before_) << operation;
  }

  What what() const { return GetParam().what; }

  testing::TempDir dir_;
  std::string path_;
  std::string before_;
};

TEST_P(FileKinds, ExistenceTests) {
  EXPECT_EQ(fileExists(path_.c_str()), what() == What::kFile ? 1 : 0);
  EXPECT_EQ(dirExists(path_.c_str()), what() == What::kFolder ? 1 : 0);
  expectUnchanged("tests");
}

TEST_P(FileKinds, CopyFromIt) {
  const std::string dest = dir_.file("dest");
  testing::writeFile(dest, Bytes{1, 2, 3});
  const int result = copyFile(dest.c_str(), path_.c_str());
  if (what() == What::kFile) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(testing::readFile(dest), kContent);
  } else {
    // Refused before the destination is touched.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(testing::readFile(dest), (Bytes{1, 2, 3}));
  }
  expectUnchanged("copy from");
}

TEST_P(FileKinds, CopyOntoIt) {
  const int result = copyFile(path_.c_str(), dir_.file("plain").c_str());
  if (what() == What::kNothing) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(testing::readFile(path_), kContent);
    return;
  }
  EXPECT_EQ(result, -1);
  expectUnchanged("copy onto");
}

TEST_P(FileKinds, SetFileTime) {
  EXPECT_EQ(setFileTime(path_.c_str(), 803608867), -1);
  expectUnchanged("set file time");
}

TEST_P(FileKinds, MakeDirPath) {
  const int result = makeDirPath(path_.c_str());
  if (what() == What::kNothing) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::is_directory(path_));
    return;
  }
  EXPECT_EQ(result, what() == What::kFolder ? 0 : -1);
  expectUnchanged("make folder path");
}

TEST_P(FileKinds, ConfigurationLoadAndSave) {
  HostConfig config(dir_.file("mbzap"));
  EXPECT_EQ(config.load(), what() == What::kFile ? 0 : -1);
  expectUnchanged("load");
  const int saved = config.save();
  if (what() == What::kNothing) {
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(fs::file_size(path_), 2048u);
    return;
  }
  EXPECT_EQ(saved, -1);
  expectUnchanged("save");
}

TEST_P(FileKinds, MemberStore) {
  DefaultStore& store = DefaultStore::instance();
  store.bind(path_.c_str(), MemberIdNames::from("SYSOP", "GUEST", "AB"));
  {
    MemberRecord record;
    std::int32_t records = -1;
    const StoreResult counted = record.count(&records);
    EXPECT_EQ(records, 0);
    if (what() == What::kNothing) {
      // Created empty, as for a new host.
      EXPECT_EQ(counted.status(), StoreResult::kDone);
      EXPECT_EQ(fs::file_size(path_), 0u);
    } else {
      EXPECT_EQ(counted.status(), StoreResult::kFault);
      EXPECT_EQ(record.read(0, kNoRollover).code(), -1);
      record.recordNo = 0;
      EXPECT_EQ(record.write(kCommit).code(), -1);
      EXPECT_EQ(record.append(nullptr).code(), -1);
      EXPECT_EQ(record.removeLast().code(), -1);
      expectUnchanged("member store");
    }
  }
  store.unbind();
}

std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, FileKinds, ::testing::ValuesIn(kinds()), kindName);

}  // namespace
}  // namespace kx
