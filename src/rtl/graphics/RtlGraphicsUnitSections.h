// The initialisation and finalisation sections of the graphics layer's units. Only InitializeRtlGraphicsUnits and
// FinalizeRtlGraphicsUnits call them, in the order RtlGraphicsUnits.cpp lists them.
#pragma once

namespace vx {

// Graphics: the graphic classes are registered for component streams and "bmp" as a picture file format.
void GraphicsInitialization();
void GraphicsFinalization();
// PngImage, Jpeg, TiffImage, GifImage, TGA: each codec's class is registered for component streams and its
// extensions as picture file formats.
void PngImageInitialization();
void PngImageFinalization();
void JpegInitialization();
void JpegFinalization();
void TiffImageInitialization();
void TiffImageFinalization();
void GifImageInitialization();
void GifImageFinalization();
void TGAInitialization();
void TGAFinalization();
// gfx_GraphicEx: the picture-format table (RegisterPictureFormats), removed at the end.
void GraphicExInitialization();
void GraphicExFinalization();
// Clipbrd: CF_PICTURE and CF_COMPONENT are registered; the program's clipboard is freed at the end.
void ClipbrdInitialization();
void ClipbrdFinalization();

} // namespace vx
