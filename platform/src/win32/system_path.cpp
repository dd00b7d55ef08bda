#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "system_path.h"

#include <new>
#include <string_view>

namespace tl2::platform {
namespace {

// CreateDirectory keeps room for an 8.3 name below MAX_PATH; one limit
// serves every call.
constexpr DWORD ordinaryFormLimit = MAX_PATH - 12;

// True when the absolute form of path, terminator included, stays within the
// limit; also when the system cannot make one, so that the call itself
// answers as it always has.
bool fitsOrdinaryForm(const wchar_t* path) {
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    return needed == 0 || needed <= ordinaryFormLimit;
}

std::wstring wideFrom(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length == 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length) != length) return {};
    wide.pop_back();  // the terminator the conversion wrote
    return wide;
}

// Resolves "." and "..", turns "/" into "\" and joins a relative path to the
// current directory: the processing that the \\?\ form turns off.
std::wstring absoluteForm(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    return full;
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Empty when the path cannot be converted.
std::wstring extendedForm(const char* path) {
    const std::wstring wide = wideFrom(path);
    // A device or \\?\ path is taken as it is already.
    if (wide.empty() || startsWith(wide, LR"(\\?\)") || startsWith(wide, LR"(\\.\)")) return wide;
    const std::wstring full = absoluteForm(wide);
    if (full.empty()) return wide;
    if (startsWith(full, LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

}  // namespace

SystemPath::SystemPath(const char* path) noexcept {
    if (path == nullptr) return;
    // A conversion that does not fit MAX_PATH fails, and the path is long.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, ordinary_, MAX_PATH) != 0 &&
        fitsOrdinaryForm(ordinary_)) {
        text_ = ordinary_;
        return;
    }
    try {
        extended_ = extendedForm(path);
        if (!extended_.empty()) text_ = extended_.c_str();
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace tl2::platform
