#include "control_file_parser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "ascii.h"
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

class Parser {
public:
    Parser(std::string_view text, PatchControl& control)
        : text_(text.substr(0, text.find('\0'))), control_(control) {}

    bool parse() {
        while (true) {
            skipSeparators();
            if (atEnd()) return isCompleteAtEnd();
            const std::optional<Keyword> keyword = readKeyword();
            if (!keyword || !apply(*keyword)) return false;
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
        std::size_t end = position_;
        const bool negative = end < text_.size() && text_[end] == '-';
        if (end < text_.size() && (text_[end] == '-' || text_[end] == '+')) ++end;
        if (end == text_.size() || !isDigit(text_[end])) return 0;
        // Accumulate as a magnitude and stop growing once past every int32 value.
        constexpr std::int64_t clampAt = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        std::int64_t magnitude = 0;
        for (; end < text_.size() && isDigit(text_[end]); ++end) {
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
    bool readWholeToken(std::string& field) {
        const std::string_view token = readToken();
        if (token.size() > maxPathLength) return false;
        field = token;
        return true;
    }

    bool readPathToken(std::string& field) {
        return readWholeToken(field) && isSafeRelativePath(field);
    }

    template <typename Entry>
    bool readCount(std::vector<Entry>& table) {
        if (!table.empty()) return false;
        const std::int32_t count = readNumber();
        if (count < 0 || count > maxEntryCount) return false;
        try {
            table.assign(static_cast<std::size_t>(count), Entry{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // An entry number may repeat the current one or go on to the next.
    bool readEntryNumber(std::int64_t& current) {
        const std::int32_t number = readNumber();
        if (number < current || number > current + 1) return false;
        current = number;
        return true;
    }

    template <typename Entry>
    Entry* currentEntry(std::vector<Entry>& table, std::int64_t index) {
        return index < static_cast<std::int64_t>(table.size())
                   ? &table[static_cast<std::size_t>(index)]
                   : nullptr;
    }

    bool apply(Keyword keyword) {
        if (keyword == Keyword::comment) {
            readLine();
            return true;
        }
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
                return readCount(control_.registryEntries);
            case Keyword::fileCount:
                return readCount(control_.files);
            case Keyword::registry:
                return readEntryNumber(registryIndex_);
            case Keyword::file:
                return readEntryNumber(fileIndex_);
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

    // The entry is looked up before its value is read.
    bool applyRegistryField(Keyword keyword) {
        RegistryEntry* entry = currentEntry(control_.registryEntries, registryIndex_);
        if (!entry) return false;
        if (keyword == Keyword::path) {
            entry->isPath = readNumber() != 0;
            return true;
        }
        return readWholeToken(keyword == Keyword::name ? entry->name : entry->value);
    }

    bool applyFileField(Keyword keyword) {
        FileEntry* entry = currentEntry(control_.files, fileIndex_);
        if (!entry) return false;
        if (keyword == Keyword::patch) {
            entry->isPatch = readNumber() != 0;
            return true;
        }
        return readPathToken(keyword == Keyword::source ? entry->source : entry->destination);
    }

    bool isCompleteAtEnd() const {
        if (!control_.files.empty() && fileIndex_ != control_.fileCount() - 1) return false;
        // An entry never filled is passed over by the later steps; half an entry is a fault.
        for (const FileEntry& entry : control_.files) {
            if (entry.source.empty() != entry.destination.empty()) return false;
        }
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    PatchControl& control_;
    std::int64_t fileIndex_ = 0;
    std::int64_t registryIndex_ = 0;
};

}  // namespace

bool parseControlFile(std::string_view text, PatchControl& control) {
    control = PatchControl{};
    return Parser(text, control).parse();
}

}  // namespace tl2::patcher
