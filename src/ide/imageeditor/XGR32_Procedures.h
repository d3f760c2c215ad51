// Free routines on 32-bit bitmaps that the image editor and the object editors share; this part holds the files:
// saving a bitmap in one of eight formats through one shared save dialog.
#pragma once

#include "forms/FormsDialogs.h"
#include "raster/GR32.h"

#include <string>

namespace vx {

// The shared picture save dialog: created when the unit starts, freed when it ends; asks before overwriting.
extern TSaveDialog* Bitmap32SaveDialog;
// Its filter, one pair per save format in the order of their indexes.
extern const char* const Bitmap32SaveFilter;

// The save formats by index 1..8: ".bmp", ".tga", ".dds", ".png", ".mng", ".jng", ".gif", ".Jpeg".
const char* SaveFormatExtension(int32_t index);
// The index of the format whose extension this is (with its dot, any case), else filterIndex.
int32_t SaveFormatIndexOf(const std::string& extension, int32_t filterIndex);

// The dialog proposes fileName (with initialDir when it has no folder yet, later the folder last saved to) and
// filterIndex; when the user accepts, the bitmap is saved in the format the chosen extension names, else the one
// of the chosen filter (BMP for an index outside 1..8), the name's extension becoming the format's.
void SaveBitmap32WithDialog(TBitmap32* Bitmap, const std::string& FileName, const std::string& InitialDir,
                            int32_t FilterIndex);

// One writer per format: the file name's extension replaced by (or, without one, given) the format's, the bitmap
// assigned to the format's writer and saved; writer errors go to the caller.
void SaveBitmap32AsBMP(TBitmap32* Bitmap, const std::string& FileName);
void SaveBitmap32AsTGA(TBitmap32* Bitmap, const std::string& FileName);
void SaveBitmap32AsDDS(TBitmap32* Bitmap, const std::string& FileName);
void SaveBitmap32AsPNG(TBitmap32* Bitmap, const std::string& FileName);
void SaveBitmap32AsMNG(TBitmap32* Bitmap, const std::string& FileName);
void SaveBitmap32AsJNG(TBitmap32* Bitmap, const std::string& FileName);
void SaveBitmap32AsGIF(TBitmap32* Bitmap, const std::string& FileName);
void SaveBitmap32AsJPEG(TBitmap32* Bitmap, const std::string& FileName);
// The routine of the index; outside 1..8 the BMP one.
void SaveBitmap32AsFormat(int32_t Index, TBitmap32* Bitmap, const std::string& FileName);

} // namespace vx
