// The image editor's user settings: the size and colour of a new base image, the rubber band's handles and pivot,
// the shade and frame of the view's area outside the image, and the one position every editor dialog reopens at.
// They live in one program-wide module, kept as section "ImageEditor" of the IDE's settings store and in
// stand-alone image-editor settings files (".VIE").
#pragma once

#include "forms/Forms.h"
#include "kernel/SuperMemINI.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx {

// The colours the image editor paints with now: its current background colour, the shade of the area outside the
// image and the frame around the image.
struct TImageEditorColors {
    TColor32 BackgroundColor = 0xFFFFFFFF;
    TColor32 UnUsedFillColor = 0x7F3F3F3F;
    TColor32 UnUsedRectColor = 0xFF00FF00;
};
extern TImageEditorColors vImageEditorColors;

// A colour of the settings as text: "$" and eight upper-case hexadecimal digits, alpha first.
std::string Color32ToText(TColor32 color);
// A colour name of the window library (clWhite, clBtnFace: opaque) or an integer text, decimal or hexadecimal after
// "$", of at most 32 bits; other text raises EConvertError.
TColor32 TextToColor32(const std::string& text);

class TImgDataModule : public TDataModule {
    VX_CLASS(TImgDataModule, TDataModule)
public:
    explicit TImgDataModule(TComponent* owner);

    // The nine settings take their defaults; LastDialogPosition stays.
    void SetDefaultSettings();
    // Section "ImageEditor" in the order LastFormsPosX, LastFormsPosY, Width, Height, HandleSize, PivotVisible,
    // BackgroundColor, HandleFill, HandleFrame, UnUsedFillColor, UnUsedRectColor; nothing for nil.
    void SaveSettingsToIni(TSuperMemINI* ini);
    // The same keys, a missing one keeping the current value. A colour that is no colour, or a size outside the
    // settings page's range (Width and Height 1..10000, HandleSize 1..40), raises EConvertError naming the key,
    // and then no setting changes. Nothing for nil.
    void LoadSettingsFromIni(TSuperMemINI* ini);
    // A file of section "Tarvenhold" (WhatIs) then the settings, written through a temporary file.
    void SaveSettingsToFile(const std::string& fileName);
    // Nothing when the file does not exist; its WhatIs is not looked at.
    void LoadSettingsFromFile(const std::string& fileName);
    // The same on the IDE's shared settings store.
    void StoreSettingsToIDEIni();
    void ReadSettingsFromIDEIni();

    int32_t Width = 256;
    int32_t Height = 256;
    int32_t HandleSize = 3;
    TColor32 BackgroundColor = 0xFFFFFFFF;
    TColor32 HandleFill = 0xFFFFFFFF;
    TColor32 HandleFrame = 0xFF000000;
    bool PivotVisible = true;
    TColor32 UnUsedFillColor = 0x7F3F3F3F;
    TColor32 UnUsedRectColor = 0xFF00FF00;
    // Where the editor's dialogs reopen (screen pixels); used only when it lies well inside the screen.
    TPoint LastDialogPosition{0, 0};
};

// The one module, made with its defaults on the first call and owned by the application.
TImgDataModule* GetImgDataModule();

} // namespace vx
