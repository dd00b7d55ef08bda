/*
 * Crosses from a Windows program to the Unix side of Wine in two ways: starting a shell command
 * without waiting for it, and translating a path through a function that Wine adds to kernel32.
 */
#include "unix_command.h"

#include <windows.h>

namespace tl2::patcher::e2e {

bool startUnixCommand(const std::string& commandLine) {
    // The command sits inside double quotes, so commandLine must not contain any itself.
    std::string command = "/bin/sh -c \"" + commandLine + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    // Closing the handles does not end the process; it only drops this side's references.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string unixPathOf(const std::string& windowsPath) {
    // Wine's kernel32 exports the mapping; its result is freed from the
    // process heap.
    using UnixFileName = char*(__cdecl*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // A kernel32 without this export, as on real Windows, yields an empty path.
    if (toUnix == nullptr) return {};
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH) == 0) return {};
    char* unix = toUnix(wide);
    if (unix == nullptr) return {};
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

}  // namespace tl2::patcher::e2e
