// A cursor over the sorted in-memory index of one archive: it moves by whole
// records, hands out the fields of the record it stands on and opens that
// record's data. It reads the archive's index directly, under the archive's
// index lock (archives opened for editing only), which it takes once however
// deeply its own lock and record accesses nest. The lock belongs to the
// thread that took it: an iterator that holds it must be unlocked, or
// dropped, on that thread.
#pragma once

#include <tl2/archive.h>

#include <cstdint>

#include "base/reference_count.h"
#include "format/format.h"

namespace tl2 {

class ArchiveFile;

class IndexIteratorImpl final : public IndexIterator {
public:
    // On the first record; holds a reference on archive until destroyed.
    explicit IndexIteratorImpl(ArchiveFile& archive);

    IndexIteratorImpl(const IndexIteratorImpl&) = delete;
    IndexIteratorImpl& operator=(const IndexIteratorImpl&) = delete;

    // The IndexIterator interface. Behind the last record there is no
    // current record: the getters and open return false there, getName with
    // the line "Exception in getName.\n".
    void hold() override;
    void drop() override;
    bool move(std::int32_t delta) override;
    bool bof() override;
    bool eof() override;
    bool getName(char* name16) override;
    bool getType(std::uint32_t* type) override;
    bool getCompression(std::uint32_t* compression) override;
    bool getEncryption(char* encryption16) override;
    bool getSize(std::uint32_t* size) override;
    bool getTimestamp(std::uint64_t* timestamp) override;
    // The record's language key turned back into a LANGID; a fault writes
    // the line of getTimestamp, as it always has.
    bool getLanguage(std::uint32_t* language) override;
    bool open(EntryReader** reader) override;
    bool lock() override;
    // Undoes one lock; at depth 0 it does nothing.
    bool unlock() override;

private:
    ~IndexIteratorImpl();

    void enterLock();
    void leaveLock();

    enum class MissingRecord { silent, reported };

    // Runs use(record) on the current record with the index lock held and
    // returns its result; false when there is none, with the operation's
    // line if missing says so.
    template <class Use>
    bool withRecord(const char* operation, MissingRecord missing, Use&& use);

    ArchiveFile& archive_;
    ReferenceCount references_;
    std::int32_t position_ = 0;
    std::int32_t lockDepth_ = 0;
};

}  // namespace tl2
