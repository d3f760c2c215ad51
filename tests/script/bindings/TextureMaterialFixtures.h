// Engine objects for the texture and material bindings' scripts, made apart from the script headers (the scene's
// and the script compiler's headers cannot meet in one source file).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace vx {

class TComponent;
class TObject;

// The engine's default texture format, which scripts reach as vDefaultTextureFormat, by ordinal.
void* DefaultTextureFormatAddress();
int DefaultTextureFormat();
void SetDefaultTextureFormat(int ordinal);

// A 24-bit bitmap of that size, the caller's.
TObject* NewBitmapGraphic(int width, int height);
// A picture holding a 24-bit bitmap of that size, and a cube-map image; the caller's.
TObject* NewPicture(int width, int height);
TObject* NewCubeMapImage();
// The size of a face's graphic of a cube-map image (0 x 0 when the face is empty).
int CubeFaceWidth(TObject* cubeMap, int face);
int CubeFaceHeight(TObject* cubeMap, int face);
// Writes a 24-bit BMP file of that size.
void WriteBitmapFile(const std::string& path, int width, int height);

// An enabled texture of a 4 x 4 picture of one colour, which replaces what it textures; the caller's.
TObject* NewSolidTexture(int red, int green, int blue);

// A string list of these lines, for the caller to free, and the lines of a string list.
TObject* NewStringList(std::initializer_list<const char*> lines);
std::vector<std::string> StringsOf(TObject* strings);

// A shader that draws nothing, for the caller to free.
TComponent* NewQuietShader();

} // namespace vx
