// Helpers for the project's test programs, on POSIX and Windows alike.
//
// TempDir        a fresh directory per test, removed with everything in it.
// child modes    the test program started again as a child process running
//                one registered routine, for conflicts between processes.
// DebugLineCapture  the debug lines written while it lives.
// fileIsClosed   whether any handle still holds a file open.
//
// Every test program made with tl2_add_gtest links this library's main,
// which runs a child mode when started as `program --tl2-child NAME ARG...`
// and the program's tests otherwise.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tl2::test {

// A directory of its own under the system's temporary folder, created on
// construction and removed with its contents on destruction. Use one as a
// member of a test fixture so that every test starts empty.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The path of name inside the directory, as the platform layer takes it.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// True when no handle holds the file at path open: an open without sharing
// succeeds only then, on both platforms (a successful delete proves nothing
// on POSIX, where an open file can be deleted).
bool fileIsClosed(const std::string& path);

// A routine the program runs in place of its tests when started as a child;
// what it returns is the child's exit code.
using ChildRoutine = int (*)(const std::vector<std::string>& args);

// Registers routine under name; use it as the initializer of a namespace
// scope variable: `const bool registered = registerChildMode("probe", probe);`.
bool registerChildMode(const std::string& name, ChildRoutine routine);

// Starts this test program as a child running the routine registered under
// name with args, waits for it and returns its exit code, or -1 when it could
// not be started or did not exit normally. An unknown name exits with 125.
int runChildMode(const std::string& name, const std::vector<std::string>& args);

// Runs the child routine that argv asks for; used by main. Returns false when
// argv does not ask for one.
bool runRequestedChildMode(int argc, char** argv, int* exitCode);

// Collects every line given to the platform layer's debugOutput while it
// lives (it is the debug sink then); restores the default output afterwards.
// Only one may live at a time.
class DebugLineCapture {
public:
    DebugLineCapture();
    ~DebugLineCapture();
    DebugLineCapture(const DebugLineCapture&) = delete;
    DebugLineCapture& operator=(const DebugLineCapture&) = delete;

    std::vector<std::string> lines() const;

private:
    static void collect(const char* line, void* context);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace tl2::test
