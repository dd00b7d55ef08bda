// patcher.exe ended from outside, as the task manager ends it, at moments
// spread over an archive merge, then started again: the second run repairs
// the archive, applies the patch and ends with "Fertig!", leaving the archive
// byte for byte as a run that was never interrupted leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "varied_bytes.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kills = 5;

// 40 MiB in 400 entries; the patch replaces the first one, so that the
// compaction moves nearly everything, and every 40th, so that the gap grows
// from below to above a MiB while the compaction runs; it adds ten.
std::vector<ArchiveEntry> installedEntries() {
    std::vector<ArchiveEntry> entries;
    for (std::uint32_t n = 0; n < 400; ++n) {
        entries.push_back({"part" + std::to_string(n), 1, 0x0407, varied(100 << 10, n), n});
    }
    return entries;
}

std::vector<ArchiveEntry> patchEntries() {
    std::vector<ArchiveEntry> entries;
    for (std::uint32_t n = 0; n < 400; n += 40) {
        entries.push_back(
            {"part" + std::to_string(n), 1, 0x0407, varied(120 << 10, 1000 + n), 1000 + n});
    }
    for (std::uint32_t n = 0; n < 10; ++n) {
        entries.push_back({"new" + std::to_string(n), 2, 0x0407, varied(50 << 10, 2000 + n), n});
    }
    return entries;
}

// When the merge's journal came and went, as seen at each look.
struct JournalLife {
    std::optional<Clock::time_point> created;
    std::optional<Clock::time_point> removed;

    // True while the journal is there.
    bool look(const fs::path& journal) {
        const bool exists = fs::exists(journal);
        if (exists && !created) created = Clock::now();
        if (!exists && created && !removed) removed = Clock::now();
        return exists;
    }
    std::optional<Clock::duration> duration() const {
        if (!created || !removed) return std::nullopt;
        return *removed - *created;
    }
};

class InterruptedMerge : public InstalledGame {
protected:
    void SetUp() override {
        InstalledGame::SetUp();
        writeControlFile(
            "LANGUAGE: deu\nVERSION: 2.0.2\nFILECOUNT: 1\nREGISTRYCOUNT: 1\n"
            "FILE: 0\nSOURCE: patch\\world.dat\nDEST: data\\world.dat\nPATCH: 1\n"
            "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\nPATH: 0\n");
        writeArchive(windowsPath(pristine()), 3, installedEntries());
        writeArchive(patchPath("patch\\world.dat"), 4, patchEntries());
    }

    fs::path pristine() const { return root_ / "world.pristine"; }
    fs::path journal() const { return game("data/world.dat.tl2-journal"); }

    // The installation as it was before any run.
    void reinstall() const {
        fs::create_directories(game("data"));
        fs::remove(game("data/world.dat"));
        fs::remove(journal());
        fs::copy_file(pristine(), game("data/world.dat"));
        setGameValue(installationKey, "Version", "2.0.1");
    }

    // A run that ends by itself with "Fertig!" and exit code 0.
    void expectFinished(const SessionRecord& record, const std::string& which) const {
        EXPECT_EQ(record.exitCode, 0u) << which;
        ASSERT_FALSE(record.scenes.empty()) << which;
        EXPECT_EQ(record.captions().back(), finishedCaption)
            << which << ": " << testing::PrintToString(record.captions());
        EXPECT_FALSE(fs::exists(journal())) << which;
        EXPECT_EQ(gameValues().at("Version"), "2.0.2") << which;
    }
};

TEST_F(InterruptedMerge, EndsAsAnUninterruptedRunWhenStartedAgain) {
    // A clean run gives the archive to compare with and the time the merge
    // takes: the journal's life.
    reinstall();
    JournalLife cleanMerge;
    SessionScript watched;
    watched.pollInterval = std::chrono::milliseconds(1);
    watched.terminateWhen = [&] {
        cleanMerge.look(journal());
        return false;
    };
    expectFinished(run(watched), "the clean run");
    ASSERT_TRUE(cleanMerge.duration()) << "the journal of the merge was never seen";
    const std::string clean = fileBytes(game("data/world.dat"));
    Clock::duration merge = *cleanMerge.duration();
    std::cout << "the clean merge took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(merge).count()
              << " ms under Wine\n";

    // Each run is ended only while the journal is there. A merge that runs
    // faster than the time taken so far (the machine's load varies) may be
    // over before its moment: that run ends by itself and must have finished
    // too, and the later moments are taken from its shorter time.
    int interrupted = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        const std::string which = "kill " + std::to_string(kill);
        reinstall();
        const Clock::duration delay = merge * kill / (kills + 1);
        JournalLife life;
        SessionScript killer;
        killer.pollInterval = std::chrono::milliseconds(1);
        killer.terminateWhen = [&] {
            return life.look(journal()) && Clock::now() - *life.created >= delay;
        };
        const SessionRecord first = run(killer);
        if (first.terminated) {
            ++interrupted;
            expectFinished(run(), which + ", the run after it");
        } else {
            expectFinished(first, which + " that came too late");
            if (life.duration()) merge = std::min(merge, *life.duration());
        }
        EXPECT_TRUE(fileBytes(game("data/world.dat")) == clean)
            << which << ": the archive differs from the clean run's";
    }
    std::cout << interrupted << " of " << kills << " runs were ended during the merge\n";
    EXPECT_GT(interrupted, 0) << "no run was ended while its merge ran";
}

}  // namespace
}  // namespace tl2::patcher::e2e
