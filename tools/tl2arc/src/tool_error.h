// The two ways a command fails: a ToolError ends it with exit code 1 and one
// line that names the file and the cause; a UsageError (a malformed value
// that the command line parser let through) with exit code 2.
#pragma once

#include <stdexcept>
#include <string>

namespace tl2arc {

class ToolError : public std::runtime_error {
public:
    ToolError(const std::string& file, const std::string& cause)
        : std::runtime_error(file + ": " + cause), cause_(cause) {}

    // What failed, without the file.
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tl2arc
