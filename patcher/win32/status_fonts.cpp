/*
 * Derives the bold label font from the stock GUI font and deletes only that one, since stock
 * objects need no deletion.
 */
#include "status_fonts.h"

namespace tl2::patcher {

StatusFonts::StatusFonts() : normal_(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) {
    LOGFONTA description;
    // Success returns the full size; otherwise bold_ stays null.
    if (GetObjectA(normal_, sizeof description, &description) == sizeof description) {
        description.lfWeight += 300;
        bold_ = CreateFontIndirectA(&description);
    }
}

StatusFonts::~StatusFonts() {
    if (bold_) DeleteObject(bold_);
}

}  // namespace tl2::patcher
