#include "patch_application.h"

#include <tl2/platform/file.h>

#include <memory>
#include <string>

#include "archive_patch.h"
#include "failed_call.h"
#include "file_copy.h"
#include "native_path.h"

namespace tl2::patcher {
namespace {

// Creates the folders of path that are missing, below folder (which exists
// and ends in its separator); a patch may bring a new folder, and the control
// file has no other way to make one.
bool createMissingFolders(const std::string& path, const std::string& folder) {
    for (std::size_t end = path.find(pathSeparator, folder.size()); end != std::string::npos;
         end = path.find(pathSeparator, end + 1)) {
        const std::string parent = path.substr(0, end);
        if (!platform::pathExists(parent.c_str()) && !platform::createDirectory(parent.c_str())) {
            return false;
        }
    }
    return true;
}

bool applyFile(Ui& ui, ArchiveSystem* archives, const FileEntry& entry,
               const Installation& installation) {
    if (entry.isPatch) return archives && applyArchivePatch(ui, *archives, entry);
    return replaceFile(ui, entry, installation);
}

bool writeRegistryValues(Ui& ui, Registry& registry, const PatchControl& control) {
    if (control.registryEntries.empty()) return true;
    std::unique_ptr<RegistryKey> key;
    const bool opened = succeeds([&] {
        key = registry.openUserKey(installationKeyPath, Registry::Access::setValue);
        return key != nullptr;
    });
    if (!opened) return false;  // silently, as the run has always ended here
    for (const RegistryEntry& entry : control.registryEntries) {
        // An entry never filled would otherwise empty the key's default value.
        if (entry.name.empty() && entry.value.empty()) continue;
        if (!succeeds([&] { return writeRegistryValue(*key, entry); })) {
            ui.showDialog(Dialog::registryWriteFailed);
            return false;
        }
    }
    return true;
}

}  // namespace

bool applyPatch(Ui& ui, Registry& registry, ArchiveSystem* archives, const PatchControl& control,
                const Installation& installation) {
    ui.markStepRunning(StepLabel::apply);
    ui.pumpMessages();  // paints the label
    for (const FileEntry& entry : control.files) {
        if (entry.source.empty() && entry.destination.empty()) continue;
        if (!succeeds([&] { return applyFile(ui, archives, entry, installation); })) {
            ui.showDialog(Dialog::copyFailed);
            return false;
        }
    }
    if (!writeRegistryValues(ui, registry, control)) return false;
    ui.markStepEnded(StepLabel::apply);
    return true;
}

bool replaceFile(Ui& ui, const FileEntry& entry, const Installation& installation) {
    const char* source = entry.source.c_str();
    const char* destination = entry.destination.c_str();
    // Deleting the destination would delete the payload itself.
    if (platform::sameFile(source, destination)) return true;
    platform::deleteFile(destination);  // a missing file is fine
    const bool copied = succeeds([&] {
        return createMissingFolders(entry.destination, installation.folder) &&
               copyFileWithProgress(ui, source, destination) == CopyResult::copied;
    });
    // A copy cut short by a throw leaves its part of the file behind.
    if (!copied) platform::deleteFile(destination);
    return copied;
}

bool writeRegistryValue(RegistryKey& key, const RegistryEntry& entry) {
    return key.writeText(entry.name.c_str(), entry.value.c_str());
}

}  // namespace tl2::patcher
