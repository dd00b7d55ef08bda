// An archive's header and index read from a file handed over, for every
// reader of them: the open, the merge's patch source, the tool's raw view
// and recovery. What is read is held to the structure rules
// (index_validation.h) as far as the caller asks: the open stops at the first
// problem, the tool's verify lists them all.
#pragma once

#include <tl2/platform/file.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "format/format.h"
#include "format/index_validation.h"

namespace tl2 {

// What the first 64 bytes and the file's size say.
struct ArchiveStart {
    std::uint64_t fileSize = 0;
    std::optional<HeaderBytes> headerBytes;  // none in a file shorter than 64 bytes
    ArchiveHeader header;                    // decoded from headerBytes, broken rules or not
    bool indexReadable = false;              // the header passed its rules
    std::uint64_t recordCount = 0;           // the index's, once indexReadable
};

enum class StartRead { read, sizeUnreadable, headerUnreadable };

// Reads the file's size and, when the file holds one, its header, tried again
// while another handle holds the header lock (retryHeaderRead), and holds the
// header to its rules, reporting to problems. Anything but read: a transfer
// failed, and start says only what arrived before it.
StartRead readArchiveStart(platform::File& file, ArchiveStart& start, StructureSink& problems);

// The 64 bytes at offset 0, read once.
bool readHeaderBytes(platform::File& file, HeaderBytes& bytes);

// Reads records.size() records from offset on into records; bytes holds them
// afterwards as they lie in the file.
bool readRecordsAt(platform::File& file, std::uint64_t offset, std::span<IndexRecord> records,
                   std::vector<unsigned char>& bytes);

// The index's records from position first on into records, at most
// recordsPerIndexPiece of them, held to the rule of runs inside the data
// region when problems is given. False when the read failed or problems wants
// no more.
bool readIndexPiece(platform::File& file, const ArchiveHeader& header, std::uint64_t first,
                    std::span<IndexRecord> records, std::vector<unsigned char>& bytes,
                    StructureSink* problems);

// The whole index of a start whose header passed, piece by piece. records
// takes its full size (capacity, at least the record count) only once the
// first piece arrived and passed, so that a size taken from a damaged header
// never allocates ahead of the file's real contents.
bool readIndex(platform::File& file, const ArchiveStart& start, std::size_t capacity,
               std::vector<IndexRecord>& records, StructureSink* problems);

}  // namespace tl2
