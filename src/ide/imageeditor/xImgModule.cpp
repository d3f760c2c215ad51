/*
 * Keeps the image editor's settings in one data module, created on first use, and converts them to
 * and from ini text. The IDE's own ini and separate settings files share the same pair of
 * routines, SaveSettingsToIni and LoadSettingsFromIni. The application owns the module and may
 * free it first, so a small watch component clears the global pointer when that happens. Colours
 * are written as hexadecimal text, but colour names and plain numbers are read as well.
 */
#include "ide/imageeditor/xImgModule.h"

#include "ide/imageeditor/IdeImageEditorUnitSections.h"
#include "ide/shell/FCommonProgramVars.h"
#include "raster/GR32.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"

#include <cstdio>

namespace vx {

// Separate from the module's colours: loading or resetting the module leaves these alone, and the
// settings page copies three colours here when it stores.
TImageEditorColors vImageEditorColors;

namespace {

constexpr const char* Section = "ImageEditor";
TImgDataModule* gModule = nullptr;

// Frees the module when something else frees it first (the application at its end).
class TModuleWatch : public TComponent {
public:
    TModuleWatch() : TComponent(nullptr) {}

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // Only the pointer is cleared, as the module is already being destroyed. The next
        // GetImgDataModule then makes a new one.
        if (operation == opRemove && component == gModule)
            gModule = nullptr;
    }
};
TModuleWatch* gWatch = nullptr;

// A missing key yields the current value, which passes through the same range check. Parsing in 64
// bits lets a text such as "3000000000" be refused by the range check rather than wrap around. For
// Width, "0" and "10001" both throw.
int32_t ReadSize(TSuperMemINI* ini, const char* key, int32_t current, int32_t low, int32_t high)
{
    const std::string text = ini->ReadString(Section, key, IntToStr(current));
    int64_t value = 0;
    if (!TryStrToInt64(text, value) || value < low || value > high)
        throw EConvertError(std::string("'") + text + "' is not a valid " + key + " (" + IntToStr(low) + ".." +
                            IntToStr(high) + ")");
    return static_cast<int32_t>(value);
}

TColor32 ReadColor32(TSuperMemINI* ini, const char* key, TColor32 current)
{
    const std::string text = ini->ReadString(Section, key, Color32ToText(current));
    try {
        return TextToColor32(text);
    } catch (const EConvertError&) {
        // Thrown anew so that the message names the key as well as the text.
        throw EConvertError("'" + text + "' is not a valid colour for " + key);
    }
}

} // namespace

std::string Color32ToText(TColor32 color)
{
    // Needs ten characters: the dollar sign, eight digits and the terminator. Zero padding keeps
    // the width fixed, so 0x00FF00 with no alpha becomes "$0000FF00".
    char text[12];
    std::snprintf(text, sizeof text, "$%.8X", static_cast<unsigned>(color));
    return text;
}

TColor32 TextToColor32(const std::string& text)
{
    int32_t named = 0;
    // Names are tried first; a named colour goes through Color32 to change from TColor's byte
    // order.
    if (IdentToColor(text, named))
        return Color32(static_cast<TColor>(named));
    int64_t value = 0;
    // The range spans signed and unsigned 32-bit values, so "-1" and "$FFFFFFFF" both give
    // 0xFFFFFFFF.
    if (!TryStrToInt64(text, value) || value < INT32_MIN || value > UINT32_MAX)
        throw EConvertError("'" + text + "' is not a valid colour");
    return static_cast<TColor32>(value);
}

TImgDataModule::TImgDataModule(TComponent* owner) : TDataModule(owner)
{
    SetName("ImgDataModule");
}

// LastDialogPosition is not reset. The numbers lie inside the ranges LoadSettingsFromIni accepts,
// which matters because they serve as its fallback for missing keys.
void TImgDataModule::SetDefaultSettings()
{
    Width = 256;
    Height = 256;
    HandleSize = 3;
    BackgroundColor = 0xFFFFFFFF;
    HandleFill = 0xFFFFFFFF;
    HandleFrame = 0xFF000000;
    PivotVisible = true;
    UnUsedFillColor = 0x7F3F3F3F;
    UnUsedRectColor = 0xFF00FF00;
}

void TImgDataModule::SaveSettingsToIni(TSuperMemINI* ini)
{
    if (ini == nullptr)
        return;
    ini->WriteInteger(Section, "LastFormsPosX", LastDialogPosition.X);
    ini->WriteInteger(Section, "LastFormsPosY", LastDialogPosition.Y);
    ini->WriteInteger(Section, "Width", Width);
    ini->WriteInteger(Section, "Height", Height);
    ini->WriteInteger(Section, "HandleSize", HandleSize);
    // Written as "1" or "0", the form ReadBool reads back.
    ini->WriteString(Section, "PivotVisible", PivotVisible ? "1" : "0");
    ini->WriteString(Section, "BackgroundColor", Color32ToText(BackgroundColor));
    ini->WriteString(Section, "HandleFill", Color32ToText(HandleFill));
    ini->WriteString(Section, "HandleFrame", Color32ToText(HandleFrame));
    ini->WriteString(Section, "UnUsedFillColor", Color32ToText(UnUsedFillColor));
    ini->WriteString(Section, "UnUsedRectColor", Color32ToText(UnUsedRectColor));
}

void TImgDataModule::LoadSettingsFromIni(TSuperMemINI* ini)
{
    if (ini == nullptr)
        return;
    // Everything is read before anything is taken, so a bad value leaves the settings as they were.
    const int32_t x = ReadSize(ini, "LastFormsPosX", LastDialogPosition.X, INT32_MIN, INT32_MAX);
    const int32_t y = ReadSize(ini, "LastFormsPosY", LastDialogPosition.Y, INT32_MIN, INT32_MAX);
    const int32_t width = ReadSize(ini, "Width", Width, 1, 10000);
    const int32_t height = ReadSize(ini, "Height", Height, 1, 10000);
    const int32_t handleSize = ReadSize(ini, "HandleSize", HandleSize, 1, 40);
    const bool pivotVisible = ini->ReadBool(Section, "PivotVisible", PivotVisible);
    const TColor32 background = ReadColor32(ini, "BackgroundColor", BackgroundColor);
    const TColor32 handleFill = ReadColor32(ini, "HandleFill", HandleFill);
    const TColor32 handleFrame = ReadColor32(ini, "HandleFrame", HandleFrame);
    const TColor32 unUsedFill = ReadColor32(ini, "UnUsedFillColor", UnUsedFillColor);
    const TColor32 unUsedRect = ReadColor32(ini, "UnUsedRectColor", UnUsedRectColor);
    // From here on nothing is read or converted any more, so the settings change together.
    LastDialogPosition = {x, y};
    Width = width;
    Height = height;
    HandleSize = handleSize;
    PivotVisible = pivotVisible;
    BackgroundColor = background;
    HandleFill = handleFill;
    HandleFrame = handleFrame;
    UnUsedFillColor = unUsedFill;
    UnUsedRectColor = unUsedRect;
}

void TImgDataModule::SaveSettingsToFile(const std::string& fileName)
{
    // A fresh ini in memory, so the file holds just the heading entry and the image editor's
    // section, nothing from the IDE's ini.
    TSuperMemINI ini;
    ini.WriteString("Tarvenhold", "WhatIs", " \"Image Editor Settings File\"");
    SaveSettingsToIni(&ini);
    ini.SaveToFile(fileName);
}

void TImgDataModule::LoadSettingsFromFile(const std::string& fileName)
{
    // A missing file leaves the settings as they are, without an error.
    if (!FileExists(fileName))
        return;
    TSuperMemINI ini;
    ini.LoadFromFile(fileName);
    LoadSettingsFromIni(&ini);
}

void TImgDataModule::StoreSettingsToIDEIni()
{
    SaveSettingsToIni(GetIDEFormsIni());
}

void TImgDataModule::ReadSettingsFromIDEIni()
{
    LoadSettingsFromIni(GetIDEFormsIni());
}

TImgDataModule* GetImgDataModule()
{
    if (gModule == nullptr) {
        gModule = new TImgDataModule(Application());
        // Without this request the watch would not hear of the module's end. Before initialisation
        // there is no watch, and the module is made unwatched.
        if (gWatch != nullptr)
            gModule->FreeNotification(gWatch);
        // Defaults are set before the module is handed out; values from an ini arrive only when a
        // caller asks for them.
        gModule->SetDefaultSettings();
    }
    return gModule;
}

void xImgModuleInitialization()
{
    gWatch = new TModuleWatch;
}

void xImgModuleFinalization()
{
    // The module goes while the watch still exists, so its removal is notified and clears gModule.
    // The explicit null covers a module made without a watch, and deleting a null pointer is
    // harmless if none was ever made.
    delete gModule;
    gModule = nullptr;
    delete gWatch;
    gWatch = nullptr;
    vImageEditorColors = TImageEditorColors();
}

} // namespace vx
