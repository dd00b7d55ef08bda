// The two fonts of the status window's step labels.
#pragma once

#include <windows.h>

namespace tl2::patcher {

class StatusFonts {
public:
    // The normal font is the stock GUI font; the bold one is made from its
    // description with the weight raised by 300 (400 becomes 700). Without a
    // bold font the labels keep the normal one.
    StatusFonts();
    ~StatusFonts();
    StatusFonts(const StatusFonts&) = delete;
    StatusFonts& operator=(const StatusFonts&) = delete;

    HFONT normal() const { return normal_; }
    HFONT bold() const { return bold_ ? bold_ : normal_; }

private:
    HFONT normal_;
    HFONT bold_ = nullptr;
};

}  // namespace tl2::patcher
