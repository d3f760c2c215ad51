#include "NodeCollisionFixtures.h"

#include "engine/base/BaseClasses.h"
#include "engine/effects/GLCollision.h"

namespace vx {

std::string EngineCollisionChecks(TObject* obj1, TObject* obj2)
{
    auto* a = dynamic_cast<TGLBaseSceneObject*>(obj1);
    auto* b = dynamic_cast<TGLBaseSceneObject*>(obj2);
    std::string bits;
    for (auto* check :
         {FastCheckPointVsPoint, FastCheckPointVsSphere, FastCheckPointVsEllipsoid, FastCheckPointVsCube,
          FastCheckSphereVsPoint, FastCheckSphereVsSphere, FastCheckSphereVsEllipsoid, FastCheckSphereVsCube,
          FastCheckEllipsoidVsPoint, FastCheckEllipsoidVsSphere, FastCheckEllipsoidVsEllipsoid,
          FastCheckEllipsoidVsCube, FastCheckCubeVsPoint, FastCheckCubeVsSphere, FastCheckCubeVsEllipsoid,
          FastCheckCubeVsCube, FastCheckCubeVsFace, FastCheckFaceVsCube, FastCheckFaceVsFace})
        bits += check(a, b) ? '1' : '0';
    return bits;
}

namespace {

class TCountingComponent : public TGLUpdateAbleComponent {
    VX_CLASS(TCountingComponent, TGLUpdateAbleComponent)
public:
    using TGLUpdateAbleComponent::TGLUpdateAbleComponent;
    void NotifyChange(TObject*) override
    {
        ++Changes;
        SetTag(Changes);
    }
    int Changes = 0;
};

} // namespace

struct TChangeCounter::TParts {
    TCountingComponent Component{nullptr};
};

TChangeCounter::TChangeCounter() : parts_(std::make_unique<TParts>()) {}

TChangeCounter::~TChangeCounter() = default;

TObject* TChangeCounter::Component() const
{
    return &parts_->Component;
}

int TChangeCounter::Changes() const
{
    return parts_->Component.Changes;
}

} // namespace vx
