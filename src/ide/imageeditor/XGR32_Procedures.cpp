/*
 * Saves 32-bit bitmaps in eight picture formats, chosen by an index from 1 to 8.
 * SaveBitmap32WithDialog asks for a name, turns its extension or the chosen filter into an index,
 * and SaveBitmap32AsFormat passes that to the format's routine. Those routines all end in one
 * template that fixes the extension and runs the writer. The dialog is shared and lives from the
 * unit's initialisation to its finalisation, so the folder last used carries over between saves.
 */
#include "ide/imageeditor/XGR32_Procedures.h"

#include "ide/imageeditor/IdeImageEditorUnitSections.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/gfx_GraphicEx.h"

#include <memory>

namespace vx {

TSaveDialog* Bitmap32SaveDialog = nullptr;

// The dialog counts filters from 1, and that number is used directly as the format index. The
// pairs must therefore keep the order of Extensions and of the switch in SaveBitmap32AsFormat.
const char* const Bitmap32SaveFilter =
    "Windows BitMap 32 bit (*.bmp)|*.bmp|Truevision Targa Image 32bit (*.tga)|*.tga|DirectDraw Surface 32bit "
    "(*.dds)|*.dds|Portable Network Graphics 32bit (*.png)|*.png|Multiple Network Graphics 32bit (*.mng)|*.mng|JPEG "
    "Network Graphics 32bit (*.jng)|*.jng|Graphics Interchange Format (*.gif)|*.gif|Joint Photographic Experts Group "
    "Image (*.Jpeg)|*.Jpeg|";

namespace {

const char* const Extensions[8] = {".bmp", ".tga", ".dds", ".png", ".mng", ".jng", ".gif", ".Jpeg"};

// The index must be 1..8, as it is not checked here. With index 4, "pic" and "pic.jpg" both become
// "pic.png"; "pic.v2" does too, because ".v2" counts as an extension.
template <class TWriter> void SaveWith(TBitmap32* bitmap, const std::string& fileName, int32_t index)
{
    const std::string name = ExtractFileExt(fileName).empty() ? fileName + Extensions[index - 1]
                                                              : ChangeFileExt(fileName, Extensions[index - 1]);
    // The unique pointer frees the writer also when assigning or saving throws.
    auto writer = std::make_unique<TWriter>();
    writer->Assign(bitmap);
    writer->SaveToFile(name);
}

} // namespace

const char* SaveFormatExtension(int32_t index)
{
    // An index out of range gives ".bmp", matching the default of SaveBitmap32AsFormat.
    return index >= 1 && index <= 8 ? Extensions[index - 1] : Extensions[0];
}

// ".PNG" gives 4 whatever the filter. ".jpg" is not in the table, which knows ".Jpeg", so it gives
// the filter's index, as an empty extension does.
int32_t SaveFormatIndexOf(const std::string& extension, int32_t filterIndex)
{
    for (int32_t i = 0; i < 8; ++i)
        if (SameText(extension, Extensions[i]))
            return i + 1;
    return filterIndex;
}

void SaveBitmap32AsBMP(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingBitmap>(Bitmap, FileName, 1);
}

void SaveBitmap32AsTGA(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingTarga>(Bitmap, FileName, 2);
}

void SaveBitmap32AsDDS(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingDDS>(Bitmap, FileName, 3);
}

void SaveBitmap32AsPNG(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingPNG>(Bitmap, FileName, 4);
}

void SaveBitmap32AsMNG(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingMNG>(Bitmap, FileName, 5);
}

void SaveBitmap32AsJNG(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingJNG>(Bitmap, FileName, 6);
}

void SaveBitmap32AsGIF(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingGIF>(Bitmap, FileName, 7);
}

void SaveBitmap32AsJPEG(TBitmap32* Bitmap, const std::string& FileName)
{
    SaveWith<TImagingJpeg>(Bitmap, FileName, 8);
}

void SaveBitmap32AsFormat(int32_t Index, TBitmap32* Bitmap, const std::string& FileName)
{
    switch (Index) {
    case 2:
        return SaveBitmap32AsTGA(Bitmap, FileName);
    case 3:
        return SaveBitmap32AsDDS(Bitmap, FileName);
    case 4:
        return SaveBitmap32AsPNG(Bitmap, FileName);
    case 5:
        return SaveBitmap32AsMNG(Bitmap, FileName);
    case 6:
        return SaveBitmap32AsJNG(Bitmap, FileName);
    case 7:
        return SaveBitmap32AsGIF(Bitmap, FileName);
    case 8:
        return SaveBitmap32AsJPEG(Bitmap, FileName);
    default:
        return SaveBitmap32AsBMP(Bitmap, FileName);
    }
}

void SaveBitmap32WithDialog(TBitmap32* Bitmap, const std::string& FileName, const std::string& InitialDir,
                            int32_t FilterIndex)
{
    TSaveDialog* dialog = Bitmap32SaveDialog;
    // There is no dialog before initialisation or after finalisation, and the call then does
    // nothing.
    if (dialog == nullptr)
        return;
    // InitialDir counts only while the dialog has no folder; after an accepted save the remembered
    // one wins.
    if (dialog->InitialDir().empty())
        dialog->SetInitialDir(InitialDir);
    dialog->SetFileName(FileName);
    dialog->SetFilterIndex(FilterIndex);
    if (!dialog->Execute())
        return;
    const std::string chosen = dialog->FileName();
    // The next save starts where this one went.
    dialog->SetInitialDir(ExcludeTrailingPathDelimiter(ExtractFilePath(chosen)));
    // A typed extension beats the filter: "shot.tga" under the PNG filter is saved as Targa.
    const int32_t index = SaveFormatIndexOf(LowerCase(ExtractFileExt(chosen)), dialog->FilterIndex());
    SaveBitmap32AsFormat(index, Bitmap, chosen);
}

void XGR32_ProceduresInitialization()
{
    Bitmap32SaveDialog = new TSaveDialog(nullptr);
    Bitmap32SaveDialog->SetFilter(Bitmap32SaveFilter);
    // The options are read, extended and set back, so the dialog's defaults stay in force.
    TOpenOptions options = Bitmap32SaveDialog->Options();
    options.Include(ofOverwritePrompt);
    Bitmap32SaveDialog->SetOptions(options);
}

void XGR32_ProceduresFinalization()
{
    delete Bitmap32SaveDialog;
    // Cleared so that a later SaveBitmap32WithDialog finds no dialog instead of a freed one.
    Bitmap32SaveDialog = nullptr;
}

} // namespace vx
