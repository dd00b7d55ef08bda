// Problems that a command finds one after another and reports all of before
// it fails: each is one line on the error stream, "tl2arc: FILE: CAUSE".
#pragma once

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cstddef>
#include <string>

#include "console.h"
#include "counted.h"

namespace tl2arc {

class ProblemList {
public:
    explicit ProblemList(const Console& console) : console_(console) {}

    void add(const std::string& file, const std::string& cause) {
        fmt::print(console_.err, "tl2arc: {}: {}\n", file, cause);
        ++count_;
    }

    std::size_t count() const { return count_; }

    std::string described() const { return counted(count_, "problem", "problems"); }

private:
    const Console& console_;
    std::size_t count_ = 0;
};

}  // namespace tl2arc
