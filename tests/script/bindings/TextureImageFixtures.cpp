/*
 * Builds the engine objects that the texture image tests hand to scripts, and reads their pixels
 * back for comparison. Each fixture keeps its textures in a private parts structure and gives out
 * plain TObject pointers, which it goes on owning. Pictures leave as byte vectors or as an image
 * with the top row first. The dynamic image is written between BeginUpdate and EndUpdate and read
 * back from OpenGL, so it needs a current context.
 */
#include "TextureImageFixtures.h"

#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLDynamicTexture.h"
#include "engine/scene/GLProcTextures.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"

#include <algorithm>
#include <cstring>

namespace vx {

test::TRGBAImage SnapshotOfBuffer(TObject* buffer)
{
    // The caller of CreateSnapShot frees the bitmap, hence the unique_ptr. The cast to a reference
    // throws std::bad_cast if the object is no scene buffer.
    std::unique_ptr<TGLBitmap32> snapshot(dynamic_cast<TGLStageBuffer&>(*buffer).CreateSnapShot());
    const int width = snapshot->Width();
    const int height = snapshot->Height();
    test::TRGBAImage image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    // The snapshot's rows run bottom up, as OpenGL reads them.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.Pixel(0, height - 1 - y), snapshot->ScanLine(y), static_cast<size_t>(width) * 4);
    return image;
}

struct TDynamicImageFixture::TParts {
    TGLTexture Texture{nullptr};
    TGLDynamicTextureImage* Image = nullptr;
};

TDynamicImageFixture::TDynamicImageFixture() : parts_(std::make_unique<TParts>())
{
    // Naming the class makes the texture create its image, so this comes before the image is
    // fetched and sized.
    parts_->Texture.SetImageClassName("TGLDynamicTextureImage");
    // The texture owns this image. It must not be freed here, and it is replaced if the class name
    // changes.
    parts_->Image = dynamic_cast<TGLDynamicTextureImage*>(parts_->Texture.Image());
    parts_->Image->SetWidth(8);
    parts_->Image->SetHeight(8);
    parts_->Texture.SetTextureFormat(tfRGBA);
    parts_->Image->SetUsePBO(false);
}

// Defined here, where TParts is complete; unique_ptr cannot delete the type that the header only
// declares.
TDynamicImageFixture::~TDynamicImageFixture() = default;

TObject* TDynamicImageFixture::Image() const
{
    return parts_->Image;
}

void TDynamicImageFixture::BeginUpdate()
{
    parts_->Image->BeginUpdate();
}

void TDynamicImageFixture::EndUpdate()
{
    parts_->Image->EndUpdate();
}

void TDynamicImageFixture::Fill(uint8_t value)
{
    auto* data = static_cast<uint8_t*>(parts_->Image->Data());
    // The 8 × 8 texels of 4 bytes make 256 bytes, the whole buffer of the open update.
    std::fill(data, data + 8 * 8 * 4, value);
}

std::vector<uint8_t> TDynamicImageFixture::ReadRed() const
{
    std::vector<uint8_t> texels(8 * 8 * 4);
    glBindTexture(GL_TEXTURE_2D, parts_->Texture.Handle());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<uint8_t> red(64);
    for (size_t i = 0; i < 64; ++i)
        red[i] = texels[i * 4];
    return red;
}

struct TNoiseFixture::TParts {
    TGLProcTextureNoise Script{nullptr};
    TGLProcTextureNoise Own{nullptr};
};

TNoiseFixture::TNoiseFixture() : parts_(std::make_unique<TParts>())
{
    // Each noise seeds itself from the clock when made: the two made a moment apart may straddle a tick.
    parts_->Script.SetNoiseRandSeed(4711);
    parts_->Own.SetNoiseRandSeed(4711);
}

TNoiseFixture::~TNoiseFixture() = default;

TObject* TNoiseFixture::ScriptNoise() const
{
    return &parts_->Script;
}

namespace {

// The picture is rebuilt or reused by the noise itself, which keeps the bitmap; only the red bytes
// are copied out.
std::vector<uint8_t> RedOf(TGLProcTextureNoise& noise)
{
    TGLBitmap32* bitmap = noise.GetBitmap32(GL_TEXTURE_2D);
    std::vector<uint8_t> red(static_cast<size_t>(bitmap->Width()) * bitmap->Height());
    for (size_t i = 0; i < red.size(); ++i)
        red[i] = bitmap->Data()[i].r;
    return red;
}

} // namespace

std::vector<uint8_t> TNoiseFixture::ScriptPicture() const
{
    return RedOf(parts_->Script);
}

std::vector<uint8_t> TNoiseFixture::OwnPicture() const
{
    return RedOf(parts_->Own);
}

void TNoiseFixture::SetOwnPermutation(const std::vector<uint8_t>& leading)
{
    parts_->Own.SetPermFromData(leading);
}

} // namespace vx
