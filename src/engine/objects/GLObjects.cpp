// The simple scene objects and the wire-cube routine.
#include "engine/objects/GLObjects.h"

#include "engine/base/GLUtils.h"
#include "engine/base/OpenGL1x.h"
#include "engine/objects/EngineObjectsUnitSections.h"

#include <cmath>

namespace vx {

void GLObjectsInitialization()
{
    RegisterClasses({TGLDummyCube::StaticClass()});
}

void GLObjectsFinalization()
{
    UnRegisterClass(TGLDummyCube::StaticClass());
}

// ---- Wire cube ----

void CubeWireframeBuildList(TRenderContextInfo& rci, float size, bool stipple, const TColorVector& color)
{
    const float h = size * 0.5f;
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_SMOOTH);
    if (stipple) {
        glEnable(GL_LINE_STIPPLE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineStipple(1, 0xCCCC);
    }
    glLineWidth(1);
    if (rci.GLStates != nullptr)
        rci.GLStates->ResetGLMaterialColors();
    glColorMaterial(GL_FRONT, GL_EMISSION);
    glEnable(GL_COLOR_MATERIAL);
    glColor4fv(color.data());
    glBegin(GL_LINE_STRIP);
    glVertex3f(h, -h, -h);
    glVertex3f(h, h, -h);
    glVertex3f(h, h, h);
    glVertex3f(h, -h, h);
    glVertex3f(h, -h, -h);
    glVertex3f(-h, -h, -h);
    glVertex3f(-h, -h, h);
    glVertex3f(-h, h, h);
    glVertex3f(-h, h, -h);
    glVertex3f(-h, -h, -h);
    glEnd();
    glBegin(GL_LINES);
    glVertex3f(h, h, h);
    glVertex3f(-h, h, h);
    glVertex3f(h, h, -h);
    glVertex3f(-h, h, -h);
    glVertex3f(h, -h, h);
    glVertex3f(-h, -h, h);
    glEnd();
    glPopAttrib();
}

// ---- Dummy cube ----

TGLDummyCube::TGLDummyCube(TComponent* AOwner) : TGLCameraInvariantObject(AOwner)
{
    TGLObjectStyles styles = ObjectStyle();
    styles.Include(osDirectDraw);
    SetObjectStyle(styles);
    edgeColor_ = std::make_unique<TGLColor>(this);
    edgeColor_->Initialize(clrWhite);
    groupList_ = std::make_unique<TGLListHandle>();
    SetCamInvarianceMode(cimNone);
}

TGLDummyCube::~TGLDummyCube()
{
    Destroying();
    groupList_.reset();
    edgeColor_.reset();
}

void TGLDummyCube::Publish(TPublisher& p)
{
    using O = TGLDummyCube;
    p.Property("CubeSize", &O::CubeSize, &O::SetCubeSize);
    p.Property("EdgeColor", &O::EdgeColor, &O::SetEdgeColor);
    p.Property("VisibleAtRunTime", &O::VisibleAtRunTime, &O::SetVisibleAtRunTime).Default(false);
    p.Property("Amalgamate", &O::Amalgamate, &O::SetAmalgamate).Default(false);
    p.Property("CamInvarianceMode", &O::CamInvarianceMode, &O::SetCamInvarianceMode).Default(cimNone);
    p.Property("OnVisibilityDetermination", &O::OnVisibilityDetermination);
}

void TGLDummyCube::Assign(TPersistent* Source)
{
    if (auto* source = dynamic_cast<TGLDummyCube*>(Source)) {
        cubeSize_ = source->cubeSize_;
        edgeColor_->SetColor(source->edgeColor_->Color());
        visibleAtRunTime_ = source->visibleAtRunTime_;
        NotifyChange(this);
    }
    inherited::Assign(Source);
}

TVector TGLDummyCube::AxisAlignedDimensionsUnscaled()
{
    const float half = std::fabs(cubeSize_) * 0.5f;
    return {half, half, half, 0};
}

bool TGLDummyCube::RayCastIntersect(const TVector&, const TVector&, PVector, PVector)
{
    return false;
}

TVector TGLDummyCube::BarycenterAbsolutePosition()
{
    const int count = Count();
    if (count == 0)
        return GetAbsolutePosition();
    TVector sum{};
    for (int i = 0; i < count; ++i) {
        const TVector child = Children(i)->BarycenterAbsolutePosition();
        for (int k = 0; k < 4; ++k)
            sum[k] += child[k];
    }
    for (float& c : sum)
        c /= static_cast<float>(count);
    return sum;
}

void TGLDummyCube::BuildList(TRenderContextInfo& rci)
{
    if (ComponentState().Contains(csDesigning) || visibleAtRunTime_)
        CubeWireframeBuildList(rci, cubeSize_, true, edgeColor_->Color());
}

void TGLDummyCube::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (OnVisibilityDetermination && !OnVisibilityDetermination(this, rci))
        return;
    if (!amalgamate_ || rci.amalgamating) {
        inherited::DoRender(rci, renderSelf, renderChildren);
        return;
    }
    if (groupList_->Handle() == 0) {
        const std::string noName = "Handle=0 for " + ClassName();
        Assert(CurrentGLContext() != nullptr, noName);
        groupList_->AllocateHandle();
        Assert(groupList_->Handle() != 0, noName);
        groupList_->NewList(GL_COMPILE);
        rci.amalgamating = true;
        try {
            inherited::DoRender(rci, renderSelf, renderChildren);
        } catch (...) {
            rci.amalgamating = false;
            groupList_->EndList();
            // A list cut short by the failure is not replayed: the next frame compiles it again.
            groupList_->DestroyHandle();
            throw;
        }
        rci.amalgamating = false;
        groupList_->EndList();
    }
    groupList_->CallList();
}

void TGLDummyCube::StructureChanged()
{
    if (amalgamate_)
        groupList_->DestroyHandle();
    inherited::StructureChanged();
}

void TGLDummyCube::SetCubeSize(float value)
{
    if (AssignIfChanged(cubeSize_, value))
        StructureChanged();
}

void TGLDummyCube::SetEdgeColor(TGLColor* value)
{
    if (value != edgeColor_.get()) {
        edgeColor_->Assign(value);
        StructureChanged();
    }
}

void TGLDummyCube::SetVisibleAtRunTime(bool value)
{
    if (AssignIfChanged(visibleAtRunTime_, value))
        StructureChanged();
}

void TGLDummyCube::SetAmalgamate(bool value)
{
    if (amalgamate_ == value)
        return;
    amalgamate_ = value;
    TGLObjectStyles styles = ObjectStyle();
    if (value) {
        styles.Include(osDoesTemperWithColorsOrFaceWinding);
    } else {
        groupList_->DestroyHandle();
        styles.Exclude(osDoesTemperWithColorsOrFaceWinding);
    }
    SetObjectStyle(styles);
    StructureChanged();
}

} // namespace vx
