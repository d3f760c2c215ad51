// The image editor's settings: their defaults, section "ImageEditor" and the ".VIE" file as text, colours read as
// names or numbers, refused values, missing keys and files; and the 32-bit colour swatch: its frame, its
// checkerboard, its change event and the colour dialog with alpha it opens.
#include "ide/imageeditor/XGR32_G32ColorPickerPanel.h"
#include "ide/imageeditor/xImgModule.h"

#include "forms/Forms.h"
#include "forms/WidgetSet.h"
#include "forms/qt/QtWidgetSet.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "raster/GR32.h"
#include "rtl/SysUtils.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vx {
namespace {

// Checks the image editor's settings module and its 32-bit colour swatch from outside, through
// text, pixels and events. The settings cases share one program-wide module, so a fixture resets
// it around each of them, and they send values through a file, the IDE's shared store or an
// in-memory ini. The swatch cases build their own panel and compare exact pixels, count change
// events, and drive the modal colour dialog from a timer.
std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode keeps the line ends as given. The stream is a temporary, so it is flushed and closed
// before the function returns and the file can be loaded at once.
void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class ImgModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The module outlives the test and is not deleted here. Resetting the settings leaves
        // LastDialogPosition alone, so the position is cleared separately, both here and in
        // TearDown, or one case's values would reach the next.
        module = GetImgDataModule();
        module->SetDefaultSettings();
        module->LastDialogPosition = {0, 0};
    }
    void TearDown() override
    {
        module->SetDefaultSettings();
        module->LastDialogPosition = {0, 0};
    }
    TTempFolder folder{"vx_img_module"};
    TImgDataModule* module = nullptr;
};

TEST_F(ImgModuleTest, TheFileAtTheDefaultsReadsAsWrittenByHand)
{
    EXPECT_EQ(GetImgDataModule(), module) << "one module for the program";
    module->Width = 17;
    module->PivotVisible = false;
    module->LastDialogPosition = {120, 80};
    module->SetDefaultSettings();
    EXPECT_EQ(module->Width, 256);
    EXPECT_TRUE(module->PivotVisible);
    EXPECT_EQ(module->LastDialogPosition.X, 120) << "the defaults leave the dialog position";
    EXPECT_EQ(module->LastDialogPosition.Y, 80);

    const auto path = folder.Path() / "settings.VIE";
    module->SaveSettingsToFile(path.string());
    // The whole file is compared, which fixes the key order, the CR LF line ends, booleans as 0 or
    // 1, colours as $ with eight hex digits, and the blank line closing each section.
    EXPECT_EQ(FileText(path), "[Tarvenhold]\r\n"
                              "WhatIs= \"Image Editor Settings File\"\r\n"
                              "\r\n"
                              "[ImageEditor]\r\n"
                              "LastFormsPosX=120\r\n"
                              "LastFormsPosY=80\r\n"
                              "Width=256\r\n"
                              "Height=256\r\n"
                              "HandleSize=3\r\n"
                              "PivotVisible=1\r\n"
                              "BackgroundColor=$FFFFFFFF\r\n"
                              "HandleFill=$FFFFFFFF\r\n"
                              "HandleFrame=$FF000000\r\n"
                              "UnUsedFillColor=$7F3F3F3F\r\n"
                              "UnUsedRectColor=$FF00FF00\r\n"
                              "\r\n");

    // The same section in the IDE's shared store.
    FCommonProgramVarsFinalization();
    FCommonProgramVarsInitialization();
    module->StoreSettingsToIDEIni();
    TStringList keys;
    GetIDEFormsIni()->ReadSectionValues("ImageEditor", &keys);
    // Two position keys, four plain settings and five colours make eleven. They come in the file's
    // order, so index 5 is PivotVisible and index 9 UnUsedFillColor.
    ASSERT_EQ(keys.Count(), 11);
    EXPECT_EQ(keys.Strings(0), "LastFormsPosX=120");
    EXPECT_EQ(keys.Strings(5), "PivotVisible=1");
    EXPECT_EQ(keys.Strings(9), "UnUsedFillColor=$7F3F3F3F");
    // This changes memory only; the store still holds 256, which the read has to bring back.
    module->Height = 5;
    module->ReadSettingsFromIDEIni();
    EXPECT_EQ(module->Height, 256);
}

TEST_F(ImgModuleTest, ColoursReadAsNamesOrNumbers)
{
    struct TCase {
        const char* Text;
        TColor32 Expected;
    };
    // Numbers are taken as 32 bits with alpha on top: -1 wraps to $FFFFFFFF and 2130706432 is
    // $7F000000. Names give opaque colours, so clBlack is $FF000000 while "0" is fully
    // transparent.
    const TCase cases[] = {
        {"clWhite", 0xFFFFFFFF},   {"4294967295", 0xFFFFFFFF}, {"$FFFFFFFF", 0xFFFFFFFF}, {"-1", 0xFFFFFFFF},
        {"$7F3F3F3F", 0x7F3F3F3F}, {"$7f3f3f3f", 0x7F3F3F3F},  {"clBlack", 0xFF000000},   {"clRed", 0xFFFF0000},
        {"0", 0x00000000},         {"2130706432", 0x7F000000},
    };
    for (const TCase& tc : cases) {
        EXPECT_EQ(TextToColor32(tc.Text), tc.Expected) << tc.Text;
        TSuperMemINI ini;
        ini.WriteString("ImageEditor", "HandleFrame", tc.Text);
        module->LoadSettingsFromIni(&ini);
        EXPECT_EQ(module->HandleFrame, tc.Expected) << tc.Text;
    }
    // Refused are a name without its prefix, empty text, trailing letters, and values past 32
    // bits: 4294967296 is one more than the largest.
    for (const char* bad : {"white", "", "$1FFFFFFFF", "4294967296", "12px"})
        EXPECT_THROW(TextToColor32(bad), EConvertError) << bad;
    EXPECT_EQ(Color32ToText(0x7F3F3F3F), "$7F3F3F3F");
    // Short values are padded to eight digits and written in capitals.
    EXPECT_EQ(Color32ToText(0xabcdef), "$00ABCDEF");
}

TEST_F(ImgModuleTest, ABadValueIsRefusedAndChangesNothing)
{
    struct TCase {
        const char* Key;
        const char* Value;
    };
    const TCase cases[] = {
        {"UnUsedRectColor", "green"},
        {"BackgroundColor", "$100000000"},
        {"Width", "0"},
        {"Width", "10001"},
        {"Height", "-5"},
        {"HandleSize", "41"},
        {"HandleSize", "big"},
        {"LastFormsPosX", "3.5"},
    };
    // Good values for Width and PivotVisible go in beside the bad one. Were settings assigned
    // while being read, 640 or false could remain after the exception; finding 256 and true shows
    // that a refused load changes neither. Where the bad key is Width itself, it replaces the 640.
    for (const TCase& tc : cases) {
        TSuperMemINI ini;
        ini.WriteString("ImageEditor", "Width", "640");
        ini.WriteString("ImageEditor", "PivotVisible", "0");
        ini.WriteString("ImageEditor", tc.Key, tc.Value);
        EXPECT_THROW(module->LoadSettingsFromIni(&ini), EConvertError) << tc.Key << "=" << tc.Value;
        EXPECT_EQ(module->Width, 256) << tc.Key;
        EXPECT_TRUE(module->PivotVisible) << tc.Key;
    }
    // The last accepted values: width 10000 passes where 10001 was refused, and handle size 40
    // where 41 was.
    TSuperMemINI edges;
    edges.WriteString("ImageEditor", "Width", "10000");
    edges.WriteString("ImageEditor", "Height", "1");
    edges.WriteString("ImageEditor", "HandleSize", "40");
    module->LoadSettingsFromIni(&edges);
    EXPECT_EQ(module->Width, 10000);
    EXPECT_EQ(module->Height, 1);
    EXPECT_EQ(module->HandleSize, 40);
    // Both calls must simply return when given no store.
    module->LoadSettingsFromIni(nullptr);
    module->SaveSettingsToIni(nullptr);
}

TEST_F(ImgModuleTest, AFileTakesOnlyTheKeysItHasAndAMissingFileNothing)
{
    const auto path = folder.Path() / "partial.vie";
    WriteText(path, "[Tarvenhold]\nWhatIs=anything at all\n[ImageEditor]\nWidth=640\nHandleFill=clBlue\n"
                    "PivotVisible=0\n");
    // 99 is neither the default nor in the file, so it tells a kept value from one reset to 256.
    module->Height = 99;
    module->LoadSettingsFromFile(path.string());
    EXPECT_EQ(module->Width, 640);
    EXPECT_EQ(module->HandleFill, 0xFF0000FF);
    EXPECT_FALSE(module->PivotVisible);
    EXPECT_EQ(module->Height, 99) << "a missing key keeps the current value";
    EXPECT_EQ(module->BackgroundColor, 0xFFFFFFFF);

    module->LoadSettingsFromFile((folder.Path() / "none.vie").string());
    EXPECT_EQ(module->Width, 640);
}

// ---- The swatch ----

TEST(G32ColorPickerPanelTest, FrameAndChecksShowTheColour)
{
    TG32ColorPickerPanel swatch(nullptr);
    EXPECT_EQ(swatch.Width(), 21);
    EXPECT_EQ(swatch.SelectedColor(), 0xFFFF0000u);
    EXPECT_EQ(swatch.OutLineColor(), 0xFF000000u);
    int changes = 0;
    struct TCounter : TObject {
        int* Count;
        void Changed(TObject*) { ++*Count; }
    } counter;
    counter.Count = &changes;
    swatch.OnChange = MakeMethod<&TCounter::Changed>(&counter);

    struct TCase {
        TColor32 Selected;
        TColor32 OutLine;
        TColor32 Frame;
    };
    // The frame takes the outline colour unless that equals the selected one. Then it turns black,
    // or white when both are opaque black; half-transparent black, $80000000, still gets a black
    // frame.
    const TCase cases[] = {
        {0xFF000000, 0xFF000000, 0xFFFFFFFF}, {0xFFFF0000, 0xFFFF0000, 0xFF000000},
        {0x80000000, 0x80000000, 0xFF000000}, {0xFF00FF00, 0xFF000000, 0xFF000000},
        {0xFFFFFFFF, 0xFF0000FF, 0xFF0000FF},
    };
    for (const TCase& tc : cases) {
        swatch.SetOutLineColor(tc.OutLine);
        swatch.SetSelectedColor(tc.Selected);
        EXPECT_EQ(swatch.FrameColor(), tc.Frame);
        EXPECT_EQ(swatch.Bitmap()->PixelS(0, 0), tc.Frame);
        EXPECT_EQ(swatch.Bitmap()->PixelS(20, 20), tc.Frame);
        EXPECT_EQ(swatch.Bitmap()->PixelS(10, 10), tc.Selected);
    }
    // Ten setter calls gave five events: setting the outline raises none.
    EXPECT_EQ(changes, 5);
    swatch.SetSelectedColor(0xFFFFFFFF);
    EXPECT_EQ(changes, 6) << "the same colour set again is a change too";

    // A transparent colour lets the grey and white cells of four pixels through.
    swatch.SetOutLineColor(0xFF000000);
    swatch.SetSelectedColor(0x00000000);
    // PaintTo is what blends the colour over the checks. Dividing coordinates by four gives the
    // cell: (2, 2) is cell (0, 0), grey; (5, 2) is (1, 0), white; (9, 2) is (2, 0), grey again. An
    // even sum means grey.
    TBitmap32 shown;
    shown.SetSize(21, 21);
    swatch.PaintTo(&shown, TRect{0, 0, 21, 21});
    EXPECT_EQ(shown.PixelS(0, 0), 0xFF000000u) << "the frame";
    EXPECT_EQ(shown.PixelS(2, 2), 0xFFB0B0B0u);
    EXPECT_EQ(shown.PixelS(5, 2), 0xFFFFFFFFu);
    EXPECT_EQ(shown.PixelS(2, 5), 0xFFFFFFFFu);
    EXPECT_EQ(shown.PixelS(5, 5), 0xFFB0B0B0u);
    EXPECT_EQ(shown.PixelS(9, 2), 0xFFB0B0B0u);
}

TEST(G32ColorPickerPanelTest, TheDialogOffersAndReturnsAlpha)
{
    // What an earlier case left for Qt to delete goes before Qt restarts.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The dialog is looked for among Qt's widgets, so Qt's widget set has to be registered and
    // started before the swatch is created.
    StopWidgetSet();
    RegisterWidgetSet(&QtWidgetSet());
    StartWidgetSet();
    Application()->Initialize();
    TG32ColorPickerPanel swatch(nullptr);
    swatch.SetSelectedColor(0x7F3F3F3F);
    int offeredAlpha = -1;
    QColor offered;
    auto* poll = new QTimer;
    // OpenDialog does not return until the dialog closes, so the answer must come from a timer
    // started beforehand, which fires inside the dialog's own event loop and tries again until the
    // dialog is the active modal widget.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            // The timer is still emitting its signal here, so its deletion is left to the event
            // loop.
            poll->deleteLater();
            offered = dialog->currentColor();
            // -1 marks a dialog without an alpha channel, which no real alpha can be mistaken for.
            offeredAlpha = dialog->testOption(QColorDialog::ShowAlphaChannel) ? offered.alpha() : -1;
            // QColor takes red, green, blue, alpha, while TColor32 keeps alpha in the top byte,
            // hence $40102030 below.
            dialog->setCurrentColor(QColor(0x10, 0x20, 0x30, 0x40));
            dialog->accept();
        }
    });
    poll->start(10);
    swatch.OpenDialog();
    EXPECT_EQ(offeredAlpha, 0x7F);
    EXPECT_EQ(offered.red(), 0x3F);
    EXPECT_EQ(swatch.SelectedColor(), 0x40102030u);
}

} // namespace
} // namespace vx
