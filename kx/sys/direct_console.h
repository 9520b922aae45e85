// Direct console: a key test and a key read that go past the buffered
// streams, raw output of bytes and of texts with CR LF line ends, and a
// diagnostic dump of a hardware I/O port.
#pragma once

#include <cstdint>
#include <string>

#include "kx/requirements.h"

namespace kx {

// 1 when standard input has a byte ready, else 0; never waits. For a terminal
// that is a key typed and not yet read (also before its line is ended), for a
// file that its end is not reached.
std::int16_t inputReady();

// Waits for one byte from standard input and gives it (0 to 255). On a
// terminal the byte is not echoed, Ctrl-C and the other signal keys come as
// plain bytes, Enter comes as CR (0x0D), and a key that sends a sequence (a
// function key, a cursor key) gives its bytes one call at a time. -1 when no
// byte can be read (end of input).
std::int16_t readKeyNoEcho();

// Writes the low byte of `c` to standard output at once, past the stream's
// buffer (text buffered before it goes out first). 0xFF is never sent.
void putConsoleChar(std::int16_t c);

// Writes `text` with putConsoleChar, a line feed as CR LF.
void putConsoleText(const char* text);

// The line dumpPort prints for `port` that reads `value`:
// "Port(3f8) = a5 = 10100101\n".
std::string portDumpLine(std::uint16_t port, std::uint8_t value);
// The line dumpPort prints on standard error when `port` cannot be read:
// "Port(3f8) cannot be read\n".
std::string portFailureLine(std::uint16_t port);

// Reads one byte from the I/O port `port` and prints portDumpLine to standard
// output. A port that cannot be read (no port access on this machine or for
// this user) gives portFailureLine on standard error and nothing on standard
// output, so that no value is made up.
void dumpPort(std::uint16_t port);

}  // namespace kx
