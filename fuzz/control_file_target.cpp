// The control-file parser on any bytes: it never crashes, and what it accepts
// keeps the limits its callers rely on.
#include <algorithm>
#include <string_view>

#include "control_file_parser.h"
#include "fuzz_target.h"

namespace tl2::fuzz {
namespace {

constexpr std::size_t maxInput = 16 * 1024;  // a control file is a few hundred bytes

bool isToken(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= 0x21 && c <= 0x7F; });
}

bool samePaths(const patcher::FileEntry& a, const patcher::FileEntry& b) {
    return a.source == b.source && a.destination == b.destination && a.isPatch == b.isPatch;
}

void checkAccepted(const patcher::PatchControl& control) {
    using namespace patcher;
    fuzzCheck(control.patchLanguage.size() <= maxLanguageLength, "the language fits its field");
    fuzzCheck(control.patchVersion.size() <= maxVersionLength, "the version fits its field");
    fuzzCheck(control.title.size() <= maxTitleLength, "the title fits its field");
    fuzzCheck(control.fileCount() <= 16384 && control.registryCount() <= 16384,
              "the counts stay within 16384");
    for (const FileEntry& file : control.files) {
        fuzzCheck(file.source.empty() == file.destination.empty(),
                  "a file entry has both paths or neither");
        fuzzCheck(file.source.size() <= maxPathLength && file.destination.size() <= maxPathLength,
                  "paths fit their fields");
        fuzzCheck(isToken(file.source) && isToken(file.destination), "paths are tokens");
    }
    for (const RegistryEntry& entry : control.registryEntries) {
        fuzzCheck(entry.name.size() <= maxPathLength && entry.value.size() <= maxPathLength,
                  "registry names and values fit their fields");
    }
}

}  // namespace

void runControlFile(Input input) {
    if (input.size() > maxInput) return;
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    patcher::PatchControl control;
    const bool valid = patcher::parseControlFile(text, control);
    if (valid) checkAccepted(control);

    // The parser empties what it is given: a second parse into a filled
    // control comes to the same result.
    patcher::PatchControl again = control;
    again.title = "left over";
    again.files.resize(3);
    fuzzCheck(patcher::parseControlFile(text, again) == valid, "a second parse agrees");
    fuzzCheck(
        again.patchVersion == control.patchVersion && again.title == control.title &&
            again.files.size() == control.files.size() &&
            std::equal(again.files.begin(), again.files.end(), control.files.begin(), samePaths),
        "a second parse fills the same fields");
}

}  // namespace tl2::fuzz
