/*
 * Maps names to routines and passes a request from a test program to a second run of itself.
 * runChildMode puts the flag and the name before the arguments, and runRequestedChildMode takes
 * them apart again in the child. Both runs fill the same table during static initialization,
 * before main looks at it.
 */
#include <map>
#include <string_view>

#include "tl2/test_support.h"

namespace tl2::test {
namespace {

constexpr std::string_view childFlag = "--tl2-child";
constexpr int unknownChildMode = 125;

// A local static is built on first use, so registrations from other source files' initializers
// find it ready whatever their order.
std::map<std::string, ChildRoutine>& routines() {
    static std::map<std::string, ChildRoutine> registered;
    return registered;
}

}  // namespace

// Defined per platform: runs this program with args, returns its exit code.
int runSelf(const std::vector<std::string>& args);

bool registerChildMode(const std::string& name, ChildRoutine routine) {
    // The first routine under a name stays; a duplicate is ignored and gives false.
    return routines().emplace(name, routine).second;
}

int runChildMode(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all{std::string(childFlag), name};
    all.insert(all.end(), args.begin(), args.end());
    return runSelf(all);
}

bool runRequestedChildMode(int argc, char** argv, int* exitCode) {
    if (argc < 3 || argv[1] != childFlag) return false;
    const auto routine = routines().find(argv[2]);
    *exitCode = routine == routines().end()
                    ? unknownChildMode
                    : routine->second(std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

}  // namespace tl2::test
