// The Archive operations that hand out entries: openEntry with its language
// fallback, createEntry with and without a compression handler (and the
// reference rules around the handler's streams), createIndexIterator, and the
// faults every entry operation reports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "entry_streams.h"
#include "index_lock_probe.h"
#include "xor_compression_handler.h"

namespace tl2::test {
namespace {

// Tests that need a compression handler build their system with systemWith and open the fixture's
// path through it with openIn. They declare the handler, the system and the archive in that order,
// so destruction runs backwards and the handler outlives everything that was given its address.
class ArchiveEntriesTest : public ArchiveApiTest {
protected:
    // A system of its own with handler registered under id 5, to be dropped
    // before the handler goes.
    static Held<ArchiveSystem> systemWith(XorCompressionHandler& handler) {
        Held<ArchiveSystem> handlerSystem = newArchiveSystem();
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and so compile
        // only in functions returning void. Callers go on after a failure here.
        EXPECT_TRUE(handlerSystem->setCompressionHandler(5, &handler));
        return handlerSystem;
    }

    // A failed open is recorded here but does not end the test, so each caller asserts the
    // returned handle before using it.
    Held<Archive> openIn(ArchiveSystem& archiveSystem, OpenMode mode) {
        Archive* archive = nullptr;
        EXPECT_TRUE(openWith(archiveSystem, mode, path().c_str(), &archive));
        return Held<Archive>(archive);
    }
};

TEST_F(ArchiveEntriesTest, OpenEntryPrefersTheLanguageThenItsSublanguagesThenAny) {
    constexpr std::uint32_t never = 0xFFFFFFFF;  // setLanguage not called
    struct Case {
        std::uint32_t systemLanguage;
        std::vector<std::uint32_t> languages;  // of records "name", type 1
        const char* expected;                  // the data: the record's language
    };
    // The low ten bits of a language id are the primary language. For 0x0C07 they give 7, as they
    // do for 0x0807, while 0x0409 gives 9, so the fourth row picks "0807" although it is listed
    // second. With no language set the wanted id acts as 0: "0000" matches exactly, 0x0400 matches
    // by its primary language 0, and a lone 0x0407 is still taken as the last resort.
    const Case cases[] = {
        {0x0407, {0x0407, 0x0807, 0x0409}, "0407"},
        {0x0407, {0x0807, 0x0409}, "0807"},
        {0x0407, {0x0409}, "0409"},
        {0x0C07, {0x0409, 0x0807}, "0807"},
        {never, {0x0000, 0x0407}, "0000"},
        {never, {0x0407, 0x0400}, "0400"},  // primary language 0, sublanguage 1
        {never, {0x0407}, "0407"},
        {0x0407, {}, nullptr},
    };
    for (const Case& c : cases) {
        ArchiveBuilder builder;
        // Decoys that match in language but differ in type or name. A lookup that ignored either
        // field would return their text, and in the last row, where they are the only records, it
        // would find something instead of failing.
        builder.add("name", 2, 0x0407, "another type").add("other", 1, 0x0407, "another name");
        for (const std::uint32_t language : c.languages) {
            // Four hex digits and the terminator. The zero padding turns 0x0407 into "0407", the
            // spelling the expected column uses.
            char data[5];
            std::snprintf(data, sizeof data, "%04X", language);
            builder.add("name", 1, language, data);
        }
        builder.writeTo(path());
        // A new system for each row, because a language set for one row would otherwise still
        // apply to the rows that need setLanguage never called.
        const Held<ArchiveSystem> ownSystem = newArchiveSystem();
        ASSERT_TRUE(ownSystem);
        if (c.systemLanguage != never) {
            ownSystem->setLanguage(c.systemLanguage);
        }
        Archive* raw = nullptr;
        ASSERT_TRUE(ownSystem->openRead(path().c_str(), &raw));
        Held<Archive> archive(raw);

        const std::optional<std::string> found = readEntry(*archive, 1, "name");
        // The null expectation needs its own branch: an empty optional never compares equal to a
        // value, and comparing a found string with a null pointer is undefined.
        if (c.expected == nullptr) {
            EXPECT_FALSE(found) << "no record of that name and type";
        } else {
            EXPECT_EQ(found, c.expected) << "system language " << std::hex << c.systemLanguage;
        }
    }
}

TEST_F(ArchiveEntriesTest, OpenEntryLeavesTheOutParameterAloneWhenItFails) {
    IndexRecord packed = makeRecord("packed", 1, 0);
    // Data begins at offset 64, directly behind the header.
    packed.dataOffset = 64;
    packed.compression = 9;  // never registered
    ArchiveBuilder().add("plain", 1, 0, "x").addRecord(packed).writeTo(path());
    Held<Archive> archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    DebugLineCapture capture;
    // Two different failures: "packed" has a record but no handler for its id, "missing" has no
    // record at all. Both are ordinary refusals, so neither may write a debug line.
    for (const char* name : {"packed", "missing"}) {
        // A marker address that is only compared, never dereferenced. Being non-null, it also
        // exposes a failure path that resets the out parameter to null.
        EntryReader* untouched = reinterpret_cast<EntryReader*>(&capture);
        EXPECT_FALSE(archive->openEntry(1, name, &untouched)) << name;
        EXPECT_EQ(untouched, reinterpret_cast<EntryReader*>(&capture)) << name;
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ArchiveEntriesTest, CreateEntryEntersNothingUntilItsWriterIsDropped) {
    Held<Archive> archive = open(OpenMode::createEdit, path());
    ASSERT_TRUE(archive);
    EntryWriter* raw = nullptr;
    ASSERT_TRUE(archive->createEntry(1, "entry", 0, 0x0407, &raw));
    Held<EntryWriter> writer(raw);
    std::uint32_t written = 0;
    ASSERT_TRUE(writer->write(4, "data", &written));
    EXPECT_EQ(countRecords(*archive), 0);
    writer.reset();
    EXPECT_EQ(countRecords(*archive), 1);

    // An unregistered compression id creates nothing at all.
    EntryWriter* untouched = raw;
    DebugLineCapture capture;
    EXPECT_FALSE(archive->createEntry(1, "packed", 7, 0, &untouched));
    EXPECT_EQ(untouched, raw);
    EXPECT_TRUE(capture.lines().empty());
    archive.reset();
    // A writer keeps its archive open, so one left over from the refused createEntry would still
    // hold the file here.
    EXPECT_TRUE(fileIsClosed(path())) << "no writer kept the archive";
}

TEST_F(ArchiveEntriesTest, AHandlerWrapsWritersAndReadersAndTheRawWriterCommitsOnce) {
    XorCompressionHandler handler;
    Held<ArchiveSystem> handlerSystem = systemWith(handler);
    // 70000 bytes is more than one 64 KiB piece (65536), so the data cannot pass through the
    // streams in a single piece.
    const std::string data = patternBytes(70000, 5);
    Held<Archive> archive = openIn(*handlerSystem, OpenMode::createEdit);
    ASSERT_TRUE(archive);

    EntryWriter* raw = nullptr;
    ASSERT_TRUE(archive->createEntry(1, "packed", 5, 0, &raw));
    Held<EntryWriter> writer(raw);
    std::uint32_t written = 0;
    ASSERT_TRUE(writer->write(static_cast<std::uint32_t>(data.size()), data.data(), &written));
    // Writing left the position at the end; without the seek there would be nothing to read back.
    ASSERT_TRUE(writer->seek(0, seekFromStart));
    EXPECT_EQ(readToEnd(*writer), data) << "read back through the handler";
    // Only the last reference to the handler's writer lets go of the raw one.
    writer->hold();
    writer->drop();
    EXPECT_EQ(countRecords(*archive), 0);
    writer.reset();
    EXPECT_EQ(countRecords(*archive), 1);

    EXPECT_EQ(readEntry(*archive, 1, "packed"), data) << "decoded by the handler's reader";
    IndexIterator* iterator = nullptr;
    ASSERT_TRUE(archive->createIndexIterator(&iterator));
    std::uint32_t compression = 0;
    // No step comes first: a new iterator already stands on the first record.
    EXPECT_TRUE(iterator->getCompression(&compression));
    EXPECT_EQ(compression, 5u);
    iterator->drop();
    EXPECT_TRUE(archive->flush());
    archive.reset();

    EXPECT_TRUE(fileIsClosed(path())) << "every stream gave its archive back";
    const Bytes file = readFileBytes(path());
    // 64 bytes of header, 70000 of data and one 64-byte index record make 70128. The check must be
    // an ASSERT, because the iterator range below is valid only if the file has at least 128
    // bytes.
    ASSERT_EQ(file.size(), 64 + data.size() + 64) << "committed exactly once";
    EXPECT_TRUE(std::string(file.begin() + 64, file.end() - 64) == xorBytes(data))
        << "stored as the handler encoded it";
    // The one hold dates from the registration in systemWith. The system is still alive here, so
    // its matching drop has not happened yet.
    EXPECT_EQ(handler.holds, 1);
    EXPECT_EQ(handler.drops, 0) << "the library takes no hold around a wrap";
}

TEST_F(ArchiveEntriesTest, AWriterTheHandlerRefusesCommitsNothing) {
    using Wrap = XorCompressionHandler::Wrap;
    struct Case {
        Wrap wrap;
        std::vector<std::string> lines;
    };
    // The expected lines depend only on whether the wrap raises: dropping the raw writer first
    // changes nothing in what is reported.
    const Case cases[] = {
        {Wrap::refuse, {}},
        {Wrap::raise, {"Exception in createEntry.\n"}},
        {Wrap::dropAndRefuse, {}},
        {Wrap::dropAndRaise, {"Exception in createEntry.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wrap));
        // Same name, type and language as the entry created below. If the abandoned raw writer
        // committed on release, its empty entry would replace "keep".
        const ArchiveBuilder builder = ArchiveBuilder().add("entry", 1, 0, "keep");
        builder.writeTo(path());
        XorCompressionHandler handler;
        handler.writerWrap = c.wrap;
        Held<ArchiveSystem> handlerSystem = systemWith(handler);
        Held<Archive> archive = openIn(*handlerSystem, OpenMode::openEdit2);
        ASSERT_TRUE(archive);

        EntryWriter* untouched = reinterpret_cast<EntryWriter*>(&handler);
        {
            // The inner scope confines the capture to this one call, so lines from the later steps
            // cannot mix in.
            DebugLineCapture capture;
            EXPECT_FALSE(archive->createEntry(1, "entry", 5, 0, &untouched));
            EXPECT_EQ(capture.lines(), c.lines);
        }
        EXPECT_EQ(untouched, reinterpret_cast<EntryWriter*>(&handler));
        // The count alone proves little, since a replacement would also leave one record; the data
        // check below tells the two apart.
        EXPECT_EQ(countRecords(*archive), 1);
        EXPECT_EQ(readEntry(*archive, 1, "entry"), "keep") << "not replaced by an empty entry";
        EXPECT_TRUE(archive->flush());
        archive.reset();
        EXPECT_TRUE(fileIsClosed(path()));
        // Comparing all bytes after the flush also catches stray data or a changed header, which
        // the index checks above would miss.
        EXPECT_EQ(readFileBytes(path()), builder.bytes());
    }
}

TEST_F(ArchiveEntriesTest, AReaderTheHandlerRefusesIsReleased) {
    using Wrap = XorCompressionHandler::Wrap;
    struct Case {
        Wrap wrap;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Wrap::refuse, {}},
        {Wrap::raise, {"Exception in openEntry.\n"}},
        {Wrap::dropAndRefuse, {}},
        {Wrap::dropAndRaise, {"Exception in openEntry.\n"}},
    };
    IndexRecord packed = makeRecord("packed", 1, 0);
    packed.dataOffset = 64;
    packed.compression = 5;
    // Written once for all rows, as the archive is only opened for reading. The writer test above
    // opens for editing and so starts each row from a new file.
    ArchiveBuilder().addRecord(packed).writeTo(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wrap));
        XorCompressionHandler handler;
        handler.readerWrap = c.wrap;
        Held<ArchiveSystem> handlerSystem = systemWith(handler);
        Held<Archive> archive = openIn(*handlerSystem, OpenMode::openRead);
        ASSERT_TRUE(archive);

        EntryReader* untouched = reinterpret_cast<EntryReader*>(&handler);
        {
            DebugLineCapture capture;
            EXPECT_FALSE(archive->openEntry(1, "packed", &untouched));
            EXPECT_EQ(capture.lines(), c.lines);
        }
        EXPECT_EQ(untouched, reinterpret_cast<EntryReader*>(&handler));
        archive.reset();
        EXPECT_TRUE(fileIsClosed(path())) << "the raw reader gave its archive back";
    }
}

TEST_F(ArchiveEntriesTest, ANullPointerArgumentFailsWithTheOperationsLine) {
    ArchiveBuilder().add("a", 1, 0, "data").writeTo(path());
    // One archive serves a live iterator, reader and writer at once, so every call below reaches a
    // working object and can fail only because of its null argument.
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    IndexIterator* iterator = nullptr;
    ASSERT_TRUE(archive->createIndexIterator(&iterator));
    Held<IndexIterator> heldIterator(iterator);
    EntryReader* reader = nullptr;
    ASSERT_TRUE(archive->openEntry(1, "a", &reader));
    Held<EntryReader> heldReader(reader);
    EntryWriter* writer = nullptr;
    ASSERT_TRUE(archive->createEntry(1, "b", 0, 0, &writer));
    Held<EntryWriter> heldWriter(writer);
    char buffer[16];
    std::uint32_t count = 0;

    struct Case {
        const char* line;
        std::function<bool()> call;
    };
    // openEntry, createEntry, the reader's read and the writer's write have two rows each, with
    // one pointer null at a time, so that one check cannot hide the lack of the other. The byte
    // count is 1 so that the buffer is really needed.
    const Case cases[] = {
        {"Exception in createIndexIterator.\n",
         [&] { return archive->createIndexIterator(nullptr); }},
        {"Exception in openEntry.\n", [&] { return archive->openEntry(1, nullptr, &reader); }},
        {"Exception in openEntry.\n", [&] { return archive->openEntry(1, "a", nullptr); }},
        {"Exception in createEntry.\n",
         [&] { return archive->createEntry(1, nullptr, 0, 0, &writer); }},
        {"Exception in createEntry.\n",
         [&] { return archive->createEntry(1, "b", 0, 0, nullptr); }},
        {"Exception in getName.\n", [&] { return iterator->getName(nullptr); }},
        {"Exception in getType.\n", [&] { return iterator->getType(nullptr); }},
        {"Exception in getCompression.\n", [&] { return iterator->getCompression(nullptr); }},
        {"Exception in getEncryption.\n", [&] { return iterator->getEncryption(nullptr); }},
        {"Exception in getSize.\n", [&] { return iterator->getSize(nullptr); }},
        {"Exception in getTimestamp.\n", [&] { return iterator->getTimestamp(nullptr); }},
        {"Exception in getTimestamp.\n", [&] { return iterator->getLanguage(nullptr); }},
        {"Exception in open.\n", [&] { return iterator->open(nullptr); }},
        {"Exception in read.\n", [&] { return reader->read(1, buffer, nullptr); }},
        {"Exception in read.\n", [&] { return reader->read(1, nullptr, &count); }},
        {"Exception in tell.\n", [&] { return reader->tell(nullptr); }},
        {"Exception in write.\n", [&] { return writer->write(1, buffer, nullptr); }},
        {"Exception in write.\n", [&] { return writer->write(1, nullptr, &count); }},
        {"Exception in read.\n", [&] { return writer->read(1, buffer, nullptr); }},
        {"Exception in tell.\n", [&] { return writer->tell(nullptr); }},
    };
    for (const Case& c : cases) {
        DebugLineCapture capture;
        EXPECT_FALSE(c.call()) << c.line;
        // Compares the whole list, so a fault reported twice fails as much as one not reported.
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    }
    // Probed after all the rows: a single call that left by its fault path with the lock still
    // held would block the probe.
    IndexLockProbe probe(*archive);
    EXPECT_TRUE(probe.getsThrough()) << "the getters gave the index lock back";
}

}  // namespace
}  // namespace tl2::test
