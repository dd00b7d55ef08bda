#include "installation_check.h"

#include <tl2/held.h>
#include <tl2/journal.h>
#include <tl2/patch_revision.h>
#include <tl2/platform/file.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "absolute_path.h"
#include "ascii.h"
#include "dialog_fills.h"
#include "failed_call.h"
#include "payload_check.h"
#include "relative_path.h"

namespace tl2::patcher {
namespace {

// Versions compare as byte strings, not as numbers: 2.0.9 is above 2.0.10.
bool isNewerVersion(std::string_view installed, std::string_view patch) {
    return std::lexicographical_compare(
        patch.begin(), patch.end(), installed.begin(), installed.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
}

// Only the first three letters name the language; a shorter one differs.
bool sameLanguage(std::string_view installed, std::string_view patch) {
    return equalsIgnoringCase(installed.substr(0, 3), patch.substr(0, 3));
}

std::optional<Installation> readInstallation(Registry& registry,
                                             std::unique_ptr<RegistryKey>& installationKey) {
    const auto pathsKey = registry.openUserKey(installationPathsKeyPath, Registry::Access::read);
    installationKey = registry.openUserKey(installationKeyPath, Registry::Access::read);
    Installation installation;
    if (!pathsKey || !installationKey || !installationKey->hasValue("path.install") ||
        !installationKey->readText("lang", languageCapacity, &installation.language)) {
        return std::nullopt;
    }
    if (!installationKey->readText("Version", versionCapacity, &installation.version)) {
        installation.version = defaultInstalledVersion;
    }
    return installation;
}

bool checkVersionAndLanguage(Ui& ui, const PatchControl& control,
                             const Installation& installation) {
    if (isNewerVersion(installation.version, control.patchVersion)) {
        ui.showDialog(Dialog::wrongVersion,
                      fillVersionTexts(control.patchVersion, installation.version));
        return false;
    }
    if (!sameLanguage(installation.language, control.patchLanguage)) {
        ui.showDialog(Dialog::wrongLanguage,
                      fillLanguageTexts(control.patchLanguage, installation.language));
        return false;
    }
    return true;
}

bool runChecks(Ui& ui, Registry& registry, ArchiveSystem* archives, PatchControl& control,
               Installation& installation) {
    std::unique_ptr<RegistryKey> installationKey;
    std::optional<Installation> found = readInstallation(registry, installationKey);
    if (!found) {
        ui.showDialog(Dialog::installationIncorrect);
        return false;
    }
    installation = std::move(*found);
    return checkVersionAndLanguage(ui, control, installation) &&
           verifyFiles(ui, *installationKey, archives, control, installation);
}

// The two folders that the relative paths are joined to.
struct Folders {
    std::string installation;
    std::string patch;
};

// The folders that the relative paths are joined to. Nothing when they cannot
// be had: dialog 102 has been shown then, unless path.install could not be
// read, which ends the run without one.
std::optional<Folders> findFolders(Ui& ui, RegistryKey& installationKey) {
    std::string installPath;
    // A path that fills the whole value leaves no room for its terminator.
    if (!installationKey.readText("path.install", installPathCapacity, &installPath) ||
        installPath.size() >= installPathCapacity) {
        return std::nullopt;
    }
    char current[maxPathLength + 1];
    std::optional<std::string> installation;
    std::optional<std::string> patch;
    if (!installPath.empty() && platform::currentDirectory(current, sizeof current)) {
        installation = absoluteFolder(installPath);
        patch = absoluteFolder(current);
    }
    if (!installation || !patch) {
        ui.showDialog(Dialog::installationIncorrect);
        return std::nullopt;
    }
    return Folders{std::move(*installation), std::move(*patch)};
}

class FileVerifier {
public:
    FileVerifier(Ui& ui, ArchiveSystem* archives, const Folders& folders)
        : ui_(ui), archives_(archives), folders_(folders) {}

    bool verify(FileEntry& entry) {
        if (entry.source.empty() && entry.destination.empty()) return true;
        return makeAbsolute(entry.destination, folders_.installation) &&
               (!entry.isPatch || readInstalledRevision(entry)) &&
               makeAbsolute(entry.source, folders_.patch) && sourceExists(entry.source) &&
               (!entry.isPatch ||
                readRevision(entry.source, &ArchiveSystem::openPatch, &entry.patchRevision)) &&
               (!entry.isPatch || checkRevisions(entry));
    }

private:
    bool makeAbsolute(std::string& path, const std::string& folder) {
        std::optional<std::string> absolute = absolutePathInside(folder, path);
        if (!absolute) return missing(path);
        path = std::move(*absolute);
        return true;
    }

    using ArchiveOpen = bool (ArchiveSystem::*)(const char* path, Archive** archive);

    // The installed archive is opened for reading, the patch archive as a
    // patch. Either is released at once: the merge opens the installed one
    // again for editing, which succeeds only while no other handle is open.
    bool readRevision(const std::string& path, ArchiveOpen open, std::uint32_t* revision) {
        Archive* opened = nullptr;
        if (!archives_ || !(archives_->*open)(path.c_str(), &opened)) return missing(path);
        const Held<Archive> archive(opened);
        return archive->getRevision(revision) || missing(path);
    }

    // A merge that an earlier run left unfinished (the run was ended from
    // outside) is undone or finished first, as the merge's own open would
    // do: while the merge is under way no read open accepts the archive, and
    // the patch could never be applied again. A journal that cannot be
    // recovered leaves the archive refused, and the debugger output says why.
    bool readInstalledRevision(FileEntry& entry) {
        if (archives_ && hasJournal(entry.destination.c_str())) {
            static_cast<void>(
                recoverJournalOrSayWhy(entry.destination.c_str(), "checkInstallation"));
        }
        return readRevision(entry.destination, &ArchiveSystem::openRead, &entry.installedRevision);
    }

    // A folder counts as present too.
    bool sourceExists(const std::string& source) {
        return platform::pathExists(source.c_str()) || missing(source);
    }

    bool checkRevisions(const FileEntry& entry) {
        if (patchRevisionFits(entry.patchRevision, entry.installedRevision)) return true;
        ui_.showDialog(Dialog::wrongVersion,
                       fillRevisionTexts(entry.patchRevision, entry.installedRevision));
        return false;
    }

    bool missing(const std::string& path) {
        ui_.showDialog(Dialog::missingFile, fillMissingFileText(path));
        return false;
    }

    Ui& ui_;
    ArchiveSystem* archives_;
    const Folders& folders_;
};

bool makeRegistryPathsAbsolute(Ui& ui, PatchControl& control, const std::string& installation) {
    for (RegistryEntry& entry : control.registryEntries) {
        if (!entry.isPath || (entry.name.empty() && entry.value.empty())) continue;
        if (!isSafeRelativePath(entry.value)) {
            ui.showDialog(Dialog::corruptControlFile);
            return false;
        }
        std::optional<std::string> absolute = absolutePathInside(installation, entry.value);
        if (!absolute) {
            ui.showDialog(Dialog::installationIncorrect);
            return false;
        }
        entry.value = std::move(*absolute);
    }
    return true;
}

}  // namespace

bool checkInstallation(Ui& ui, Registry& registry, ArchiveSystem* archives, PatchControl& control,
                       Installation& installation) {
    ui.markStepRunning(StepLabel::installationCheck);
    bool passed = false;
    try {
        passed = runChecks(ui, registry, archives, control, installation);
    } catch (...) {
        // Memory ran out before the check could tell what it found.
        ui.showDialog(Dialog::installationIncorrect);
    }
    ui.markStepEnded(StepLabel::installationCheck);
    return passed;
}

bool verifyFiles(Ui& ui, RegistryKey& installationKey, ArchiveSystem* archives,
                 PatchControl& control, Installation& installation) {
    const std::optional<Folders> folders = findFolders(ui, installationKey);
    if (!folders) return false;
    installation.folder = folders->installation;
    FileVerifier verifier(ui, archives, *folders);
    for (FileEntry& entry : control.files) {
        if (!verifier.verify(entry)) return false;
    }
    return makeRegistryPathsAbsolute(ui, control, installation.folder) &&
           checkPayloadChecksums(ui, control, folders->patch);
}

}  // namespace tl2::patcher
