// The shadow-map filter's materials, light steps, ray casts and shading, and the unit's registration.
#include "engine/terrain/GLShadowHDS.h"

#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLGraphics.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLTexture.h"
#include "engine/terrain/EngineTerrainUnitSections.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace vx {

void GLShadowHDSInitialization()
{
    RegisterClass(TGLShadowHDS::StaticClass());
}

void GLShadowHDSFinalization()
{
    UnRegisterClass(TGLShadowHDS::StaticClass());
}

TGLShadowHDS::TGLShadowHDS(TComponent* AOwner)
    : THeightDataSourceFilter(AOwner),
      lightVector_(std::make_unique<TGLCoordinates3>(this, TVector{1, 0, -1, 0}, csVector)),
      scale_(std::make_unique<TGLCoordinates3>(this, TVector{1, 1, 1, 0}, csVector))
{}

TGLShadowHDS::~TGLShadowHDS()
{
    BeginDestruction();
    // Letting go of the library here also takes this filter off the library's notification list,
    // so that the library keeps no pointer to a destroyed object.
    SetShadowmapLibrary(nullptr);
    Clear();
}

void TGLShadowHDS::Publish(TPublisher& p)
{
    using O = TGLShadowHDS;
    p.Property("ShadowmapLibrary", &O::ShadowmapLibrary, &O::SetShadowmapLibrary);
    p.Property("OnThreadBmp32", &O::OnThreadBmp32);
    p.Property("OnNewTilePrepared", &O::OnNewTilePrepared);
    p.Property("LightVector", &O::LightVector, &O::SetLightVector);
    p.Property("Scale", &O::Scale, &O::SetScale);
    p.Property("ScanDistance", &O::ScanDistance, &O::SetScanDistance).Default(64);
    p.Property("SoftRange", &O::SoftRange, &O::SetSoftRange).Default(1);
    p.Property("Diffuse", &O::Diffuse, &O::SetDiffuse);
    p.Property("Ambient", &O::Ambient, &O::SetAmbient);
    p.Property("MaxTextures", &O::MaxTextures, &O::SetMaxTextures);
    p.Property("OnSourceDataFetched", &O::OnSourceDataFetched);
}

void TGLShadowHDS::SetShadowmapLibrary(TGLMaterialLibrary* value)
{
    if (value == shadowmapLibrary_)
        return;
    if (shadowmapLibrary_ != nullptr)
        shadowmapLibrary_->RemoveFreeNotification(this);
    {
        TPoolLock pool(this);
        shadowmapLibrary_ = value;
    }
    if (value != nullptr)
        value->FreeNotification(this);
    MarkDirty();
}

void TGLShadowHDS::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove && AComponent == shadowmapLibrary_) {
        TPoolLock pool(this);
        shadowmapLibrary_ = nullptr;
        // The tiles hold materials that BeforePreparingData added to this library, so they are let
        // go under the same lock that clears the pointer.
        ForgetLibMaterials();
    }
    THeightDataSourceFilter::Notification(AComponent, Operation);
}

// Refreshes step_ at once. GenerateShadowMap calls CalcStep again for each tile, so a change made
// directly on the LightVector() or Scale() object also reaches the next map.
void TGLShadowHDS::SetLightVector(TGLCoordinates3* value)
{
    TPoolLock pool(this);
    lightVector_->Assign(value);
    CalcStep();
}

void TGLShadowHDS::SetSoftRange(uint32_t value)
{
    TPoolLock pool(this);
    // Shade divides by the range, so 0 is raised to 1.
    softRange_ = std::max(value, 1u);
}

void TGLShadowHDS::SetDiffuse(float value)
{
    TPoolLock pool(this);
    diffuse_ = std::clamp(value, 0.001f, 1.0f);
}

void TGLShadowHDS::SetAmbient(float value)
{
    TPoolLock pool(this);
    ambient_ = std::clamp(value, 0.001f, 1.0f);
}

void TGLShadowHDS::TrimTextureCache(int32_t MaxTextureCount)
{
    TPoolLock pool(this);
    if (shadowmapLibrary_ == nullptr)
        return;
    TGLLibMaterials* materials = shadowmapLibrary_->Materials();
    int i = 0;
    // A deleted material leaves the collection and the next one slides into place i, so i moves on
    // only past a material in use. With MaxTextureCount 3 and four unused materials, two are
    // deleted and 2 stay; with 0 the count test holds throughout and every unused material goes.
    while (i < materials->Count() && materials->Count() >= MaxTextureCount) {
        TGLLibMaterial* material = materials->Items(i);
        if (material->IsUsed())
            ++i;
        else
            delete material;
    }
}

// Trims before adding, so the new material finds room under the limit. TrimTextureCache takes the
// pool lock while it is already held here, so the lock has to let the same thread in twice.
void TGLShadowHDS::BeforePreparingData(THeightData* heightData)
{
    TPoolLock pool(this);
    if (shadowmapLibrary_ == nullptr)
        return;
    // 0 is no limit: nothing is trimmed then.
    if (maxTextures_ > 0)
        TrimTextureCache(maxTextures_);
    TGLLibMaterial* material = shadowmapLibrary_->Materials()->Add();
    material->SetName("ShadowHDS_x" + std::to_string(heightData->XLeft()) + "y" + std::to_string(heightData->YTop()) +
                      ".");
    heightData->SetLibMaterial(material);
}

void TGLShadowHDS::PreparingData(THeightData* heightData)
{
    TGLLibMaterial* material = heightData->LibMaterial();
    if (shadowmapLibrary_ == nullptr || material == nullptr)
        return;
    TGLTexture* texture = material->Material()->Texture();
    Assert(texture->Disabled(), "The shadow map's texture is enabled before its map is made");
    const TTexPoint scale = heightData->TextureCoordinatesScale();
    const TTexPoint offset = heightData->TextureCoordinatesOffset();
    material->TextureScale()->SetX(scale.S);
    material->TextureScale()->SetY(scale.T);
    material->TextureOffset()->SetX(offset.S);
    material->TextureOffset()->SetY(offset.T);
    // The map already contains the lighting and replaces the surface colour, so GL must not light
    // the tile a second time.
    material->Material()->SetMaterialOptions(TMaterialOptions{moNoLighting});
    texture->SetImageClassName("TGLBlankImage");
    texture->SetMinFilter(miNearestMipmapNearest);
    texture->SetMagFilter(maLinear);
    texture->SetTextureMode(tmReplace);
    texture->SetTextureWrap(twNone);
    texture->SetTextureFormat(tfRGB16);
    TGLBitmap32* bitmap = texture->Image()->GetBitmap32(GL_TEXTURE_2D);
    GenerateShadowMap(heightData, bitmap, 1);
    // The handler gets the finished bitmap while the texture is still disabled, so it can draw
    // into it before it is shown.
    if (OnThreadBmp32.Assigned())
        OnThreadBmp32(this, heightData, bitmap);
    // A renderer binds the map only once it is whole.
    TPoolLock pool(heightData->Owner());
    texture->SetEnabled(true);
}

void TGLShadowHDS::AfterPreparingData(THeightData* heightData)
{
    if (OnNewTilePrepared.Assigned())
        OnNewTilePrepared(this, heightData, heightData->LibMaterial());
}

// Turns the light direction into one ray step on the sample grid, scaled so that the larger
// horizontal part is 1 or -1. With a scale of 1, a light of (2, 1, -1) becomes (2, 1, -256) and
// then the step (1, 0.5, -128).
void TGLShadowHDS::CalcStep()
{
    const TAffineVector light = lightVector_->AsAffineVector();
    const TAffineVector scale = scale_->AsAffineVector();
    // A vertical light has no horizontal part to divide by. The huge drop per step makes a ray
    // toward the light rise above all terrain at once, so nothing casts a shadow.
    if (light[0] == 0 && light[1] == 0) {
        step_ = AffineVectorMake(1, 0, -2147483648.0f);
        return;
    }
    TAffineVector l = AffineVectorMake(light[0] / scale[0], light[1] / scale[1], 256 * light[2] / scale[2]);
    const float larger = std::max(std::fabs(l[0]), std::fabs(l[1]));
    for (float& v : l)
        v /= larger;
    // Multiples of 1/16384 add up without rounding in a float while coordinates stay below 1024,
    // so a long line does not drift. One third becomes 5461/16384.
    l[0] = static_cast<float>(Trunc(l[0] * 16384)) / 16384;
    l[1] = static_cast<float>(Trunc(l[1] * 16384)) / 16384;
    step_ = l;
}

// Casts one line per texel of the edge where the light enters, along the axis with the larger
// step. A tile of 33 samples gives 32 lines and a map of 32 by 32.
void TGLShadowHDS::GenerateShadowMap(THeightData* heightData, TGLBitmap32* ShadowMap, float)
{
    const int32_t m = heightData->Size() - 1;
    ShadowMap->SetWidth(std::max(m, 0));
    ShadowMap->SetHeight(std::max(m, 0));
    if (m < 1)
        return;
    CalcStep();
    const TAffineVector scale = scale_->AsAffineVector();
    scaleVec_ = AffineVectorMake(256 * scale[0], 256 * scale[1], scale[2]);
    // RayCastLine makes the same strict comparison to find its main axis; the two must agree, also
    // for equal steps, which go to the second branch.
    if (std::fabs(step_[0]) > std::fabs(step_[1])) {
        const auto x0 = static_cast<float>(step_[0] >= 0 ? 0 : m - 1);
        for (int32_t i = 0; i < m; ++i)
            RayCastLine(heightData, x0, static_cast<float>(i), ShadowMap);
    } else {
        const auto y0 = static_cast<float>(step_[1] >= 0 ? 0 : m - 1);
        for (int32_t i = 0; i < m; ++i)
            RayCastLine(heightData, static_cast<float>(i), y0, ShadowMap);
    }
}

// Walks from the point toward the light and keeps the largest height by which terrain stands above
// the ray. With step_[2] = -10, a point at height 100 and terrain of 150 two steps away, the ray
// is at 120 there, the rise is 30 and the result 130.
float TGLShadowHDS::RayCastShadowHeight(THeightData* HD, float localX, float localY)
{
    // The scan steps over the given tile and the upstream tiles of its size.
    const int32_t m = HD->Size() - 1;
    // A tile of a single sample can only return its own height, and an empty one returns 0.
    if (m < 1)
        return HD->Size() == 1 ? HD->InterpolatedHeight(0, 0) : 0;
    const auto fm = static_cast<float>(m);
    float x = std::clamp(localX, 0.0f, fm);
    float y = std::clamp(localY, 0.0f, fm);
    const float h = HD->InterpolatedHeight(x, y);
    float ray = h;
    float rise = 0;
    float k = 1;
    int32_t count = 0;
    // Crossings into other tiles are not counted as steps, but bounded: a tile of one cell would be left at each.
    int32_t crossings = 0;
    THeightData* tile = HD;
    THeightDataSource* upstream = HeightDataSource();
    const int32_t sourceHeight = upstream != nullptr ? upstream->Height() : 0;
    const auto soft = static_cast<float>(softRange_);
    while (count < scanDistance_) {
        x -= k * step_[0];
        y -= k * step_[1];
        ray -= k * step_[2];
        if (x >= 0 && x < fm && y >= 0 && y < fm) {
            rise = std::max(rise, tile->InterpolatedHeight(x, y) - ray);
            // Once the rise exceeds the soft range plus the ray's climb in one step, the stride
            // doubles and the same count of steps reaches further.
            k = soft - step_[2] >= rise ? 1 : 2;
            ++count;
            continue;
        }
        if (upstream == nullptr || ++crossings > scanDistance_)
            break;
        // The point left the tile: on into the upstream tile that holds it.
        const float wx = static_cast<float>(tile->XLeft()) + x;
        const float wy = static_cast<float>(sourceHeight - tile->YTop()) - y;
        // The tile column and row come from source-wide coordinates, y being flipped and flipped
        // back. With m = 32, a point at x = -1 in the tile at XLeft 32 has wx = 31, so it
        // continues at x = 31 of column 0. The next turn steps on before it samples.
        const int32_t tx = Floor(wx / fm);
        const int32_t ty = Floor((static_cast<float>(sourceHeight) - wy) / fm);
        x = wx - fm * static_cast<float>(tx);
        y = static_cast<float>(sourceHeight) - fm * static_cast<float>(ty) - wy;
        // Tiles start every m samples but are m + 1 wide, so neighbours share their border
        // samples.
        tile = upstream->GetData(m * tx, m * ty, m + 1, hdtSmallInt);
        // A tile without data, or whose samples are still to come, ends the scan.
        if (tile->DataState() != hdsReady)
            break;
    }
    return h + rise;
}

// Draws up to m texels along the light, carrying one shadow height from texel to texel in place of
// a scan for each. When the line leaves across the minor axis, it restarts at the opposite edge
// with a fresh ray cast.
void TGLShadowHDS::RayCastLine(THeightData* HeightData, float Lx, float Ly, TGLBitmap32* ShadowMap)
{
    const int32_t m = HeightData->Size() - 1;
    if (m < 1)
        return;
    const auto fm = static_cast<float>(m);
    const bool rows = std::fabs(step_[0]) > std::fabs(step_[1]);
    float sh = RayCastShadowHeight(HeightData, Lx, Ly);
    int32_t drawn = 0;
    while (drawn < m) {
        // An axis with no step is never left, so the tile's side stands in for the limit and a
        // division by zero is avoided.
        const float gx = step_[0] > 0 ? (fm - Lx) / step_[0] : fm;
        const float gy = step_[1] > 0 ? (fm - Ly) / step_[1] : fm;
        float limit;
        if (rows)
            limit = step_[1] < 0 ? -Ly / step_[1] : gy;
        else
            limit = step_[0] < 0 ? -Lx / step_[0] : gx;
        // With m = 4, a minor step of 0.5 and Ly = 3, the border is (4 - 3) / 0.5 = 2 steps away.
        // Three texels follow, and the clamp below holds the last of them inside the tile.
        const int32_t n = std::max(Ceil(std::min(limit, fm)), 0);
        const int32_t pixels = n < m ? std::min(n + 1, m - drawn) : m - drawn;
        for (int32_t i = 0; i < pixels; ++i) {
            const float cx = std::clamp(Lx, 0.0f, fm - 1);
            const float cy = std::clamp(Ly, 0.0f, fm - 1);
            const auto ix = static_cast<int32_t>(Trunc(cx));
            const auto iy = static_cast<int32_t>(Trunc(cy));
            const float th = HeightData->InterpolatedHeight(cx, cy);
            // The shadow height falls with the ray but never below the ground: with step_[2] =
            // -10, a height of 130 is 120 at the next texel, which leaves terrain of 100 there 20
            // deep in shadow.
            sh = std::max(sh, th);
            const uint8_t s = Shade(HeightData, ix, iy, sh, th);
            ShadowMap->ScanLine(m - iy - 1)[ix] = TGLPixel32{s, s, s, 255};
            Lx += step_[0];
            Ly += step_[1];
            sh += step_[2];
        }
        drawn += pixels;
        if (n >= m || drawn >= m)
            break;
        // The line left the tile across its minor axis: on from the opposite edge.
        Lx -= step_[0];
        // The loop has already advanced beyond the last texel drawn, so one step is taken back
        // before the jump to the other edge.
        Ly -= step_[1];
        if (rows) {
            if (step_[1] < 0)
                Ly += fm;
            else if (step_[1] > 0)
                Ly -= fm;
        } else {
            if (step_[0] < 0)
                Lx += fm;
            else if (step_[0] > 0)
                Lx -= fm;
        }
        sh = RayCastShadowHeight(HeightData, std::clamp(Lx, 0.0f, fm - 1), std::clamp(Ly, 0.0f, fm - 1)) +
             0.4f * step_[2];
    }
}

// Adds the direct light, dimmed by the depth of the shadow, to an ambient part that shrinks with
// the slope. With the default factors, flat ground in full shadow gives 0.25, a grey of 64.
uint8_t TGLShadowHDS::Shade(THeightData* HeightData, int32_t x, int32_t y, float ShadowHeight, float TerrainHeight)
{
    const TAffineVector nrm = HeightData->NormalAtNode(x, y, scaleVec_);
    // The light fades evenly over the soft range: with a range of 10, a point 5 below the shadow
    // height keeps half of it, and at 10 or more none is left.
    const float soft = std::clamp(1 - (ShadowHeight - TerrainHeight) / static_cast<float>(softRange_), 0.0f, 1.0f);
    float d = 0;
    if (soft != 0) {
        const TAffineVector light = lightVector_->AsAffineVector();
        const TAffineVector towards = VectorNormalize(AffineVectorMake(light[0], light[1], -light[2]));
        d = std::max(0.0f, VectorDotProduct(nrm, towards));
    }
    const float value = diffuse_ * d * soft + ambient_ * nrm[2];
    return static_cast<uint8_t>(Round(std::clamp(value, 0.0f, 1.0f) * 255));
}

} // namespace vx
