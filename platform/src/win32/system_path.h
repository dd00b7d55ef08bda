// The paths the platform layer takes are in the ANSI code page, as the
// patcher's own calls have them; the system is asked through its wide calls
// so that a path longer than the ordinary form allows can still be reached.
#pragma once

#include <windows.h>

#include <string>

namespace tl2::platform {

// The wide form of a path for the system's wide calls: converted from the
// ANSI code page as it is while its absolute form stays below the ordinary
// form's limit, and that absolute form as a \\?\ path from there on. A path
// of the ordinary form is converted without allocating, so that a call on it
// works when memory has run out, as the ANSI call would.
class SystemPath {
public:
    explicit SystemPath(const char* path) noexcept;
    SystemPath(const SystemPath&) = delete;
    SystemPath& operator=(const SystemPath&) = delete;

    // Null for a null path, one that cannot be converted, or a long one when
    // memory has run out.
    const wchar_t* get() const { return text_; }

private:
    wchar_t ordinary_[MAX_PATH];
    std::wstring extended_;
    const wchar_t* text_ = nullptr;
};

}  // namespace tl2::platform
