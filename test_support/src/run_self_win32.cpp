#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "tl2/test_support.h"

namespace tl2::test {
namespace {

// Appends arg, quoted so that the C runtime's parser of the child gives it
// back as it is: backslashes double only before a quote or the closing quote.
// The line must not start with a blank, or the program's name becomes empty.
void appendQuoted(std::string& commandLine, const std::string& arg) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;
        commandLine.append(backslashes, '\\');
        backslashes = 0;
        commandLine += c;
    }
    commandLine.append(backslashes * 2, '\\');
    commandLine += '"';
}

}  // namespace

int runSelf(const std::vector<std::string>& args) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return -1;
    std::string commandLine;
    appendQuoted(commandLine, self);
    for (const auto& arg : args) appendQuoted(commandLine, arg);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD exitCode = 0;
    const bool exited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return exited ? static_cast<int>(exitCode) : -1;
}

}  // namespace tl2::test
