// The clipboard under Qt: once the QApplication exists the program's clipboard (rtl/graphics/Clipbrd.h) is the
// system's. Text goes as UTF-8 text; CF_BITMAP as an image that other programs read in their own image formats;
// every other format as a block of bytes under a MIME type made from the format's registered name
// (ClipboardMimeType), so that two programs that register the same name exchange data; a component therefore
// travels as one binary component stream under the MIME type of "Velmarax Component".
#pragma once

#include "rtl/graphics/Clipbrd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// "application/x-velmarax-" and the name in lower case, each byte other than a-z, 0-9, "-" and "." written as
// "_" and two lower-case hex digits ("Bitmap32 Alpha Channel" is "application/x-velmarax-bitmap32_20alpha_20channel").
std::string ClipboardMimeType(const std::string& formatName);

// Qt's system clipboard. Setting a format keeps the formats set since the last Clear, as long as the clipboard
// still holds what this program put there. Main thread, while the QApplication exists.
class TQtClipboardBackend : public TClipboardBackend {
public:
    void Clear() override;
    bool HasFormat(uint32_t format, const std::string& name) override;
    std::string GetText() override;
    void SetText(const std::string& text) override;
    bool GetBlock(uint32_t format, const std::string& name, std::vector<uint8_t>& data) override;
    void SetBlock(uint32_t format, const std::string& name, const std::vector<uint8_t>& data) override;
};
// The one backend the Qt widget set makes the program's clipboard while it runs.
TQtClipboardBackend& QtClipboardBackend();

} // namespace vx
