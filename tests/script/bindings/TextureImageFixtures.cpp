#include "TextureImageFixtures.h"

#include "engine/base/OpenGL1x.h"
#include "engine/scene/GLDynamicTexture.h"
#include "engine/scene/GLTexture.h"

#include <algorithm>

namespace vx {

struct TDynamicImageFixture::TParts {
    TGLTexture Texture{nullptr};
    TGLDynamicTextureImage* Image = nullptr;
};

TDynamicImageFixture::TDynamicImageFixture() : parts_(std::make_unique<TParts>())
{
    parts_->Texture.SetImageClassName("TGLDynamicTextureImage");
    parts_->Image = dynamic_cast<TGLDynamicTextureImage*>(parts_->Texture.Image());
    parts_->Image->SetWidth(8);
    parts_->Image->SetHeight(8);
    parts_->Texture.SetTextureFormat(tfRGBA);
    parts_->Image->SetUsePBO(false);
}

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

} // namespace vx
