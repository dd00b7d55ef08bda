/*
 * Reads the control file's text into a PatchControl in one pass and, when asked, says where and
 * why it is invalid. Parser repeats one round: skip separators, match a keyword, let apply read
 * its value. Counts size the tables, entry numbers move a cursor that rises by at most one, and
 * fields go to the entry under that cursor, so a count must come before the fields it covers. The
 * first fault ends the pass; whatever was read before it stays in the PatchControl. Checks on the
 * whole text run last.
 */
#include "control_file_parser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "ascii.h"
#include "checksum_line.h"
#include "relative_path.h"

namespace tl2::patcher {
namespace {

// A file under 16 KiB cannot describe more entries than this.
constexpr std::int32_t maxEntryCount = 16384;

enum class Keyword {
    comment,
    language,
    version,
    title,
    registryCount,
    fileCount,
    registry,
    name,
    value,
    path,
    file,
    source,
    destination,
    patch,
};

struct KeywordSpelling {
    std::string_view text;
    Keyword keyword;
};

// Tried in this order; the first that matches is taken.
constexpr KeywordSpelling keywordSpellings[] = {
    {"//", Keyword::comment},
    {"LANGUAGE:", Keyword::language},
    {"VERSION:", Keyword::version},
    {"TITLE:", Keyword::title},
    {"REGISTRYCOUNT:", Keyword::registryCount},
    {"FILECOUNT:", Keyword::fileCount},
    {"REGISTRY:", Keyword::registry},
    {"NAME:", Keyword::name},
    {"VALUE:", Keyword::value},
    {"PATH:", Keyword::path},
    {"FILE:", Keyword::file},
    {"SOURCE:", Keyword::source},
    {"DEST:", Keyword::destination},
    {"PATCH:", Keyword::patch},
};

// NUL is neither a separator nor a token byte; Parser cuts the text at the first NUL, so none is
// met. Line ends are separators just like blanks.
bool isSeparator(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x01 && byte <= 0x20) || byte >= 0x80;
}

bool isTokenByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7F;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view spellingOf(Keyword keyword) {
    for (const auto& spelling : keywordSpellings) {
        if (spelling.keyword == keyword) return spelling.text;
    }
    return {};
}

// Keeps a view of the text and refers to the caller's objects, so all of them must outlive it. One
// object serves one parse: its position and indexes are not reset.
class Parser {
public:
    Parser(std::string_view text, PatchControl& control, ControlFileFault* fault)
        : text_(text.substr(0, text.find('\0'))), control_(control), fault_(fault) {}

    bool parse() {
        while (true) {
            skipSeparators();
            if (atEnd()) return isCompleteAtEnd();
            // Taken and cleared in each round, so the hint reaches only the word directly after
            // the missing number. In "PATH: NAME: x" the number is 0, NAME: is read as a keyword
            // and the hint is dropped.
            const std::optional<Keyword> lacksNumber = std::exchange(numberMissingAfter_, {});
            keywordStart_ = position_;
            const std::optional<Keyword> keyword = readKeyword();
            if (!keyword) return fail(position_, unknownWordReason(lacksNumber));
            if (!apply(*keyword)) return false;
        }
    }

private:
    bool atEnd() const { return position_ == text_.size(); }

    void skipSeparators() {
        while (!atEnd() && isSeparator(text_[position_])) ++position_;
    }

    std::optional<Keyword> readKeyword() {
        const std::string_view rest = text_.substr(position_);
        for (const auto& spelling : keywordSpellings) {
            // No separator is needed after a keyword: "file:3" is FILE: with 3. Near the end of
            // the text the compared piece is shorter than the spelling, and the differing lengths
            // rule out a match.
            if (equalsIgnoringCase(rest.substr(0, spelling.text.size()), spelling.text)) {
                position_ += spelling.text.size();
                return spelling.keyword;
            }
        }
        return std::nullopt;
    }

    std::string_view readToken() {
        const std::size_t start = position_;
        while (!atEnd() && isTokenByte(text_[position_])) ++position_;
        return text_.substr(start, position_ - start);
    }

    // The rest of the line, separators and a carriage return included.
    std::string_view readLine() {
        const std::size_t start = position_;
        while (!atEnd() && text_[position_] != '\n') ++position_;
        return text_.substr(start, position_ - start);
    }

    // Without digits the number is 0 and nothing is passed over.
    std::int32_t readNumber() {
        // A separate index does the scanning, so a sign without digits is not consumed: after
        // "PATH: -x" the next round meets "-x" and fails.
        std::size_t end = position_;
        const bool negative = end < text_.size() && text_[end] == '-';
        if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
        if (end == text_.size() || !isDigit(text_[end])) {
            numberMissingAfter_ = lastKeywordRead_;
            return 0;
        }
        // Accumulate as a magnitude and stop growing once past every int32 value.
        constexpr std::int64_t clampAt = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        std::int64_t magnitude = 0;
        for (; end < text_.size() && isDigit(text_[end]); ++end) {
            // The last growth starts from at most 2147483648, so the 64-bit magnitude cannot
            // overflow. Later digits are still passed over: 99999999999 stops growing at
            // 9999999999, is clamped to 2147483647 and leaves no digit behind to be taken for a
            // keyword.
            if (magnitude <= clampAt) magnitude = magnitude * 10 + (text_[end] - '0');
        }
        position_ = end;
        const std::int64_t value = negative ? -magnitude : magnitude;
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
    }

    // A token cut to limit bytes; the whole token is passed over.
    void readCutToken(std::string& field, std::size_t limit) {
        field = readToken().substr(0, limit);
    }

    // A name, value or path: a token that does not fit its field makes the file invalid.
    bool readWholeToken(Keyword keyword, std::string& field) {
        const std::string_view token = readToken();
        if (token.size() > maxPathLength) {
            return failAtKeyword(keyword, "is " + std::to_string(token.size()) +
                                              " bytes long; at most " +
                                              std::to_string(maxPathLength) + " fit");
        }
        field = token;
        return true;
    }

    bool readPathToken(Keyword keyword, std::string& field) {
        // The token is stored before its path is examined, so a refused path stays in the entry. A
        // parent part gets its own wording because the folder it would leave depends on the
        // keyword.
        if (!readWholeToken(keyword, field)) return false;
        const PathFault fault = findPathFault(field);
        if (fault == PathFault::parentPart) {
            return failAtKeyword(keyword, keyword == Keyword::source
                                              ? "climbs out of the patch folder"
                                              : "climbs out of the installation folder");
        }
        return fault == PathFault::none || failAtKeyword(keyword, describePathFault(fault, field));
    }

    template <typename Entry>
    bool readCount(Keyword keyword, std::vector<Entry>& table) {
        const std::size_t earlier = table.size();
        const std::int32_t count = readNumber();
        const std::string given = std::string(spellingOf(keyword)) + " " + std::to_string(count);
        // A table with entries may already hold fields, which assign would wipe. An empty one
        // loses nothing, so FILECOUNT: 0 and then FILECOUNT: 3 is accepted.
        if (earlier != 0) {
            return fail(keywordStart_, given + " after " + std::string(spellingOf(keyword)) + " " +
                                           std::to_string(earlier) +
                                           ": a count may only be given again after a count of 0");
        }
        // Tested before anything is allocated, so a count of 2000000000 is refused without asking
        // for the memory.
        if (count < 0 || count > maxEntryCount) {
            return fail(keywordStart_, given + ": a count must lie between 0 and " +
                                           std::to_string(maxEntryCount));
        }
        try {
            table.assign(static_cast<std::size_t>(count), Entry{});
        } catch (const std::bad_alloc&) {
            return fail(keywordStart_, given + ": not enough memory for the entries");
        }
        return true;
    }

    // An entry number may repeat the current one or go on to the next.
    bool readEntryNumber(Keyword keyword, std::int64_t& current) {
        const std::int32_t number = readNumber();
        // current starts at 0, so the first number may be 0 or 1; from 1, the numbers 1 and 2 pass
        // while 0 and 3 fail. No negative number gets through, and the 64-bit current keeps
        // current + 1 from overflowing at 2147483647. The count is not consulted here;
        // countedEntry and isCompleteAtEnd do that.
        if (number < current || number > current + 1) {
            const std::string spelling(spellingOf(keyword));
            return fail(keywordStart_, spelling + " " + std::to_string(number) + " after " +
                                           spelling + " " + std::to_string(current) +
                                           ": entry numbers may only repeat or go up by one");
        }
        current = number;
        return true;
    }

    // The entry's field, or null after reporting that the entry is not counted.
    template <typename Entry>
    Entry* countedEntry(Keyword keyword, std::vector<Entry>& table, std::int64_t index,
                        Keyword entryKeyword, Keyword countKeyword) {
        // index is not negative, as readEntryNumber ensures. The returned pointer stays valid
        // while the field is read, since readCount does not assign a table that has entries.
        if (index < static_cast<std::int64_t>(table.size())) {
            return &table[static_cast<std::size_t>(index)];
        }
        failAtKeyword(keyword, "for " + std::string(spellingOf(entryKeyword)) + " " +
                                   std::to_string(index) + ", but " +
                                   std::string(spellingOf(countKeyword)) + " " +
                                   (table.empty() ? std::string("has not given any entries yet")
                                                  : "is " + std::to_string(table.size())));
        return nullptr;
    }

    bool apply(Keyword keyword) {
        lastKeywordRead_ = keyword;
        // Handled before separators are skipped: that skip crosses line ends, so an empty "//"
        // would take the next line as its text. keepChecksumComment must directly follow readLine,
        // because it takes the text from keywordStart_ to position_.
        if (keyword == Keyword::comment) {
            readLine();
            keepChecksumComment();
            return true;
        }
        // This crosses line ends too, so a value may stand on a later line. A keyword without its
        // text takes the next word instead: after "VERSION:" and a line end, "TITLE:" becomes the
        // version.
        skipSeparators();
        switch (keyword) {
            case Keyword::language:
                readCutToken(control_.patchLanguage, maxLanguageLength);
                return true;
            case Keyword::version:
                readCutToken(control_.patchVersion, maxVersionLength);
                return true;
            case Keyword::title:
                control_.title = readLine().substr(0, maxTitleLength);
                return true;
            case Keyword::registryCount:
                return readCount(keyword, control_.registryEntries);
            case Keyword::fileCount:
                if (!readCount(keyword, control_.files)) return false;
                // Stored only once the count is accepted; isCompleteAtEnd reports its fault there.
                fileCountStart_ = keywordStart_;
                return true;
            case Keyword::registry:
                return readEntryNumber(keyword, registryIndex_);
            case Keyword::file:
                return readEntryNumber(keyword, fileIndex_);
            case Keyword::name:
            case Keyword::value:
            case Keyword::path:
                return applyRegistryField(keyword);
            case Keyword::source:
            case Keyword::destination:
            case Keyword::patch:
                return applyFileField(keyword);
            case Keyword::comment:
                break;
        }
        return true;
    }

    // Checked later, by the installation check and check-control: the
    // parser itself takes every comment.
    void keepChecksumComment() {
        const std::string_view comment = text_.substr(keywordStart_, position_ - keywordStart_);
        if (isChecksumComment(comment)) {
            control_.checksumComments.push_back({lineOf(keywordStart_), std::string(comment)});
        }
    }

    // The entry is looked up before its value is read.
    bool applyRegistryField(Keyword keyword) {
        // The index starts at 0, so fields that come before any REGISTRY: go to entry 0. A
        // repeated field overwrites the earlier one.
        RegistryEntry* entry = countedEntry(keyword, control_.registryEntries, registryIndex_,
                                            Keyword::registry, Keyword::registryCount);
        if (!entry) return false;
        if (keyword == Keyword::path) {
            // A missing number reads as 0 and clears the flag; every other number sets it.
            entry->isPath = readNumber() != 0;
            return true;
        }
        return readWholeToken(keyword, keyword == Keyword::name ? entry->name : entry->value);
    }

    bool applyFileField(Keyword keyword) {
        FileEntry* entry =
            countedEntry(keyword, control_.files, fileIndex_, Keyword::file, Keyword::fileCount);
        if (!entry) return false;
        if (keyword == Keyword::patch) {
            entry->isPatch = readNumber() != 0;
            return true;
        }
        // try_emplace keeps the place of the first path when another follows. It runs after
        // countedEntry, so each key is an index inside the table.
        pathStarts_.try_emplace(fileIndex_, keywordStart_);
        return readPathToken(keyword,
                             keyword == Keyword::source ? entry->source : entry->destination);
    }

    bool isCompleteAtEnd() {
        // Numbers rise one at a time, so ending on the last index shows that none after 0 was left
        // out: with FILECOUNT: 3 the last FILE: must be 2. Registry entries have no such check.
        if (!control_.files.empty() && fileIndex_ != control_.fileCount() - 1) {
            return fail(fileCountStart_, "FILECOUNT: " + std::to_string(control_.fileCount()) +
                                             " but the last FILE: is " +
                                             std::to_string(fileIndex_));
        }
        // An entry never filled is passed over by the later steps; half an entry is a fault.
        for (std::size_t index = 0; index < control_.files.size(); ++index) {
            const FileEntry& entry = control_.files[index];
            if (entry.source.empty() != entry.destination.empty()) {
                // One of the two paths is set, so applyFileField has recorded a place for this
                // index and the lookup finds it.
                return fail(
                    pathStarts_[static_cast<std::int64_t>(index)],
                    "FILE: " + std::to_string(index) + " has a " +
                        (entry.source.empty() ? "DEST: but no SOURCE:" : "SOURCE: but no DEST:"));
            }
        }
        return true;
    }

    // Why the word at the current position is not read as a keyword; the byte
    // before it often tells how a value ended early.
    std::string unknownWordReason(std::optional<Keyword> lacksNumber) const {
        std::size_t end = position_;
        while (end < text_.size() && isTokenByte(text_[end]) && end - position_ < 40) ++end;
        std::string reason =
            "\"" + std::string(text_.substr(position_, end - position_)) + "\" is not a keyword";
        // The missing number is tried first: "FILE: x" reports that FILE: takes a number. Only
        // then does the byte before the word count, and a word at position 0 has none.
        if (lacksNumber) {
            return reason + " (" + std::string(spellingOf(*lacksNumber)) +
                   " before it takes a number)";
        }
        if (position_ == 0) return reason;
        const auto before = static_cast<unsigned char>(text_[position_ - 1]);
        if (before >= 0x80) {
            static constexpr char hex[] = "0123456789ABCDEF";
            return reason + "; the byte 0x" + hex[before >> 4] + hex[before & 0xF] +
                   " before it ends a value, which holds printable ASCII only";
        }
        // In "SOURCE: my file.bik" the token ends after "my", and "file.bik" then has a blank
        // before it and a word earlier on its line. An unknown word that is merely indented gets
        // the plain reason.
        if ((before == ' ' || before == '\t') && followsAWordOnItsLine()) {
            return reason + " (a value holds no blanks; a second word is read as a keyword)";
        }
        return reason;
    }

    bool followsAWordOnItsLine() const {
        for (std::size_t at = position_; at > 0 && text_[at - 1] != '\n'; --at) {
            if (isTokenByte(text_[at - 1])) return true;
        }
        return false;
    }

    bool failAtKeyword(Keyword keyword, const std::string& what) {
        return fail(keywordStart_, std::string(spellingOf(keyword)) + " " + what);
    }

    // Records the fault, when asked to, and says the file is invalid.
    bool fail(std::size_t at, const std::string& reason) {
        // The false is passed up to parse, which stops there, so the first fault is the one
        // reported.
        if (fault_ == nullptr) return false;
        const std::string_view before = text_.substr(0, at);
        const std::size_t lineStart = before.rfind('\n');
        fault_->line = lineOf(at);
        // Columns count bytes from 1. With a line end at offset 9, offset 10 is column 10 - 9 = 1;
        // on the first line, offset 0 is column 1.
        fault_->column = lineStart == std::string_view::npos ? at + 1 : at - lineStart;
        fault_->reason = reason;
        return false;
    }

    std::size_t lineOf(std::size_t at) const {
        const std::string_view before = text_.substr(0, at);
        return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    }

    std::string_view text_;
    std::size_t position_ = 0;
    PatchControl& control_;
    ControlFileFault* fault_;
    std::int64_t fileIndex_ = 0;
    std::int64_t registryIndex_ = 0;
    std::size_t keywordStart_ = 0;
    Keyword lastKeywordRead_ = Keyword::comment;
    // The keyword whose number had no digits, when the text there is read next.
    std::optional<Keyword> numberMissingAfter_;
    std::size_t fileCountStart_ = 0;
    // Where each file entry got its first path, for a fault found at the end.
    std::map<std::int64_t, std::size_t> pathStarts_;
};

}  // namespace

bool parseControlFile(std::string_view text, PatchControl& control, ControlFileFault* fault) {
    // Entries left from an earlier parse would make readCount refuse the first count, so control
    // starts out empty.
    control = PatchControl{};
    return Parser(text, control, fault).parse();
}

bool acceptControlFile(std::string_view text, PatchControl& control, ControlFileFault* fault) {
    if (!parseControlFile(text, control, fault)) return false;
    if (!control.patchVersion.empty()) return true;
    if (fault != nullptr) {
        const std::string_view read = text.substr(0, text.find('\0'));
        fault->line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
        fault->column = read.size() - (read.rfind('\n') + 1) + 1;
        fault->reason = "no VERSION:, which the patcher requires";
    }
    return false;
}

}  // namespace tl2::patcher
