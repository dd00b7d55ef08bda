// The root object: its open modes and their sharing, new archives, the
// handler registry, the language, reference counting and the fault lines.
#include "system/archive_system.h"

#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"

namespace tl2::test {
namespace {

// Adds nothing of its own. Tests that must see a system destroyed fetch their own through
// getArchiveSystem instead of using the fixture's, which lives on until the test body is over.
class ArchiveSystemTest : public ArchiveApiTest {};

// Counts what the library does with a handler; drops are also logged in order.
struct HandlerLog {
    // Several handlers may point at one log, so the order of drops between different handlers
    // shows here, which the handlers' own counters cannot tell.
    std::vector<std::string> drops;
};

// The object belongs to the test and drop() deletes nothing, so the counters can still be read
// once the system is gone. Both start at zero, so holds - drops is the number of references the
// library has at that moment, and a handler must outlive every system it is registered with.
class CountingCompressionHandler final : public CompressionHandler {
public:
    // The name serves only as the text written to the log; without a log the handler just counts.
    CountingCompressionHandler(std::string name, HandlerLog* log = nullptr)
        : name_(std::move(name)), log_(log) {}
    void hold() override { ++holds; }
    void drop() override {
        ++drops;
        if (log_ != nullptr) {
            log_->drops.push_back(name_);
        }
    }
    bool wrapWriter(EntryWriter*, EntryWriter**) override { return false; }
    bool wrapReader(EntryReader*, EntryReader**) override { return false; }

    int holds = 0;
    int drops = 0;

private:
    std::string name_;
    HandlerLog* log_;
};

// Unlike its compression counterpart, this handler reaches the system without a hold() from it:
// setEncryptionHandler takes over a reference the caller already has. holds is counted so that the
// tests can check that it stays at 0.
class CountingEncryptionHandler final : public EncryptionHandler {
public:
    explicit CountingEncryptionHandler(HandlerLog* log = nullptr) : log_(log) {}
    void hold() override { ++holds; }
    void drop() override {
        ++drops;
        if (log_ != nullptr) {
            log_->drops.push_back("encryption");
        }
    }

    int holds = 0;
    int drops = 0;

private:
    HandlerLog* log_;
};

TEST_F(ArchiveSystemTest, ANewArchiveIsExactlyItsHeaderCreatedAtTheTimeOfTheCall) {
    // An archive with an entry is already there and is longer than a bare header, so the size
    // check below also proves that createEdit cut the old contents off.
    writeFileBytes(path(), ArchiveBuilder().add("old", 1, 0, "old contents").bytes());

    // The two clock readings enclose the call, so the creation time in the header must lie between
    // them, ends included.
    const std::uint64_t before = platform::systemTimeAsFileTime();
    Held<Archive> archive = open(OpenMode::createEdit, path());
    const std::uint64_t after = platform::systemTimeAsFileTime();
    ASSERT_TRUE(archive);
    // The file can be read only once the archive is gone; its destructor's
    // flush must not touch it then.
    platform::injectFault(platform::FaultPoint::write, 1, true);
    // With both writing and cutting the file made to fail, the destructor cannot repair or rewrite
    // anything, and the bytes read afterwards are the ones createEdit itself left.
    platform::injectFault(platform::FaultPoint::setEndOfFile, 1, true);
    {
        // Takes up whatever the failing flush reports; the lines are not checked here.
        DebugLineCapture quiet;
        archive.reset();
    }
    platform::clearFaults();

    const Bytes file = readFileBytes(path());
    ASSERT_EQ(file.size(), 64u);
    const ArchiveHeader header = decodeHeader(file.data());
    // The expected header is built from the file's own creation time, so this compares every other
    // field exactly and leaves the time to the two range checks that follow.
    EXPECT_EQ(header, newArchiveHeader(header.creationTime));
    EXPECT_GE(header.creationTime, before);
    EXPECT_LE(header.creationTime, after);
}

TEST_F(ArchiveSystemTest, ACreateThatFailsAfterCreatingLeavesNoFile) {
    // Both faults strike once the file has been created: one as the header goes out, the other as
    // the fresh archive is loaded.
    struct Fault {
        const char* what;
        platform::FaultPoint point;
    };
    const Fault faults[] = {
        {"the header write fails", platform::FaultPoint::write},
        {"the new archive cannot load", platform::FaultPoint::size},
    };
    for (const Fault& fault : faults) {
        // Written anew in each round, because the failed create of the round before removed the
        // file. The old archive does not come back after a failure either: the test expects no
        // file at all.
        writeFileBytes(path(), ArchiveBuilder().add("old", 1, 0, "old").bytes());
        platform::injectFault(fault.point, 1);
        EXPECT_FALSE(open(OpenMode::createEdit2, path())) << fault.what;
        // Faults outlast the call they were meant for, so one that was not reached must be cleared
        // before the next round writes its file.
        platform::clearFaults();
        EXPECT_FALSE(std::filesystem::exists(path())) << fault.what;
    }
}

// Child side of the sharing test: opens argument 1 in the mode named by
// argument 0 and reports by its exit code whether that worked.
int openInChild(const std::vector<std::string>& args) {
    // Exit codes 2, 3 and 4 stand for runs in which no open was tried; 0 means the open worked and
    // 1 that it was refused.
    if (args.size() != 2) {
        return 2;
    }
    ArchiveSystem* system = nullptr;
    if (!getArchiveSystem(&system)) {
        return 3;
    }
    int exitCode = 4;  // no such mode
    // The parent sends the text nameOf gives for a mode, and the child finds the mode by comparing
    // with the same function, so no second table of names has to be kept in step.
    for (const OpenMode mode : {OpenMode::openRead, OpenMode::openPatch, OpenMode::openEdit,
                                OpenMode::openEdit2, OpenMode::createEdit, OpenMode::createEdit2}) {
        Archive* archive = nullptr;
        if (args[0] != nameOf(mode)) continue;
        const bool opened = openWith(*system, mode, args[1].c_str(), &archive);
        // The archive is let go before the system is dropped below; only the result of the open is
        // reported.
        if (opened) archive->drop();
        exitCode = opened ? 0 : 1;
    }
    system->drop();
    return exitCode;
}

// Being a namespace-scope variable, it runs the registration during static initialisation, before
// any test body. The sharing test asserts the value, so a failed registration shows as such and
// not as a refused open.
const bool openInChildRegistered = registerChildMode("open-archive", openInChild);

// A second open of a file that one open holds, in the same process or in
// another: the same sharing rules hold for both, and a refused second open
// leaves the file as the first holds it.
TEST_F(ArchiveSystemTest, SharingBetweenOpensOfOneFile) {
    ASSERT_TRUE(openInChildRegistered);
    enum class Process { same, other };
    struct Case {
        OpenMode first;
        OpenMode second;
        Process process;
        bool secondOpens;
    };
    // One rule covers the rows: openRead and openPatch share with each other, and as soon as
    // either side is an edit or create mode the second open is refused.
    const Case cases[] = {
        {OpenMode::openRead, OpenMode::openRead, Process::same, true},
        {OpenMode::openRead, OpenMode::openPatch, Process::same, true},
        {OpenMode::openPatch, OpenMode::openRead, Process::same, true},
        {OpenMode::openRead, OpenMode::openEdit2, Process::same, false},
        {OpenMode::openRead, OpenMode::openEdit, Process::same, false},
        {OpenMode::openRead, OpenMode::createEdit, Process::same, false},
        {OpenMode::openRead, OpenMode::createEdit2, Process::same, false},
        {OpenMode::openPatch, OpenMode::createEdit, Process::same, false},
        {OpenMode::openEdit2, OpenMode::openRead, Process::same, false},
        {OpenMode::openEdit, OpenMode::openRead, Process::same, false},
        {OpenMode::createEdit2, OpenMode::openRead, Process::same, false},
        {OpenMode::openEdit2, OpenMode::openPatch, Process::same, false},
        {OpenMode::openEdit2, OpenMode::openEdit2, Process::same, false},
        {OpenMode::openEdit, OpenMode::createEdit2, Process::same, false},
        {OpenMode::createEdit, OpenMode::openRead, Process::same, false},
        {OpenMode::openRead, OpenMode::openRead, Process::other, true},
        {OpenMode::openRead, OpenMode::openEdit2, Process::other, false},
        {OpenMode::openEdit2, OpenMode::openRead, Process::other, false},
        {OpenMode::openEdit2, OpenMode::openEdit2, Process::other, false},
    };
    // Tells whether the second open worked and leaves nothing open: in this process the temporary
    // archive is destroyed as the return statement ends, in the other case the child has dropped
    // its own.
    const auto opensSecond = [&](const Case& c) {
        if (c.process == Process::same) return open(c.second, path()) != nullptr;
        return runChildMode("open-archive", {nameOf(c.second), path()}) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.first)) + " then " + nameOf(c.second) +
                     (c.process == Process::same ? " in this process" : " in another process"));
        // Every case starts from a newly written file, since the create modes of earlier cases
        // empty it. The builder is kept to compare the bytes later.
        const ArchiveBuilder archive = ArchiveBuilder().add("a", 1, 0, "1");
        archive.writeTo(path());
        Held<Archive> first = open(c.first, path());
        ASSERT_TRUE(first);
        EXPECT_EQ(opensSecond(c), c.secondOpens);
        // Only a reading first open lets the test read the file meanwhile.
        if (c.first == OpenMode::openRead || c.first == OpenMode::openPatch) {
            // Matters most for a refused create mode, which must not have emptied the file before
            // it noticed the other open.
            EXPECT_EQ(readFileBytes(path()), archive.bytes());
        }
        // The same second open must now succeed, which shows that the earlier refusal came from
        // the first open and not from the mode or the file.
        first.reset();
        EXPECT_TRUE(opensSecond(c)) << "once the first is gone";
    }
}

// What each open operation does with a valid archive, a file that is not
// one and a missing file; how it shares the file, the sharing table checks.
TEST_F(ArchiveSystemTest, EachOpenOperationOnAnArchiveAnotherFileAndNoFile) {
    // Runs the three scenarios one after another on the same path and returns one line of text for
    // each, so a whole mode is checked with a single vector comparison.
    const auto outcomes = [&](OpenMode mode) {
        std::vector<std::string> seen;
        const auto record = [&](const char* scenario) {
            // The opened archive is a temporary and is gone by the end of this statement, so the
            // size recorded next includes whatever its destructor wrote.
            const bool opened = open(mode, path()) != nullptr;
            seen.push_back(std::string(scenario) + (opened ? ": opened" : ": refused") +
                           (std::filesystem::exists(path())
                                ? ", " + std::to_string(readFileBytes(path()).size()) + " bytes"
                                : ", no file"));
        };
        ArchiveBuilder().add("a", 1, 0, "data").writeTo(path());
        record("archive");
        // At 100 bytes the file is long enough for a 64-byte header, so it is refused for what it
        // contains and not for being short.
        writeFileBytes(path(), Bytes(100, 'x'));
        record("other file");
        std::filesystem::remove(path());
        record("missing");
        return seen;
    };
    // The 132 bytes are 64 of header, 4 of data ("data") and 64 for the one index record. The size
    // stays the same after opening, in the edit modes too.
    const std::vector<std::string> read = {
        "archive: opened, 132 bytes",
        "other file: refused, 100 bytes",
        "missing: refused, no file",
    };
    // Whatever was at the path, only the 64-byte header of an empty archive remains.
    const std::vector<std::string> create = {
        "archive: opened, 64 bytes",
        "other file: opened, 64 bytes",
        "missing: opened, 64 bytes",
    };
    EXPECT_EQ(outcomes(OpenMode::openRead), read);
    EXPECT_EQ(outcomes(OpenMode::openPatch), read);
    EXPECT_EQ(outcomes(OpenMode::openEdit2), read);
    EXPECT_EQ(outcomes(OpenMode::openEdit), read);
    EXPECT_EQ(outcomes(OpenMode::createEdit2), create);
    EXPECT_EQ(outcomes(OpenMode::createEdit), create);
}

TEST_F(ArchiveSystemTest, AFailedOpenWritesNoDebugLine) {
    // A file that cannot be opened is an ordinary outcome reported by the return value alone; the
    // debug lines tested further down belong to calls that run into an exception.
    DebugLineCapture capture;
    EXPECT_FALSE(open(OpenMode::openRead, path("missing.arc")));
    EXPECT_FALSE(open(OpenMode::openEdit, path("missing.arc")));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(ArchiveSystemTest, ReplacingACompressionHandlerDropsTheEarlierOne) {
    CountingCompressionHandler first("first");
    CountingCompressionHandler second("second");
    ArchiveSystem* raw = nullptr;
    ASSERT_TRUE(getArchiveSystem(&raw));
    // The held pointer owns the reference, while raw stays only for the cast to the
    // implementation. Resetting the owner gives up the last reference and so destroys this system.
    Held<ArchiveSystem> owner(raw);

    EXPECT_TRUE(owner->setCompressionHandler(7, &first));
    EXPECT_TRUE(owner->setCompressionHandler(7, &second));
    EXPECT_EQ(first.holds, 1);
    EXPECT_EQ(first.drops, 1);
    EXPECT_EQ(second.holds, 1);
    EXPECT_EQ(second.drops, 0);
    EXPECT_EQ(static_cast<ArchiveSystemImpl*>(raw)->findCompressionHandler(7), &second);

    // The same handler again under its id: its count stays as it was.
    EXPECT_TRUE(owner->setCompressionHandler(7, &second));
    // Only the difference is checked, so both a hold followed by a drop and no call at all are
    // accepted.
    EXPECT_EQ(second.holds - second.drops, 1);

    owner.reset();
    // Still 1: the replaced handler was released at its replacement and must not be dropped again
    // at destruction.
    EXPECT_EQ(first.drops, 1);
    EXPECT_EQ(second.holds - second.drops, 0);
}

TEST_F(ArchiveSystemTest, DestructionDropsEveryHandlerOnceEncryptionFirstThenByAscendingId) {
    // Declared before the handlers that point at it, so it is destroyed after them.
    HandlerLog log;
    CountingCompressionHandler nine("9", &log);
    CountingCompressionHandler two("2", &log);
    CountingCompressionHandler zero("0", &log);
    CountingEncryptionHandler encryption(&log);
    ArchiveSystem* raw = nullptr;
    ASSERT_TRUE(getArchiveSystem(&raw));
    // Registered as 9, 2, 0 with encryption last, so the expected order encryption, 0, 2, 9 cannot
    // be a by-product of the order of registration.
    ASSERT_TRUE(raw->setCompressionHandler(9, &nine));
    ASSERT_TRUE(raw->setCompressionHandler(2, &two));
    ASSERT_TRUE(raw->setCompressionHandler(0, &zero));
    ASSERT_TRUE(raw->setEncryptionHandler(&encryption));
    EXPECT_EQ(static_cast<ArchiveSystemImpl*>(raw)->findCompressionHandler(5), nullptr);

    // hold, drop, drop: only the second drop destroys it.
    raw->hold();
    raw->drop();
    // The count went from 1 to 2 and back to 1, so the system still has all its handlers.
    EXPECT_TRUE(log.drops.empty());
    raw->drop();

    EXPECT_EQ(log.drops, (std::vector<std::string>{"encryption", "0", "2", "9"}));
    EXPECT_EQ(encryption.holds, 0);
}

// Tracks references by drops alone: first is handed over twice and dropped twice, second is handed
// over once and dropped once.
TEST_F(ArchiveSystemTest, TheEncryptionHandlerTakesOverOneReferencePerCall) {
    CountingEncryptionHandler first;
    CountingEncryptionHandler second;
    ArchiveSystem* raw = nullptr;
    ASSERT_TRUE(getArchiveSystem(&raw));

    EXPECT_TRUE(raw->setEncryptionHandler(&first));
    // The same pointer gets no special treatment: the system drops the reference it had and keeps
    // the new one, so the caller needs one reference for each call.
    EXPECT_TRUE(raw->setEncryptionHandler(&first));  // a second reference handed over
    EXPECT_EQ(first.drops, 1);
    EXPECT_TRUE(raw->setEncryptionHandler(&second));
    EXPECT_EQ(first.drops, 2);
    // Null is accepted here and removes the handler, whereas setCompressionHandler refuses it.
    // Nothing is left for the final drop to release, so the counts stay as they are.
    EXPECT_TRUE(raw->setEncryptionHandler(nullptr));
    EXPECT_EQ(second.drops, 1);
    raw->drop();

    EXPECT_EQ(first.holds + second.holds, 0);
    EXPECT_EQ(first.drops, 2);
    EXPECT_EQ(second.drops, 1);
}

TEST_F(ArchiveSystemTest, AHandlerThatThrowsOnHoldIsNotRegistered) {
    struct ThrowingHandler final : CompressionHandler {
        void hold() override { throw std::runtime_error("no"); }
        // Since hold() threw, no reference was taken, and a drop now would release one that
        // belongs to somebody else.
        void drop() override { ADD_FAILURE() << "dropped without a hold"; }
        bool wrapWriter(EntryWriter*, EntryWriter**) override { return false; }
        bool wrapReader(EntryReader*, EntryReader**) override { return false; }
    } handler;
    DebugLineCapture capture;
    EXPECT_FALSE(system->setCompressionHandler(3, &handler));
    // The exception does not reach the caller; it turns into a false result and exactly one debug
    // line.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in setCompressionHandler.\n"});
    EXPECT_EQ(static_cast<ArchiveSystemImpl*>(system.get())->findCompressionHandler(3), nullptr);
}

// The expected keys fit a swap of the two parts of a 16-bit language identifier: the low 10 bits
// move up by 6 and the top 6 bits go to the bottom. For 0x0407 that is 7 * 64 + 1 = 449 = 0x01C1,
// and for 0x0409 it is 9 * 64 + 1 = 577 = 0x0241, with the upper half 0xABCD ignored.
TEST_F(ArchiveSystemTest, SetLanguageStoresTheKeyOfTheLow16Bits) {
    auto* impl = static_cast<ArchiveSystemImpl*>(system.get());
    EXPECT_EQ(impl->language(), 0u);
    EXPECT_TRUE(system->setLanguage(0x0407));
    EXPECT_EQ(impl->language(), 0x01C1u);
    EXPECT_TRUE(system->setLanguage(0xABCD0409));
    EXPECT_EQ(impl->language(), 0x0241u);
}

TEST_F(ArchiveSystemTest, ANullPointerArgumentFailsWithTheOperationsLine) {
    ArchiveBuilder().add("a", 1, 0, "1").writeTo(path());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    ArchiveSystem& sys = *system;
    Archive& arc = *archive;
    const std::string file = path("other.arc");
    Archive* out = nullptr;

    struct Case {
        const char* line;
        std::function<bool()> call;
    };
    // The expected names are not always those of the method called: createEdit2 reports as
    // createEdit, while openEdit2 reports under its own name.
    const Case cases[] = {
        {"Exception in getArchiveSystem.\n", [] { return getArchiveSystem(nullptr); }},
        {"Exception in openRead.\n", [&] { return sys.openRead(file.c_str(), nullptr); }},
        {"Exception in openRead.\n", [&] { return sys.openRead(nullptr, &out); }},
        {"Exception in openPatch.\n", [&] { return sys.openPatch(file.c_str(), nullptr); }},
        {"Exception in openEdit.\n", [&] { return sys.openEdit(file.c_str(), nullptr); }},
        {"Exception in openEdit.\n", [&] { return sys.openEdit(nullptr, &out); }},
        {"Exception in openEdit2.\n", [&] { return sys.openEdit2(file.c_str(), nullptr); }},
        {"Exception in createEdit.\n", [&] { return sys.createEdit(file.c_str(), nullptr); }},
        {"Exception in createEdit.\n", [&] { return sys.createEdit2(file.c_str(), nullptr); }},
        {"Exception in createEdit.\n", [&] { return sys.createEdit2(nullptr, &out); }},
        {"Exception in setCompressionHandler.\n",
         [&] { return sys.setCompressionHandler(1, nullptr); }},
        {"Exception in getRevision.\n", [&] { return arc.getRevision(nullptr); }},
        {"Exception in getFlags.\n", [&] { return arc.getFlags(nullptr); }},
        {"Exception in getApplicationID.\n", [&] { return arc.getApplicationID(nullptr); }},
        {"Exception in getBaseRevision.\n", [&] { return arc.getBaseRevision(nullptr); }},
        {"Exception in setApplicationID.\n", [&] { return arc.setApplicationID(nullptr); }},
        {"Exception in deleteEntry.\n", [&] { return arc.deleteEntry(1, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the comparison demands exactly one line from that call.
        DebugLineCapture capture;
        EXPECT_FALSE(c.call()) << c.line;
        EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    }
    // The create calls with a null out-parameter were given this path, so they must have failed
    // before creating the file.
    EXPECT_FALSE(std::filesystem::exists(file));

    // The out-parameter is cleared before the path is looked at.
    for (OpenMode mode : {OpenMode::openRead, OpenMode::openPatch, OpenMode::openEdit,
                          OpenMode::openEdit2, OpenMode::createEdit, OpenMode::createEdit2}) {
        DebugLineCapture quiet;
        // Starts from a non-null pointer so that the clearing can be seen. It is only borrowed:
        // the archive stays owned by the held pointer above, and nothing is dropped through out.
        out = &arc;
        EXPECT_FALSE(openWith(sys, mode, nullptr, &out));
        EXPECT_EQ(out, nullptr) << nameOf(mode);
    }
}

TEST_F(ArchiveSystemTest, HeaderPropertiesReadBackAsSetAndTextsAreStoredAsFixedFields) {
    Held<Archive> archive = open(OpenMode::createEdit, path());
    ASSERT_TRUE(archive);
    std::uint32_t value = 0;
    // The three properties get different values, so a getter that read a neighbouring field would
    // be noticed although they share one variable.
    EXPECT_TRUE(archive->setRevision(11));
    EXPECT_TRUE(archive->getRevision(&value));
    EXPECT_EQ(value, 11u);
    EXPECT_TRUE(archive->setBaseRevision(12));
    EXPECT_TRUE(archive->getBaseRevision(&value));
    EXPECT_EQ(value, 12u);
    EXPECT_TRUE(archive->setFlags(13));
    EXPECT_TRUE(archive->getFlags(&value));
    EXPECT_EQ(value, 13u);

    char id[17] = {};
    // A marker just behind the 16-byte field: it must survive both reads, which shows that
    // getApplicationID writes 16 bytes and no more. A caller's buffer must have room for all 16,
    // even for a short text.
    id[16] = '#';
    EXPECT_TRUE(archive->setApplicationID("seventeen chars!!"));
    EXPECT_TRUE(archive->getApplicationID(id));
    EXPECT_EQ(std::string(id, 17), "seventeen chars!#");  // 16 bytes written, no terminator
    EXPECT_TRUE(archive->setApplicationID("short"));
    EXPECT_TRUE(archive->getApplicationID(id));
    // The 5 characters are followed by 11 zero bytes, so the rest of the longer text stored before
    // is gone as well.
    EXPECT_EQ(std::string(id, 17), std::string("short") + std::string(11, '\0') + "#");
}

// The refusal is an ordinary false result and not an exception, hence the empty capture. The test
// makes a single call on a new archive and says nothing about later ones.
TEST_F(ArchiveSystemTest, TheFirstCreateEntryAlwaysFailsWithoutALine) {
    Held<Archive> archive = open(OpenMode::createEdit, path());
    ASSERT_TRUE(archive);
    DebugLineCapture capture;
    EXPECT_FALSE(archive->createEntry(1, 2, 3, 4, 5, 6));
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace tl2::test
