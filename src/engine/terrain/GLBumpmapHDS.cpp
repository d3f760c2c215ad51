// The bump-map filter's materials and normal maps, and the unit's registration.
#include "engine/terrain/GLBumpmapHDS.h"

#include "engine/base/GLUtils.h"
#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "engine/terrain/EngineTerrainUnitSections.h"

#include <string>

namespace vx {

void GLBumpmapHDSInitialization()
{
    RegisterClass(TGLBumpmapHDS::StaticClass());
}

void GLBumpmapHDSFinalization()
{
    UnRegisterClass(TGLBumpmapHDS::StaticClass());
}

TGLBumpmapHDS::~TGLBumpmapHDS()
{
    // The worker goes first, because it calls PreparingData, which needs the library and this
    // class's part of the object. Clear comes last and deletes the tiles.
    BeginDestruction();
    SetBumpmapLibrary(nullptr);
    Clear();
}

void TGLBumpmapHDS::Publish(TPublisher& p)
{
    using O = TGLBumpmapHDS;
    p.Property("BumpmapLibrary", &O::BumpmapLibrary, &O::SetBumpmapLibrary);
    p.Property("OnNewTilePrepared", &O::OnNewTilePrepared);
    // Stored only when it differs from 0.01, the value a new filter starts with; SubSampling's
    // default of 1 likewise has to match its field's initial value.
    p.Property("BumpScale", &O::BumpScale, &O::SetBumpScale).Stored(&O::StoreBumpScale);
    p.Property("SubSampling", &O::SubSampling, &O::SetSubSampling).Default(1);
    p.Property("MaxTextures", &O::MaxTextures, &O::SetMaxTextures);
    p.Property("OnSourceDataFetched", &O::OnSourceDataFetched);
}

void TGLBumpmapHDS::SetBumpmapLibrary(TGLMaterialLibrary* value)
{
    if (value == bumpmapLibrary_)
        return;
    if (bumpmapLibrary_ != nullptr)
        bumpmapLibrary_->RemoveFreeNotification(this);
    {
        // PreparingData tests and uses the library under the same lock, so it works with either
        // the old library or the new one for the whole of a tile.
        std::lock_guard library(libraryLock_);
        bumpmapLibrary_ = value;
    }
    if (value != nullptr)
        value->FreeNotification(this);
    MarkDirty();
}

void TGLBumpmapHDS::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == bumpmapLibrary_) {
        // The materials go with their library, so the tiles must drop their pointers to them just
        // as the filter drops its own.
        std::lock_guard library(libraryLock_);
        bumpmapLibrary_ = nullptr;
        ForgetLibMaterials();
    }
    THeightDataSourceFilter::Notification(AComponent, Operation);
}

void TGLBumpmapHDS::SetBumpScale(float value)
{
    if (value == bumpScale_)
        return;
    bumpScale_ = value;
    MarkDirty();
}

void TGLBumpmapHDS::SetSubSampling(int32_t value)
{
    // 6 becomes 4 and -3 becomes 1, so GenerateNormalMap never divides by zero.
    value = value <= 0 ? 1 : RoundDownToPowerOf2(value);
    if (value == subSampling_)
        return;
    subSampling_ = value;
    MarkDirty();
}

void TGLBumpmapHDS::Release(THeightData* heightData)
{
    {
        std::lock_guard library(libraryLock_);
        // Fetched before the name is cleared, because that call also unregisters the tile and
        // drops its pointer. IsUsed then tells whether other users remain.
        TGLLibMaterial* material = heightData->LibMaterial();
        heightData->SetMaterialName("");
        if (maxTextures_ > 0 && material != nullptr && !material->IsUsed())
            delete material;
    }
    THeightDataSourceFilter::Release(heightData);
}

void TGLBumpmapHDS::TrimTextureCache(int32_t MaxTextureCount)
{
    std::lock_guard library(libraryLock_);
    if (bumpmapLibrary_ == nullptr)
        return;
    TGLLibMaterials* materials = bumpmapLibrary_->Materials();
    int i = 0;
    // Deleting a material shrinks the collection, so i moves on only past one in use. With a limit
    // of 10 and 12 materials, three unused ones go and 9 remain, which leaves room for the one
    // PreparingData adds next.
    while (i < materials->Count() && materials->Count() >= MaxTextureCount) {
        TGLLibMaterial* material = materials->Items(i);
        if (material->IsUsed())
            ++i;
        else
            delete material;
    }
}

void TGLBumpmapHDS::PreparingData(THeightData* heightData)
{
    std::lock_guard library(libraryLock_);
    if (bumpmapLibrary_ == nullptr)
        return;
    // A tile at 32, 64 gets "BumpHDS_x32y64.", and a later tile on that corner finds the material
    // by this name.
    const std::string name =
        "BumpHDS_x" + std::to_string(heightData->XLeft()) + "y" + std::to_string(heightData->YTop()) + ".";
    TGLLibMaterial* material = bumpmapLibrary_->Materials()->GetLibMaterialByName(name);
    if (material == nullptr) {
        // Trimming comes before Add, so the new material, which no tile uses yet, cannot be among
        // those freed.
        if (maxTextures_ > 0 && heightData->Thread() == nullptr)
            TrimTextureCache(maxTextures_);
        material = bumpmapLibrary_->Materials()->Add();
        material->SetName(name);
        const TTexPoint scale = heightData->TextureCoordinatesScale();
        const TTexPoint offset = heightData->TextureCoordinatesOffset();
        material->TextureScale()->SetX(scale.S);
        material->TextureScale()->SetY(scale.T);
        material->TextureOffset()->SetX(offset.S);
        material->TextureOffset()->SetY(offset.T);
        TGLMaterial* settings = material->Material();
        settings->SetMaterialOptions(TMaterialOptions{moNoLighting});
        TGLTexture* texture = settings->Texture();
        texture->SetImageClassName("TGLBlankImage");
        texture->SetEnabled(true);
        texture->SetMinFilter(miNearestMipmapNearest);
        texture->SetMagFilter(maLinear);
        texture->SetTextureMode(tmReplace);
        texture->SetTextureWrap(twNone);
        texture->SetTextureFormat(tfRGB16);
        GenerateNormalMap(heightData, texture->Image()->GetBitmap32(GL_TEXTURE_2D), bumpScale_);
    }
    heightData->SetLibMaterial(material);
    if (OnNewTilePrepared.Assigned())
        OnNewTilePrepared(this, heightData, material);
}

void TGLBumpmapHDS::GenerateNormalMap(THeightData* heightData, TGLBitmap32* normalMap, float scale)
{
    // A tile of 17 nodes with SubSampling 4 gives 4 pixels a side, read from nodes 0, 4, 8 and 12.
    const int32_t n = (heightData->Size() - 1) / subSampling_;
    normalMap->SetWidth(n);
    normalMap->SetHeight(n);
    const TAffineVector s = AffineVectorMake(1, 1, scale);
    // Maps -1..1 to a byte: -1 gives 1, 0 gives 128 and 1 gives 255, so no component of a unit
    // vector overflows.
    const auto channel = [](float v) { return static_cast<uint8_t>(Round(v * 127 + 128)); };
    for (int32_t y = 0; y < n; ++y) {
        TGLPixel32* row = normalMap->ScanLine(n - 1 - y);
        for (int32_t x = 0; x < n; ++x) {
            const TAffineVector v = heightData->NormalAtNode(x * subSampling_, y * subSampling_, s);
            row[x] = TGLPixel32{channel(v[0]), channel(v[1]), channel(v[2]), 255};
        }
    }
}

} // namespace vx
