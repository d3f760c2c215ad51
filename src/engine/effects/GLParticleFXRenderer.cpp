// The renderer's frame pass: particles collected into 128 distance regions, the nearest regions sorted, and all
// drawn from the farthest region to the nearest inside one saved OpenGL state.
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorGeometry.h"
#include "engine/effects/GLParticleFX.h"
#include "rtl/System.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <exception>

namespace vx {

TGLParticleFXRenderer::TGLParticleFXRenderer(TComponent* aOwner) : TGLBaseSceneObject(aOwner)
{
    SetObjectStyle(ObjectStyle() + TGLObjectStyles{osDirectDraw, osNoVisibilityCulling});
}

TGLParticleFXRenderer::~TGLParticleFXRenderer()
{
    // Relies on SetRenderer(nullptr) taking the manager out of managers_, which shrinks the
    // vector; the loop would not end otherwise. The managers themselves are not deleted here.
    while (!managers_.empty())
        managers_.back()->SetRenderer(nullptr);
}

void TGLParticleFXRenderer::Publish(TPublisher& p)
{
    using C = TGLParticleFXRenderer;
    p.Property("ZWrite", &C::ZWrite, &C::SetZWrite).Default(0);
    p.Property("ZTest", &C::ZTest, &C::SetZTest).Default(1);
    p.Property("ZCull", &C::ZCull, &C::SetZCull).Default(1);
    p.Property("ZSortAccuracy", &C::ZSortAccuracy, &C::SetZSortAccuracy).Default(saHigh);
    p.Property("ZMaxDistance", &C::ZMaxDistance, &C::SetZMaxDistance).Stored(&C::StoreZMaxDistance);
    p.Property("BlendingMode", &C::BlendingMode, &C::SetBlendingMode).Default(bmAdditive);
}

void TGLParticleFXRenderer::DoProgress(const TProgressTimes&)
{
    if (Visible())
        NotifyChange(this);
}

void TGLParticleFXRenderer::AddManager(TGLParticleFXManager* aManager)
{
    managers_.push_back(aManager);
}

void TGLParticleFXRenderer::RemoveManager(TGLParticleFXManager* aManager)
{
    auto found = std::find(managers_.begin(), managers_.end(), aManager);
    if (found != managers_.end())
        managers_.erase(found);
}

// Clears the counts but keeps the arrays, so the next frame reuses their storage. Entries beyond
// the count are stale and must not be read.
void TGLParticleFXRenderer::ResetRegions()
{
    for (TPFXRegion& region : regions_)
        region.count = 0;
}

namespace {

// Ascending distances by a Hoare partition on the middle element.
void SortRegion(TParticleReference** list, int lo, int hi)
{
    int i;
    do {
        i = lo;
        int j = hi;
        // Copied out, because the swaps below may move the middle element.
        const int32_t pivot = list[(lo + hi) >> 1]->distance;
        do {
            while (list[i]->distance < pivot)
                ++i;
            while (list[j]->distance > pivot)
                --j;
            if (i <= j) {
                std::swap(list[i], list[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            SortRegion(list, lo, j);
        lo = i;
    } while (i < hi);
}

// How many of the nearest regions are sorted, indexed by the accuracy setting; 12 stands for
// regions 0 to 11.
constexpr int cSortedRegions[] = {0, 12, 42, 64, 128};

} // namespace

void TGLParticleFXRenderer::CollectAndSort(const TRenderContextInfo& rci)
{
    const float nearDistance = rci.rcci.nearClippingDistance;
    // The limits carry the same extra 1 as the projected distance below, so the comparison still
    // tests the true depth, while stored distances stay positive for SortRegion.
    const float minDist = nearDistance + 1;
    float maxDist;
    float invRegionSize;
    if (zMaxDistance_ > 0) {
        maxDist = nearDistance + zMaxDistance_ + 1;
        invRegionSize = 126 / zMaxDistance_;
    } else {
        maxDist = rci.rcci.farClippingDistance + 1;
        invRegionSize = 126 / (rci.rcci.farClippingDistance - nearDistance);
    }
    // Shifts by just under half a region so that Round acts as rounding down. With a near distance
    // of 0 and zMaxDistance_ at 126, regions are 1 deep: depths 10.2 and 10.9 scale to about 9.7
    // and 10.4, and both land in region 10.
    const float distDelta = 0.49999f / invRegionSize + minDist;
    const TAffineVector cameraPosition = AffineVectorMake(rci.cameraPosition);
    const TAffineVector cameraDirection = AffineVectorMake(rci.cameraDirection);

    lastParticleCount_ = 0;
    for (TGLParticleFXManager* manager : managers_) {
        lastParticleCount_ += manager->ParticleCount();
        TGLParticleList* particles = manager->Particles();
        TGLParticle** list = particles->List();
        const int n = particles->ItemCount();
        for (int i = 0; i < n; ++i) {
            TGLParticle* particle = list[i];
            if (particle == nullptr || particle->Manager() == nullptr)
                continue;
            float dist = PointProject(particle->Position, cameraPosition, cameraDirection) + 1;
            if (!zCull_ && dist < minDist)
                dist = minDist;
            // Written as a negated test so that a distance that is not a number is rejected too.
            if (!(dist >= minDist && dist <= maxDist))
                continue;
            const float scaled = (dist - distDelta) * invRegionSize;
            const int64_t index = std::isfinite(scaled) ? std::clamp<int64_t>(Round(scaled), 0, cPFXNbRegions - 2) : 0;
            TPFXRegion& region = regions_[static_cast<size_t>(index)];
            if (region.count == region.capacity) {
                region.capacity += cPFXGranularity;
                region.particleRef.resize(static_cast<size_t>(region.capacity));
                region.particleOrder.resize(static_cast<size_t>(region.capacity));
            }
            // Positive floats sort in the same order as their bits read as integers: 1.0 is
            // 0x3F800000 and 2.0 is 0x40000000. SortRegion can thus compare plain integers.
            region.particleRef[static_cast<size_t>(region.count)] = {particle, std::bit_cast<int32_t>(dist)};
            ++region.count;
        }
    }

    // Additive blending gives the same sum in any order, so sorting is skipped.
    const int sortedRegions = blendingMode_ != bmAdditive ? cSortedRegions[zSortAccuracy_] : 0;
    for (int r = 0; r < cPFXNbRegions; ++r) {
        TPFXRegion& region = regions_[static_cast<size_t>(r)];
        if (region.count == 0)
            continue;
        // Pointers are taken after all particles are gathered: a region's array may move when it
        // grows, which would leave earlier pointers dangling.
        for (int i = 0; i < region.count; ++i)
            region.particleOrder[static_cast<size_t>(i)] = &region.particleRef[static_cast<size_t>(i)];
        if (region.count > 1 && r < sortedRegions)
            SortRegion(region.particleOrder.data(), 0, region.count - 1);
    }
}

void TGLParticleFXRenderer::BuildList(TRenderContextInfo& rci)
{
    if (ComponentState().Contains(csDesigning))
        return;
    // Set up before anything is collected, so the counts return to zero on every way out. Leftover
    // counts would carry particles, perhaps freed since, into the next frame.
    struct TResetRegions {
        TGLParticleFXRenderer* Renderer;
        ~TResetRegions() { Renderer->ResetRegions(); }
    } resetRegions{this};

    const auto start = std::chrono::steady_clock::now();
    CollectAndSort(rci);
    lastSortTime_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    glPushMatrix();
    auto* buffer = Scene() != nullptr ? Scene()->CurrentBuffer() : nullptr;
    // Replaces the current matrix for the whole pass; the polygon manager reads its axes from the
    // one loaded here.
    if (buffer != nullptr)
        glLoadMatrixf(buffer->ModelViewMatrix()[0].data());
    else if (rci.modelViewMatrix != nullptr)
        glLoadMatrixf((*rci.modelViewMatrix)[0].data());
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    GLboolean oldDepthMask = GL_TRUE;
    // Restores what the pass changed outside the attribute stack, whatever a manager raised.
    struct TRestoreState {
        bool ZWrite;
        // A reference, because the mask is read after this guard is built.
        GLboolean& DepthMask;
        ~TRestoreState()
        {
            if (!ZWrite)
                glDepthMask(DepthMask);
            glPopMatrix();
            glPopAttrib();
        }
    } restoreState{zWrite_, oldDepthMask};

    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (blendingMode_ == bmTransparency) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    } else if (blendingMode_ == bmAdditive) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_BLEND);
    }
    glDepthFunc(GL_LEQUAL);
    // Without depth writes, particles can still be tested against the scene but don't block one
    // another.
    if (!zWrite_) {
        glGetBooleanv(GL_DEPTH_WRITEMASK, &oldDepthMask);
        glDepthMask(GL_FALSE);
    }
    if (!zTest_)
        glDisable(GL_DEPTH_TEST);

    // All managers get ready before the first draw, since the regions mix particles of different
    // managers.
    for (TGLParticleFXManager* manager : managers_)
        manager->InitializeRendering(rci);
    // Every manager finalises, even when drawing raised.
    struct TFinalizeManagers {
        std::vector<TGLParticleFXManager*>& Managers;
        TRenderContextInfo& Rci;
        // Runs before the two guards above it, so managers finalise while the pass's OpenGL state
        // is still in place. The first exception waits until all have had their turn.
        ~TFinalizeManagers() noexcept(false)
        {
            std::exception_ptr first;
            for (TGLParticleFXManager* manager : Managers) {
                try {
                    manager->FinalizeRendering(Rci);
                } catch (...) {
                    if (!first)
                        first = std::current_exception();
                }
            }
            // Throwing while another exception unwinds would end the program, so in that case this
            // one is dropped.
            if (first && std::uncaught_exceptions() == 0)
                std::rethrow_exception(first);
        }
    } finalizeManagers{managers_, rci};
    DrawRegions(rci);
}

// Walks the regions and their entries backwards, farthest first. BeginParticles and EndParticles
// enclose each run of particles of one manager, so the order A, A, B, A opens A twice and B once.
void TGLParticleFXRenderer::DrawRegions(TRenderContextInfo& rci)
{
    TGLParticleFXManager* current = nullptr;
    GLenum currentTarget = 0;
    for (int r = cPFXNbRegions - 1; r >= 0; --r) {
        TPFXRegion& region = regions_[static_cast<size_t>(r)];
        for (int i = region.count - 1; i >= 0; --i) {
            TGLParticle* particle = region.particleOrder[static_cast<size_t>(i)]->particle;
            if (particle->Manager() != current) {
                if (current != nullptr)
                    current->EndParticles(rci);
                current = particle->Manager();
                const GLenum target = current->TextureTarget();
                // A target of 0 means no texturing. The last target stays enabled here until
                // glPopAttrib in BuildList restores the saved state.
                if (target != currentTarget) {
                    if (currentTarget != 0)
                        glDisable(currentTarget);
                    if (target != 0)
                        glEnable(target);
                    currentTarget = target;
                }
                current->BeginParticles(rci);
            }
            current->RenderParticle(rci, particle);
        }
    }
    if (current != nullptr)
        current->EndParticles(rci);
}

} // namespace vx
