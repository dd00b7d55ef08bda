// The module that the font probe's hook loads into the patcher's process.
#include <windows.h>

#include "font_probe.h"

namespace {

int weightOf(HWND control) {
    auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
    if (!font) font = GetStockObject(SYSTEM_FONT);  // a control without a font draws with it
    LOGFONTA description;
    return GetObjectA(font, sizeof description, &description) == sizeof description
               ? static_cast<int>(description.lfWeight)
               : -1;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    fontProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probeMessage = RegisterWindowMessageA(FONT_PROBE_MESSAGE);
    if (code == HC_ACTION) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (call->message == probeMessage) {
            SetPropA(call->hwnd, FONT_PROBE_PROPERTY,
                     reinterpret_cast<HANDLE>(static_cast<INT_PTR>(weightOf(call->hwnd) + 1)));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
