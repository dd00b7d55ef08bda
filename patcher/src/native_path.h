// Paths are joined with the separator of the system the patcher runs on, so
// that the steps that build paths also run in the native unit tests.
#pragma once

namespace tl2::patcher {

#ifdef _WIN32
inline constexpr char pathSeparator = '\\';
#else
inline constexpr char pathSeparator = '/';
#endif

}  // namespace tl2::patcher
