// The Unix side of the machine that Wine runs on, reached from a test program.
#pragma once

#include <string>

namespace tl2::patcher::e2e {

// Starts commandLine with /bin/sh -c; false when it could not be started.
// Wine starts Unix programs but hands back no process to wait for, so a
// caller waits for the command's effect.
bool startUnixCommand(const std::string& commandLine);

// The Unix path of a Windows path, as Wine maps it; empty when it has none.
std::string unixPathOf(const std::string& windowsPath);

}  // namespace tl2::patcher::e2e
