// What a program built on the library must be built with: C++20, and the
// C++ library the library itself was built with, libstdc++ in its normal
// mode. Another mode lays the standard containers out otherwise (the debug
// mode's std::vector is not the normal one), and a program would read the
// library's tables and objects wrongly without a word: so it is refused
// here, at its build, by every header of the library.
#pragma once

#include <cstddef>  // a header of the C++ library, which names itself

#if defined(__cplusplus) && __cplusplus < 202002L
#error "the kx library wants C++20 (-std=c++20)"
#endif
#if defined(_GLIBCXX_DEBUG)
#error "the kx library is built for libstdc++ in its normal mode: build without _GLIBCXX_DEBUG"
#endif
#if defined(_LIBCPP_VERSION)
#error "the kx library is built for libstdc++: build without -stdlib=libc++"
#endif
