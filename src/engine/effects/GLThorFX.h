// Lightning: TGLThorFXManager rebuilds, on every cadencer tick, one jagged polyline from its effects' origin to
// Target by recursive midpoint displacement; TGLBThorFX draws that polyline on its scene object as a thick core
// line and a chain of additive glow stars. Effects sharing one manager show the same bolt, each in its own
// object's frame.
#pragma once

#include "engine/base/GLColor.h"
#include "engine/base/GLCoordinates.h"
#include "engine/base/GLRenderContextInfo.h"
#include "engine/base/XCollection.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBThorFX;

// One point of the bolt, 20 bytes in the point array. Size has no role in drawing.
struct TThorpoint {
    TVector Position;
    float Size;
};
static_assert(sizeof(TThorpoint) == 20);
using TThorpointArray = std::vector<TThorpoint>;

// Lets a program move each point of the bolt before it is turned towards Target.
VX_EVENT_TYPE(TCalcPointEvent, void(TObject* Sender, int32_t PointNo, float& x, float& y, float& z))

class TGLThorFXManager : public TGLCadenceAbleComponent {
    VX_CLASS(TGLThorFXManager, TGLCadenceAbleComponent)
public:
    // Registers itself with the manager registry.
    explicit TGLThorFXManager(TComponent* AOwner);
    // Detaches every effect and deregisters.
    ~TGLThorFXManager() override;
    static void Publish(TPublisher& p);

    // Unless Disabled, BuildBolt; then every client's scene object repaints.
    void DoProgress(const TProgressTimes& progressTime) override;
    // Sizes the point array to Maxpoints: new points at the origin, the valid points cut down to it.
    void ResizeBoltPoints();
    // A new bolt of Maxpoints points from the origin towards Target.
    void BuildBolt();

    // Called by the effects' Manager setters.
    void AttachThorEffect(TGLBThorFX* effect);
    void DetachThorEffect(TGLBThorFX* effect);
    void DetachAllEffects();
    int ClientCount() const { return static_cast<int>(clients_.size()); }
    TGLBThorFX* Clients(int index) const { return clients_[static_cast<size_t>(index)]; }

    // The number of valid points.
    int32_t PointCount() const { return np_; }
    const TThorpoint* Points() const { return points_.data(); }

    TGLCoordinates3* Target() const { return target_.get(); }
    void SetTarget(TGLCoordinates3* value);
    TGLCadencer* Cadencer() const { return cadencer_; }
    void SetCadencer(TGLCadencer* value);
    int32_t Maxpoints() const { return maxpoints_; }
    // A negative count is taken as 0.
    void SetMaxpoints(int32_t value);
    float GlowSize = 0.2f;
    float Vibrate = 0;
    float Wildness = 1;
    TGLColor* InnerColor() const { return innerColor_.get(); }
    void SetInnerColor(TGLColor* value);
    TGLColor* OuterColor() const { return outerColor_.get(); }
    void SetOuterColor(TGLColor* value);
    TGLColor* CoreColor() const { return coreColor_.get(); }
    void SetCoreColor(TGLColor* value);
    // Keeps the last bolt.
    bool Disabled = false;
    bool Core = true;
    bool Glow = true;
    TCalcPointEvent OnCalcPoint;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void DisplaceSegment(int32_t left, int32_t right, float lh, float rh, size_t c);
    void SetColor(TGLColor* target, TGLColor* value);

    std::vector<TGLBThorFX*> clients_;
    TThorpointArray points_;
    std::unique_ptr<TGLCoordinates3> target_;
    TGLCadencer* cadencer_ = nullptr;
    int32_t maxpoints_ = 64;
    int32_t np_ = 0;
    std::unique_ptr<TGLColor> innerColor_;
    std::unique_ptr<TGLColor> outerColor_;
    std::unique_ptr<TGLColor> coreColor_;
};

// Draws a lightning manager's bolt after its object. Stored as Integer 0 and the manager's name, resolved once
// the world has loaded.
class TGLBThorFX : public TGLObjectPostEffect {
    VX_XCOLLECTION_ITEM(TGLBThorFX, TGLObjectPostEffect)
public:
    TGLBThorFX();
    ~TGLBThorFX() override;
    static void Publish(TPublisher& p);
    static std::string FriendlyName() { return "ThorFX"; }
    static std::string FriendlyDescription() { return "Thor FX"; }

    // From another thor effect its manager, then the item's own copy.
    void Assign(TPersistent* Source) override;
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;
    void Loaded() override;
    void Render(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci) override;

    TGLThorFXManager* Manager() const { return manager_; }
    void SetManager(TGLThorFXManager* value);
    const std::string& PendingManagerName() const { return managerName_; }
    // (0, 1, 0); takes no part in drawing.
    TGLCoordinates3* Target() const { return target_.get(); }

private:
    friend class TGLThorFXManager;

    TGLThorFXManager* manager_ = nullptr;
    std::string managerName_;
    std::unique_ptr<TGLCoordinates3> target_;
};

// With an empty name the first thor effect of obj, else the effect of that name; a new one (given the name) when
// there is none. A named effect of another class raises EInvalidCast.
TGLBThorFX* GetOrCreateThorFX(TGLBaseSceneObject* obj, const std::string& name = {});

} // namespace vx
