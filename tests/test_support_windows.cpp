// The test helpers that ask Windows: folders, processes, code page 932.
// Paths go through the narrow (ANSI code page) calls, as the program's do.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace kx::testing {

TempDir::TempDir(const std::string& base) {
  // Under `base`; else under the folder the runner may name (under wine:
  // Z:\\tmp, the machine's /tmp, rather than the prefix's drive C:); else
  // under the system's.
  std::string folder = base;
  const char* chosen = std::getenv("KX_TEST_TMPDIR");
  if (folder.empty() && chosen != nullptr && *chosen != '\0') folder = chosen;
  if (folder.empty()) {
    char temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof temp, temp);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPath failed");
    folder.assign(temp, n);
  }
  if (folder.back() != '\\') folder += '\\';
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "kx-%lu-%lu-%u", ::GetCurrentProcessId(), ::GetTickCount(),
                  attempt);
    const std::string candidate = folder + name;
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

bool exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void resizeFile(const std::string& path, std::uintmax_t size, std::error_code& error) {
  // The C++ library's resize_file stops short of 4 TiB here; the system call does not.
  error.clear();
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
    return;
  }
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
    error.assign(static_cast<int>(::GetLastError()), std::system_category());
  }
  ::CloseHandle(h);
}

int makeFolder(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) ? 0 : -1;
}

namespace {

// The code page of an encoding name as iconv knows it; 0 for any other.
UINT codePageOf(const char* name) {
  if (_stricmp(name, "CP932") == 0) return 932;
  if (_stricmp(name, "UTF-8") == 0) return CP_UTF8;
  return 0;
}

}  // namespace

std::optional<std::string> convertText(const std::string& text, const char* to, const char* from) {
  const UINT source = codePageOf(from);
  const UINT target = codePageOf(to);
  if (source == 0 || target == 0) return std::nullopt;
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int wide =
      ::MultiByteToWideChar(source, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring unicode(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(source, MB_ERR_INVALID_CHARS, text.data(), size, unicode.data(), wide);
  // Only code page 932 can lose a character; UTF-8 takes every one.
  BOOL lossy = FALSE;
  BOOL* lossyFlag = target == CP_UTF8 ? nullptr : &lossy;
  const DWORD flags = target == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int bytes =
      ::WideCharToMultiByte(target, flags, unicode.data(), wide, nullptr, 0, nullptr, lossyFlag);
  if (bytes <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(target, flags, unicode.data(), wide, out.data(), bytes, nullptr, lossyFlag);
  if (lossy) return std::nullopt;
  return out;
}

namespace {

// One argument as the C runtime splits the command line again: quoted, with
// the backslashes before a quote (and before the closing one) doubled.
void appendArgument(std::string& line, const std::string& arg) {
  if (!line.empty()) line += ' ';
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// The environment block of the child: the test's own, with `changes` applied.
// Names compare without regard to case, as Windows has them.
std::string environmentBlock(const std::map<std::string, std::string>& changes,
                             const std::vector<std::string>& removed) {
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
      return _stricmp(a.c_str(), b.c_str()) < 0;
    }
  };
  std::map<std::string, std::string, NoCase> entries;
  char* block = ::GetEnvironmentStringsA();
  for (const char* e = block; e != nullptr && *e != '\0'; e += std::strlen(e) + 1) {
    const std::string entry(e);
    // Entries such as "=C:=C:\\x" keep the drives' folders; their name starts with '='.
    const auto eq = entry.find('=', 1);
    if (eq != std::string::npos) entries[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (block != nullptr) ::FreeEnvironmentStringsA(block);
  // A console setting of the tester's own would change what the program writes.
  entries.erase("MBZAP_CONSOLE");
  for (const auto& [k, v] : changes) entries[k] = v;
  for (const auto& k : removed) entries.erase(k);
  std::string out;
  for (const auto& [k, v] : entries) {
    out += k + "=" + v;
    out += '\0';
  }
  out += '\0';
  return out;
}

class Handle {
 public:
  Handle() = default;
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE* put() { return &h_; }
  HANDLE get() const { return h_; }
  void close() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose `childEnd` (0 read, 1 write) is inherited and whose other end is not.
void makePipe(Handle& read, Handle& write, int childEnd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(read.put(), write.put(), &inherit, 0)) throw std::runtime_error("pipe failed");
  ::SetHandleInformation(childEnd == 0 ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE from, std::string* sink) {
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) sink->append(buf, n);
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  makePipe(inRead, inWrite, 0);
  makePipe(outRead, outWrite, 1);
  makePipe(errRead, errWrite, 1);

  std::string line;
  appendArgument(line, options.argv0.value_or(program));
  for (const auto& a : args) appendArgument(line, a);
  std::string environment = environmentBlock(options.env, options.unsetEnv);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  Handle inputFile;
  if (!options.inputFile.empty()) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    *inputFile.put() = ::CreateFileA(options.inputFile.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (inputFile.get() == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("cannot open " + options.inputFile);
    }
  }
  startup.hStdInput = options.inputFile.empty() ? inRead.get() : inputFile.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  // A reader that left before the program began: closed before the start,
  // so even the program's first write finds no reader.
  if (options.outputReaderGone) outRead.close();
  PROCESS_INFORMATION child = {};
  // wine on a busy machine now and then fails a start with an internal
  // error, having started nothing: the start is tried again, a few times.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5; ++attempt) {
    started = ::CreateProcessA(
        program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, environment.data(),
        options.workDir.empty() ? nullptr : options.workDir.c_str(), &startup, &child);
    if (started || ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    ::Sleep(100);
  }
  const DWORD startError = started ? 0 : ::GetLastError();
  inRead.close();
  outWrite.close();
  errWrite.close();
  inputFile.close();
  if (!started) {
    throw std::runtime_error("cannot start " + program + ": error " +
                             std::to_string(startError));
  }
  ::CloseHandle(child.hThread);

  // Both outputs are drained while the input is fed, so no pipe fills up.
  RunResult result;
  std::thread outReader;
  if (!options.outputReaderGone) outReader = std::thread(drain, outRead.get(), &result.out);
  std::thread errReader(drain, errRead.get(), &result.err);
  if (options.input && options.inputFile.empty()) {
    const std::string& input = *options.input;
    std::size_t written = 0;
    while (written < input.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 65536));
      if (!::WriteFile(inWrite.get(), input.data() + written, chunk, &n, nullptr)) break;
      written += n;
    }
  }
  inWrite.close();
  if (::WaitForSingleObject(child.hProcess, options.patient ? INFINITE : 60000) != WAIT_OBJECT_0) {
    // Hung: end it, so that the test fails instead of waiting for ever.
    ::TerminateProcess(child.hProcess, 0xDEAD);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    result.signal = -1;
  }
  if (outReader.joinable()) outReader.join();
  errReader.join();
  DWORD code = 0;
  if (::GetExitCodeProcess(child.hProcess, &code) && result.signal == 0) {
    result.status = static_cast<int>(code);
  }
  ::CloseHandle(child.hProcess);
  return result;
}

std::string testProgram() {
  char self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, self, sizeof self);
  if (n == 0 || n >= sizeof self) throw std::runtime_error("GetModuleFileName failed");
  return std::string(self, n);
}

namespace {

// A program beside the test program in the build folder.
std::string besideTests(const char* name) {
  std::string path = testProgram();
  path.resize(path.find_last_of("\\/") + 1);
  return path + name;
}

}  // namespace

std::string builtProgram() { return besideTests(kProgramName); }

std::string builtLister() { return besideTests(kListerName); }

std::string builtSampleMaker() { return besideTests("make_sample_host.exe"); }

std::string systemFolder() {
  char folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(folder, sizeof folder);
  if (n == 0 || n >= sizeof folder) throw std::runtime_error("GetSystemDirectory failed");
  return std::string(folder, n);
}

std::filesystem::path fsPath(const std::string& path) {
  const int n =
      ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  }
  return std::filesystem::path(wide);
}

std::string installProgram(const std::string& dir, const std::string& name,
                           const std::string& source) {
  const std::string target = dir + kSeparator + name;
  if (!::CopyFileA(source.c_str(), target.c_str(), FALSE)) {
    throw std::runtime_error("cannot copy the program to " + target);
  }
  return target;
}

}  // namespace kx::testing
