// Heap allocations failing in turn, the first, the second, ... of making an
// iterator or a writer and of writing and committing an entry, until a run
// needs none to fail: each failed call returns false with its fault line and
// leaves its out-parameter alone, the file keeps what it held, and the same
// call made again succeeds.
// The sanitizer build finds what a failed call leaks.
#include <gtest/gtest.h>
#include <tl2/failing_allocation.h>
#include <tl2/fault_sweep.h>
#include <tl2/new_entry.h>
#include <tl2/platform/fault_injection.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "archive_file_fixture.h"
#include "entry_streams.h"
#include "sweep_steps.h"

namespace tl2::test {
namespace {

// Three entries; the new one of a commit is larger than any of them.
ArchiveBuilder threeEntries() {
    ArchiveBuilder builder;
    for (const char* name : {"entry0", "entry1", "entry2"}) builder.add(name, 1, 0, "data");
    return builder;
}

class EntryAllocationTest : public ArchiveApiTest {
protected:
    // Puts the archive back as builder makes it and opens it for editing,
    // with a fresh capture of the fault lines.
    void reopen(const Bytes& original) {
        archive.reset();
        writeFileBytes(path(), original);
        archive = open(OpenMode::openEdit2, path());
        said.emplace();
    }

    // Drops the archive without letting its release write anything, so
    // that the file shows what the calls before it wrote.
    void closeWithoutWriting() {
        platform::injectFault(platform::FaultPoint::write, 1, true);
        {
            DebugLineCapture quiet;
            archive.reset();
        }
        platform::clearFaults();
    }

    // A transient failure leaves the heap to the fault line, which must
    // name the call; a lasting one leaves it no room for the line.
    void expectFaultLine(const FaultRun& fault, const char* operation) {
        if (fault.lasting) return;
        EXPECT_EQ(said->lines(),
                  std::vector<std::string>{std::string("Exception in ") + operation + ".\n"});
    }

    Held<Archive> archive;
    std::optional<DebugLineCapture> said;
};

// An operation that makes an object on an open archive: true with the
// object in *made, or false with *made as it was.
struct Making {
    const char* operation;  // as its fault line names it
    bool (*make)(Archive& archive, void** made);
    void (*release)(void* made);
};

const Making makings[] = {
    {"createIndexIterator",
     [](Archive& archive, void** made) {
         auto* iterator = static_cast<IndexIterator*>(*made);
         const bool ok = archive.createIndexIterator(&iterator);
         *made = iterator;
         return ok;
     },
     [](void* made) { static_cast<IndexIterator*>(made)->drop(); }},
    {"createEntry",
     [](Archive& archive, void** made) {
         auto* writer = static_cast<EntryWriter*>(*made);
         const bool ok = archive.createEntry(1, "entry1", 0, 0, &writer);
         *made = writer;
         return ok;
     },
     [](void* made) { NewEntry abandoned(static_cast<EntryWriter*>(made)); }},
};

TEST_F(EntryAllocationTest, AnIteratorOrWriterThatCannotBeMadeFailsCleanlyAndCanBeMadeAgain) {
    const ArchiveBuilder builder = threeEntries();
    const Bytes original = builder.bytes();
    for (const Making& making : makings) {
        char sentinel = 0;
        void* made = nullptr;
        bool madeIt = false;
        sweepFaults({making.operation,
                     [&] {
                         reopen(original);
                         made = &sentinel;
                     },
                     [&] { madeIt = making.make(*archive, &made); },
                     [&](const FaultRun& fault) {
                         ASSERT_TRUE(archive);
                         if (madeIt) {
                             EXPECT_NE(made, &sentinel);
                             making.release(made);
                         } else {
                             EXPECT_TRUE(fault.reached) << "failed with no allocation failing";
                             EXPECT_EQ(made, &sentinel) << "a failed call wrote its out-parameter";
                             expectFaultLine(fault, making.operation);
                         }
                         void* again = nullptr;
                         ASSERT_TRUE(making.make(*archive, &again)) << "made again";
                         making.release(again);
                         EXPECT_EQ(readEntry(*archive, 1, "entry1"), "data");
                         archive.reset();
                         EXPECT_TRUE(fileIsClosed(path())) << "nothing half-made holds the archive";
                         EXPECT_EQ(readArchiveContents(*system, path()), contentsOf(builder));
                     }},
                    {{{FaultKind::allocation}}});
    }
}

// An entry written and committed, new or in place of an old one.
struct EntryCase {
    const char* name;
    const char* entry;
};

const EntryCase entryCases[] = {
    {"a new entry", "new"},
    {"a replacement", "entry1"},
};

// An entry whose writer, writes or commit cannot allocate leaves no record
// and writes nothing to the file, and the same entry written again goes
// through.
TEST_F(EntryAllocationTest, AnEntryThatCannotAllocateTakesNeitherDataNorARecord) {
    const ArchiveBuilder builder = threeEntries();
    const Bytes original = builder.bytes();
    const std::string data = patternBytes(70000, 1);
    for (const EntryCase& c : entryCases) {
        SCOPED_TRACE(c.name);
        ArchiveContents committed = contentsOf(builder);
        committed.entries[{c.entry, 1, 0}] = data;
        bool entered = false;
        sweepFaults({std::string("writing ") + c.name, [&] { reopen(original); },
                     [&] { entered = commitWholeEntry(*archive, 1, c.entry, 0, data); },
                     [&](const FaultRun& fault) {
                         ASSERT_TRUE(archive);
                         if (entered) {
                             EXPECT_EQ(readEntry(*archive, 1, c.entry), data);
                             EXPECT_TRUE(archive->flush());
                             archive.reset();
                             EXPECT_EQ(readArchiveContents(*system, path()), committed);
                             return;
                         }
                         EXPECT_TRUE(fault.reached) << "failed with no allocation failing";
                         if (!fault.lasting) {
                             const std::vector<std::string> lines = said->lines();
                             ASSERT_EQ(lines.size(), 1u)
                                 << "one fault line for the call that failed";
                             EXPECT_EQ(lines[0].rfind("Exception in ", 0), 0u) << lines[0];
                         }
                         EXPECT_NE(readEntry(*archive, 1, c.entry), data);
                         closeWithoutWriting();
                         EXPECT_EQ(readFileBytes(path()), original) << "the failed entry wrote";

                         archive = open(OpenMode::openEdit2, path());
                         ASSERT_TRUE(archive);
                         ASSERT_TRUE(writeEntry(*archive, 1, c.entry, 0, data)) << "written again";
                         EXPECT_TRUE(archive->flush());
                         archive.reset();
                         EXPECT_EQ(readArchiveContents(*system, path()), committed);
                     }},
                    {{{FaultKind::allocation}}});
    }
}

class HeaderLockAllocationTest : public ArchiveFileTest {};

// The POSIX range lock records the range in a table, which allocates; when
// that throws, the header lock's count must stay as it was, or later
// acquisitions would believe the range held and never take it.
TEST_F(HeaderLockAllocationTest, AThrowWhileTakingTheHeaderLockLeavesItsCountAsItWas) {
    auto archive = build(ArchiveBuilder().add("a", 1, 0, "1"), false);
    ASSERT_TRUE(archive);
    failNextAllocationOfAtLeast(1);
    try {
        archive->acquireHeaderLock();
    } catch (const std::bad_alloc&) {
    }
    if (!plannedAllocationFailed()) {
        archive->releaseHeaderLock();
        GTEST_SKIP() << "this platform's range lock allocates nothing";
    }
    auto other = platform::File::open(path().c_str(), platform::Access::read, platform::Share::read,
                                      platform::Disposition::openExisting);
    ASSERT_TRUE(other);
    EXPECT_TRUE(canLockHeader(*other)) << "the failed acquisition left a lock behind";
    archive->acquireHeaderLock();
    EXPECT_FALSE(canLockHeader(*other)) << "the count stayed raised, so the range was not locked";
    archive->releaseHeaderLock();
    EXPECT_TRUE(canLockHeader(*other));
}

}  // namespace
}  // namespace tl2::test
