// A run the patcher must refuse, as one row of a parameterised test: how the
// fixture Setup prepares it, and the dialog that refuses it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tl2::patcher::e2e {

template <class Setup>
struct RefusalCase {
    const char* name;
    std::function<void(Setup&)> arrange;
    std::string caption;
    // What the dialog shows: its placeholders' texts (paths relative to the
    // fixture's root), and its static texts where the row names them.
    std::function<std::map<int, std::string>(const Setup&)> filled;
    std::vector<std::string> statics = {};
};

// GoogleTest names a failing case by its name, not its bytes.
template <class Setup>
void PrintTo(const RefusalCase<Setup>& refusal, std::ostream* out) {
    *out << refusal.name;
}

template <class Setup>
std::string nameOf(const testing::TestParamInfo<RefusalCase<Setup>>& param) {
    return param.param.name;
}

}  // namespace tl2::patcher::e2e
