#include "front/console.h"

#include <cstring>

namespace kx {

void put(std::FILE* stream, const char* text) { std::fwrite(text, 1, std::strlen(text), stream); }

}  // namespace kx
