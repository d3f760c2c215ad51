/*
 * Creates bitmaps, pictures, textures, shaders and string lists for the material scripts and
 * answers questions about them through plain types. The functions pass objects as TObject or
 * TComponent and enumerations as integers, so a caller needs none of the scene's headers. Objects
 * made by the New functions belong to the caller. The default texture format is global engine
 * state: a test that changes it has to put the old value back.
 */
#include "TextureMaterialFixtures.h"

#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesStrings.h"
#include "rtl/graphics/Graphics.h"

#include <memory>

namespace vx {

namespace {

class TQuietShader : public TGLShader {
    VX_CLASS(TQuietShader, TGLShader)
public:
    using TGLShader::TGLShader;

protected:
    // Both overrides are empty so that the shader leaves the drawing state alone; returning false
    // from DoUnApply asks for no further pass.
    void DoApply(TRenderContextInfo&, TObject*) override {}
    bool DoUnApply(TRenderContextInfo&) override { return false; }
};

std::unique_ptr<TBitmap> NewBitmap(int width, int height)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    return bitmap;
}

TGraphic* FaceGraphic(TObject* cubeMap, int face)
{
    // The casts are unchecked: the object must be a TGLCubeMapImage and face a valid ordinal of
    // the target enumeration. The result is null for a face without a graphic, which the size
    // functions turn into 0.
    return static_cast<TGLCubeMapImage*>(cubeMap)->Picture(static_cast<TGLCubeMapTarget>(face))->Graphic();
}

} // namespace

void* DefaultTextureFormatAddress()
{
    return &vDefaultTextureFormat;
}

int DefaultTextureFormat()
{
    return static_cast<int>(vDefaultTextureFormat);
}

void SetDefaultTextureFormat(int ordinal)
{
    vDefaultTextureFormat = static_cast<TGLTextureFormat>(ordinal);
}

TObject* NewBitmapGraphic(int width, int height)
{
    return NewBitmap(width, height).release();
}

TObject* NewPicture(int width, int height)
{
    auto* picture = new TPicture;
    // The temporary bitmap is freed at the end of this statement, so the picture has to hold a
    // copy of its own.
    picture->SetGraphic(NewBitmap(width, height).get());
    return picture;
}

TObject* NewSolidTexture(int red, int green, int blue)
{
    const std::unique_ptr<TBitmap> bitmap = NewBitmap(4, 4);
    for (int32_t row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // A 24-bit row stores blue, green, red in 3 bytes a pixel, so column 2 starts at byte
            // 6.
            uint8_t* pixel = bitmap->ScanLine(row) + column * 3;
            pixel[0] = static_cast<uint8_t>(blue);
            pixel[1] = static_cast<uint8_t>(green);
            pixel[2] = static_cast<uint8_t>(red);
        }
    TPicture picture;
    picture.SetGraphic(bitmap.get());
    auto* texture = new TGLTexture(nullptr);
    // The image class is chosen before the cast below, which relies on the texture holding a
    // TGLPersistentImage.
    texture->SetImageClassName("TGLPersistentImage");
    static_cast<TGLPersistentImage*>(texture->Image())->SetPicture(&picture);
    texture->SetTextureMode(tmReplace);
    texture->SetEnabled(true);
    return texture;
}

TObject* NewCubeMapImage()
{
    return new TGLCubeMapImage(nullptr);
}

int CubeFaceWidth(TObject* cubeMap, int face)
{
    TGraphic* graphic = FaceGraphic(cubeMap, face);
    return graphic != nullptr ? graphic->Width() : 0;
}

int CubeFaceHeight(TObject* cubeMap, int face)
{
    TGraphic* graphic = FaceGraphic(cubeMap, face);
    return graphic != nullptr ? graphic->Height() : 0;
}

void WriteBitmapFile(const std::string& path, int width, int height)
{
    NewBitmap(width, height)->SaveToFile(path);
}

TObject* NewStringList(std::initializer_list<const char*> lines)
{
    auto* strings = new TStringList;
    for (const char* line : lines)
        strings->Add(line);
    return strings;
}

std::vector<std::string> StringsOf(TObject* strings)
{
    auto* list = static_cast<TStrings*>(strings);
    std::vector<std::string> lines;
    for (int i = 0; i < list->Count(); ++i)
        lines.push_back(list->Strings(i));
    return lines;
}

TComponent* NewQuietShader()
{
    return new TQuietShader(nullptr);
}

} // namespace vx
