// The fields of the header and of an index record as they lie in the file:
// each field's name, its offset and its width, in one table per structure.
// The codec (format.cpp) encodes and decodes through these tables alone, so
// that a field cannot be written at one offset and read at another, and the
// tables are checked at compile time to cover their 64 bytes without a gap
// or an overlap.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "format/format.h"

namespace tl2 {

template <class Structure, class Value>
struct Field {
    const char* name;
    std::size_t offset;
    Value Structure::*member;

    static constexpr std::size_t width = sizeof(Value);
};

// Spelled out for compilers that deduce no aggregate's arguments.
template <class Structure, class Value>
Field(const char*, std::size_t, Value Structure::*) -> Field<Structure, Value>;

inline constexpr std::tuple headerFields{
    Field{"magic", 0, &ArchiveHeader::magic},
    Field{"revision", 16, &ArchiveHeader::revision},
    Field{"flags", 20, &ArchiveHeader::flags},
    Field{"indexOffset", 24, &ArchiveHeader::indexOffset},
    Field{"applicationID", 32, &ArchiveHeader::applicationID},
    Field{"baseRevision", 48, &ArchiveHeader::baseRevision},
    Field{"reserved", 52, &ArchiveHeader::reserved},
    Field{"creationTime", 56, &ArchiveHeader::creationTime},
};

inline constexpr std::tuple recordFields{
    Field{"name", 0, &IndexRecord::name},
    Field{"type", 16, &IndexRecord::type},
    Field{"size", 20, &IndexRecord::size},
    Field{"dataOffset", 24, &IndexRecord::dataOffset},
    Field{"encryption", 32, &IndexRecord::encryption},
    Field{"timestamp", 48, &IndexRecord::timestamp},
    Field{"compression", 56, &IndexRecord::compression},
    Field{"languageKey", 60, &IndexRecord::languageKey},
};

// True when the fields, in table order, lie back to back from offset 0 and
// end at size.
template <class Fields>
constexpr bool fieldsTile(const Fields& fields, std::size_t size) {
    return std::apply(
        [size](const auto&... field) {
            std::size_t end = 0;
            const bool adjacent = ((field.offset == end && (end += field.width, true)) && ...);
            return adjacent && end == size;
        },
        fields);
}

// The offset of the field of that name; a name not in the table fails to
// compile where a constant is needed.
template <class Fields>
constexpr std::size_t offsetNamed(const Fields& fields, std::string_view name) {
    return std::apply(
        [name](const auto&... field) {
            std::size_t offset = 0;
            const bool found = ((field.name == name && (offset = field.offset, true)) || ...);
            if (!found) throw "no such field";
            return offset;
        },
        fields);
}

static_assert(fieldsTile(headerFields, headerSize));
static_assert(fieldsTile(recordFields, recordSize));

}  // namespace tl2
