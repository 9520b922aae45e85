#include "kx/sys/direct_console.h"

#include <cstdio>

#include "kx/sys/platform.h"

namespace kx {

std::int16_t inputReady() { return platform().inputReady() != 0 ? 1 : 0; }

std::int16_t readKeyNoEcho() {
  const int key = platform().readKeyNoEcho();
  return key >= 0 && key <= 0xFF ? static_cast<std::int16_t>(key) : -1;
}

void putConsoleChar(std::int16_t c) {
  const auto byte = static_cast<unsigned char>(c & 0xFF);
  // 0xFF asks the DOS direct console for input instead of writing; it is never sent.
  if (byte == 0xFF) return;
  // Text still held in the stream goes out first, so that output keeps its order.
  std::fflush(stdout);
  platform().putConsoleByte(byte);
}

void putConsoleText(const char* text) {
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') putConsoleChar('\r');
    putConsoleChar(static_cast<unsigned char>(*p));
  }
}

std::string portDumpLine(std::uint16_t port, std::uint8_t value) {
  char bits[9];
  for (int i = 0; i < 8; ++i) bits[i] = (value & (0x80 >> i)) != 0 ? '1' : '0';
  bits[8] = '\0';
  char line[40];
  std::snprintf(line, sizeof line, "Port(%02x) = %02x = %s\n", static_cast<unsigned>(port),
                static_cast<unsigned>(value), bits);
  return line;
}

std::string portFailureLine(std::uint16_t port) {
  char line[40];
  std::snprintf(line, sizeof line, "Port(%02x) cannot be read\n", static_cast<unsigned>(port));
  return line;
}

void dumpPort(std::uint16_t port) {
  std::uint8_t value = 0;
  if (!platform().readPort(port, &value)) {
    std::fputs(portFailureLine(port).c_str(), stderr);
    return;
  }
  std::fputs(portDumpLine(port, value).c_str(), stdout);
}

}  // namespace kx
