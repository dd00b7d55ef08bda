/*
 * Paints a static control whose full text is a path too long for its width. The control's font
 * goes into the device context first, because both the fitting test and the final drawing depend
 * on it. The shortened text is then drawn over a fill made with the parent's brush.
 */
#include "path_control.h"

#include <string>
#include <string_view>

#include "../src/shortened_path.h"

namespace tl2::patcher {
namespace {

std::string windowText(HWND window) {
    // The reported length leaves out the terminator, so a 4-character text needs a buffer of 5;
    // the count GetWindowTextA returns cuts it back to 4. An empty text gives an empty string.
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The brush the dialog gives its static controls.
HBRUSH backgroundOf(const DRAWITEMSTRUCT& item) {
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(item.hwndItem), WM_CTLCOLORSTATIC,
                     reinterpret_cast<WPARAM>(item.hDC), reinterpret_cast<LPARAM>(item.hwndItem)));
    // System colour brushes belong to Windows, so the caller never deletes what it gets here.
    return brush ? brush : GetSysColorBrush(COLOR_3DFACE);
}

}  // namespace

void drawPathControl(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const auto font = reinterpret_cast<HFONT>(SendMessageA(item.hwndItem, WM_GETFONT, 0, 0));
    const HGDIOBJ previousFont = font ? SelectObject(dc, font) : nullptr;
    RECT place = item.rcItem;
    const LONG width = place.right - place.left;
    const std::string shown =
        shortenPathInTheMiddle(windowText(item.hwndItem), [&](std::string_view text) {
            SIZE size{};
            GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
            return size.cx <= width;
        });
    FillRect(dc, &place, backgroundOf(item));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // A path's "&" is shown as it is, never as an accelerator.
    DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &place,
              DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    // The device context is lent for one drawing, so its earlier font goes back in.
    if (previousFont) SelectObject(dc, previousFont);
}

}  // namespace tl2::patcher
