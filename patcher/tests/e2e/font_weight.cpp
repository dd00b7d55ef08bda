/*
 * Finds a control's font weight by one of two paths. A control of the calling process is asked for
 * its font handle, which is described on the spot. For a control of another process, the probe
 * module's hook is set on the window's thread, a registered message makes the hook store the
 * weight in a window property, and that property is read back. The module handle and the hooks are
 * static, so later calls reuse them.
 */
#include "font_weight.h"

#include <map>
#include <mutex>
#include <string>

#include "font_probe.h"

namespace tl2::patcher::e2e {
namespace {

int weightOfFont(HGDIOBJ font) {
    if (!font) font = GetStockObject(SYSTEM_FONT);
    LOGFONTA description;
    return GetObjectA(font, sizeof description, &description) == sizeof description
               ? static_cast<int>(description.lfWeight)
               : unreadableWeight;
}

// The probe module lies beside the test program.
HMODULE probeModule() {
    static const HMODULE module = [] {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, sizeof path);
        std::string folder = path;
        folder.erase(folder.find_last_of("\\/") + 1);
        return LoadLibraryA((folder + "e2e_font_probe.dll").c_str());
    }();
    return module;
}

// Sets the probe's hook on a thread once; the hooks stay until the test program ends.
bool probeThread(DWORD threadId) {
    static std::mutex mutex;
    static std::map<DWORD, HHOOK> hooks;
    const std::lock_guard lock(mutex);
    // A failed attempt stays in the map as a null hook, so later calls for the same thread return
    // false without trying again.
    if (hooks.count(threadId)) return hooks[threadId] != nullptr;
    HMODULE module = probeModule();
    const auto hook = module ? reinterpret_cast<HOOKPROC>(
                                   reinterpret_cast<void*>(GetProcAddress(module, FONT_PROBE_HOOK)))
                             : nullptr;
    hooks[threadId] = hook ? SetWindowsHookExA(WH_CALLWNDPROC, hook, module, threadId) : nullptr;
    return hooks[threadId] != nullptr;
}

}  // namespace

int fontWeightOf(HWND control) {
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(control, &processId);
    if (processId == GetCurrentProcessId()) {
        return weightOfFont(reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
    }
    if (!probeThread(threadId)) return unreadableWeight;
    static const UINT probeMessage = RegisterWindowMessageA(FONT_PROBE_MESSAGE);
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(control, probeMessage, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored))
        return 0;
    // The hook stores the weight plus one, so 701 reads as 700. A property that was never set
    // reads as null, which gives -1, the value of unreadableWeight.
    return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(control, FONT_PROBE_PROPERTY))) - 1;
}

}  // namespace tl2::patcher::e2e
