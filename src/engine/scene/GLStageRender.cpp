// Drawing a scene object and its subtree: culling, the matrix, the selection name, the axes, the effects, the
// display list, the order of the children; the process-wide selection names and the pick list.
#include "engine/base/GLContext.h"
#include "engine/base/OpenGL1x.h"
#include "engine/base/VectorLists.h"
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <unordered_map>

namespace vx {

bool OptSaveGLStack = false;

namespace {

// Selection names in use and the objects carrying them. Names are handed out in turn and skip those still in use,
// so a freed object's name answers nil until the counter comes round again.
struct TSelectionNames {
    std::unordered_map<std::uint32_t, TGLBaseSceneObject*> objects;
    std::uint32_t last = 0;
};

// Never destroyed: objects freed during process shutdown still release their names.
TSelectionNames& SelectionNames()
{
    static auto* names = new TSelectionNames;
    return *names;
}

// The model-view matrix kept across a render step: read back or pushed, as OptSaveGLStack says. A step left by an
// exception gets its matrix back too, so that a failing object cannot make the matrix stack grow frame by frame.
class TSavedModelView {
public:
    TSavedModelView() : readBack_(OptSaveGLStack)
    {
        if (readBack_)
            glGetFloatv(GL_MODELVIEW_MATRIX, matrix_[0].data());
        else
            glPushMatrix();
    }
    TSavedModelView(const TSavedModelView&) = delete;
    TSavedModelView& operator=(const TSavedModelView&) = delete;
    ~TSavedModelView()
    {
        if (pending_)
            Restore();
    }
    // Back to the saved matrix, keeping it saved.
    void Reload()
    {
        if (readBack_) {
            glLoadMatrixf(matrix_[0].data());
        } else {
            glPopMatrix();
            glPushMatrix();
        }
    }
    void Restore()
    {
        pending_ = false;
        if (readBack_)
            glLoadMatrixf(matrix_[0].data());
        else
            glPopMatrix();
    }

private:
    bool readBack_;
    bool pending_ = true;
    TMatrix matrix_{};
};

// Depth testing switched off around the drawing of an object that ignores the depth buffer, on again when it ends,
// also by an exception.
class TDepthTestOff {
public:
    explicit TDepthTestOff(TGLStateCache* states) : states_(states) { states_->UnSetGLState(stDepthTest); }
    TDepthTestOff(const TDepthTestOff&) = delete;
    TDepthTestOff& operator=(const TDepthTestOff&) = delete;
    ~TDepthTestOff() { states_->SetGLState(stDepthTest); }

private:
    TGLStateCache* states_;
};

// The selection name pushed for a proxied object, popped when its drawing ends, also by an exception.
class TPushedName {
public:
    TPushedName(bool push, GLuint name) : pushed_(push)
    {
        if (pushed_)
            glPushName(name);
    }
    TPushedName(const TPushedName&) = delete;
    TPushedName& operator=(const TPushedName&) = delete;
    ~TPushedName()
    {
        if (pushed_)
            glPopName();
    }

private:
    bool pushed_;
};

// Restores the culling and sorting modes of rci when a descent ends, also by an exception.
class TRestoreModes {
public:
    explicit TRestoreModes(TRenderContextInfo& rci)
        : rci_(rci), culling_(rci.visibilityCulling), sorting_(rci.objectsSorting)
    {}
    ~TRestoreModes()
    {
        rci_.visibilityCulling = culling_;
        rci_.objectsSorting = sorting_;
    }
    TRestoreModes(const TRestoreModes&) = delete;
    TRestoreModes& operator=(const TRestoreModes&) = delete;

private:
    TRenderContextInfo& rci_;
    TGLVisibilityCulling culling_;
    TGLObjectsSorting sorting_;
};

bool BufferDepthTest(const TGLStageBuffer* buffer)
{
    return buffer != nullptr && buffer->DepthTest();
}

void QueueAfterEffect(TGLStageBuffer* buffer, TGLObjectEffect* effect)
{
    buffer->AfterRenderEffects()->Add(effect);
}

} // namespace

std::uint32_t TGLBaseSceneObject::AcquireSelectionName(TGLBaseSceneObject* anObject)
{
    TSelectionNames& names = SelectionNames();
    do {
        if (++names.last == 0)
            names.last = 1;
    } while (names.objects.contains(names.last));
    names.objects.emplace(names.last, anObject);
    return names.last;
}

void TGLBaseSceneObject::ReleaseSelectionName(std::uint32_t name)
{
    SelectionNames().objects.erase(name);
}

TGLBaseSceneObject* SceneObjectOfSelectionName(std::uint32_t name)
{
    const TSelectionNames& names = SelectionNames();
    const auto found = names.objects.find(name);
    return found != names.objects.end() ? found->second : nullptr;
}

// ---- Rendering ----

void TGLBaseSceneObject::Render(TRenderContextInfo& ARci)
{
    RenderObject(ARci, false);
}

void TGLBaseSceneObject::RenderObject(TRenderContextInfo& ARci, bool amongSiblings)
{
    const bool hasChildren = GetCount() > 0;
    bool shouldRenderSelf = true;
    bool shouldRenderChildren = hasChildren;
    switch (ARci.visibilityCulling) {
    case vcInherited:
    case vcNone:
        break;
    case vcObjectBased:
        shouldRenderSelf = objectStyle_.Contains(osNoVisibilityCulling) ||
                           !IsVolumeClipped(GetAbsolutePosition(), BoundingSphereRadius(), ARci.rcci);
        break;
    case vcHierarchical:
        if (!objectStyle_.Contains(osNoVisibilityCulling)) {
            const TAABB aabb = AxisAlignedBoundingBoxAbsolute(true);
            shouldRenderSelf = !IsVolumeClipped(aabb.min, aabb.max, ARci.rcci);
        }
        shouldRenderChildren = shouldRenderSelf && hasChildren;
        break;
    default:
        Assert(false, "Unknown visibility culling option");
    }
    if (!shouldRenderSelf && !shouldRenderChildren)
        return;

    // A material the previous object left applied stays applied only for an object that applies it before it
    // draws anything; axes and effects draw first.
    TGLStateCache* states = ARci.GLStates;
    const bool hasEffects = effects_ != nullptr && effects_->Count() > 0;
    if (states != nullptr && states->Deferred() != nullptr &&
        ((shouldRenderSelf && (showAxes_ || hasEffects)) || !ContinuesDeferredMaterial(ARci)))
        states->UnApplyDeferred();

    TSavedModelView savedMatrix;
    glMultMatrixf(MatrixAsAddress()->at(0).data());
    const bool picking = ARci.drawState == dsPicking;
    if (picking && !ARci.proxySubObject)
        glLoadName(selectionName_);
    const TPushedName pushedName(picking && ARci.proxySubObject, selectionName_);
    TGLStageBuffer* buffer = scene_ != nullptr ? scene_->CurrentBuffer() : nullptr;
    if (shouldRenderSelf) {
        if (showAxes_ && buffer != nullptr && buffer->Camera() != nullptr)
            AxesBuildList(ARci, 0xCCCC, buffer->Camera()->DepthOfView());
        std::unique_ptr<TSavedModelView> effectsMatrix;
        if (hasEffects) {
            effectsMatrix = std::make_unique<TSavedModelView>();
            effects_->RenderPreEffects(buffer, ARci);
            effectsMatrix->Reload();
        }
        if (objectStyle_.Contains(osIgnoreDepthBuffer)) {
            const TDepthTestOff depthOff(ARci.GLStates);
            DoRender(ARci, true, shouldRenderChildren);
        } else {
            DoRender(ARci, true, shouldRenderChildren);
        }
        if (objectStyle_.Contains(osDoesTemperWithColorsOrFaceWinding))
            ARci.GLStates->ResetAll();
        if (hasEffects) {
            if (states != nullptr)
                states->UnApplyDeferred();
            effects_->RenderPostEffects(buffer, ARci);
            effectsMatrix->Restore();
        }
    } else if (objectStyle_.Contains(osIgnoreDepthBuffer) && BufferDepthTest(buffer)) {
        const TDepthTestOff depthOff(ARci.GLStates);
        DoRender(ARci, false, shouldRenderChildren);
    } else {
        DoRender(ARci, false, shouldRenderChildren);
    }
    // Only the next sibling may take over a material left applied; any other caller gets the state back as the
    // object's own unapply would have left it.
    if (!amongSiblings && states != nullptr)
        states->UnApplyDeferred();
}

void TGLBaseSceneObject::DoRender(TRenderContextInfo& rci, bool renderSelf, bool renderChildren)
{
    if (renderSelf) {
        if (objectStyle_.Contains(osDirectDraw) || rci.amalgamating)
            BuildList(rci);
        else
            glCallList(GetHandle(rci));
    }
    if (renderChildren)
        RenderChildren(0, GetCount() - 1, rci);
}

void TGLBaseSceneObject::BuildList(TRenderContextInfo&) {}

bool TGLBaseSceneObject::ContinuesDeferredMaterial(const TRenderContextInfo&)
{
    return false;
}

GLuint TGLBaseSceneObject::GetHandle(TRenderContextInfo& rci)
{
    if (listHandle_ != nullptr && listHandle_->Handle() != 0 && !changes_.Contains(ocStructure))
        return listHandle_->Handle();
    ClearStructureChanged();
    if (listHandle_ == nullptr)
        listHandle_ = std::make_unique<TGLListHandle>();
    if (listHandle_->Handle() == 0)
        listHandle_->AllocateHandle();
    Assert(listHandle_->Handle() != 0, "Handle=0 for " + ClassName());
    listHandle_->NewList(GL_COMPILE);
    try {
        BuildList(rci);
    } catch (...) {
        listHandle_->EndList();
        // The list holds part of the geometry at most: the next frame compiles it again.
        changes_.Include(ocStructure);
        throw;
    }
    listHandle_->EndList();
    return listHandle_->Handle();
}

void TGLBaseSceneObject::RenderChildren(int firstChildIndex, int lastChildIndex, TRenderContextInfo& rci)
{
    if (children_ == nullptr || firstChildIndex > lastChildIndex)
        return;
    TRestoreModes restore(rci);
    if (visibilityCulling_ != vcInherited)
        rci.visibilityCulling = visibilityCulling_;
    if (firstChildIndex == lastChildIndex) {
        TGLBaseSceneObject* child = GetChild(firstChildIndex);
        if (child->visible_)
            child->Render(rci);
        return;
    }
    // Each child may leave its material applied for the next; what the last one leaves is unapplied when the loop
    // ends. After a failure the frame forgets it (TGLStage::RenderScene).
    TGLStateCache* states = rci.GLStates;
    if (objectsSorting_ != osInherited)
        rci.objectsSorting = objectsSorting_;
    const TGLObjectsSorting sorting = rci.objectsSorting;
    if (sorting == osNone) {
        for (int i = firstChildIndex; i <= lastChildIndex; ++i) {
            TGLBaseSceneObject* child = GetChild(i);
            if (child->visible_)
                child->RenderObject(rci, true);
        }
        if (states != nullptr)
            states->UnApplyDeferred();
        return;
    }
    Assert(sorting == osRenderFarthestFirst || sorting == osRenderBlendedLast || sorting == osRenderNearestFirst,
           "Unknown objects sorting option");
    TSingleList distList;
    TPersistentObjectList objList;
    distList.SetGrowthDelta(lastChildIndex + 1);
    objList.SetGrowthDelta(lastChildIndex + 1);
    for (int i = firstChildIndex; i <= lastChildIndex; ++i) {
        TGLBaseSceneObject* child = GetChild(i);
        if (!child->visible_)
            continue;
        if (sorting == osRenderBlendedLast && !child->Blended()) {
            child->RenderObject(rci, true);
            continue;
        }
        const float distance = child->BarycenterSqrDistanceTo(rci.cameraPosition);
        objList.Add(child);
        distList.Add(sorting == osRenderNearestFirst ? -1 - distance : distance + 1);
    }
    const int count = objList.Count();
    if (count > 1)
        FastQuickSortLists(0, count - 1, &distList, &objList);
    // The keys put the nearest first: nearest-first walks from the first entry, the others from the last.
    if (sorting == osRenderNearestFirst) {
        for (int i = 0; i < count; ++i)
            static_cast<TGLBaseSceneObject*>(objList.Items(i))->RenderObject(rci, true);
    } else {
        for (int i = count - 1; i >= 0; --i)
            static_cast<TGLBaseSceneObject*>(objList.Items(i))->RenderObject(rci, true);
    }
    if (states != nullptr)
        states->UnApplyDeferred();
}

void AxesBuildList(TRenderContextInfo& rci, std::uint16_t pattern, float AxisLen)
{
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_STIPPLE);
    if (!rci.ignoreBlendingRequests) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glLineWidth(1);
    glLineStipple(1, pattern);
    glBegin(GL_LINES);
    glColor3f(0.5f, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(-AxisLen, 0, 0);
    glColor3f(1, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(AxisLen, 0, 0);
    glColor3f(0, 0.5f, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(0, -AxisLen, 0);
    glColor3f(0, 1, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(0, AxisLen, 0);
    glColor3f(0, 0, 0.5f);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, -AxisLen);
    glColor3f(0, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, AxisLen);
    glEnd();
    glPopAttrib();
}

// ---- Effects ----

void TGLObjectEffect::Render(TGLStageBuffer*, TRenderContextInfo&) {}

void TGLObjectEffects::RenderPreEffects(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    for (int i = 0; i < Count(); ++i)
        if (TGLObjectEffect* effect = ObjectEffect(i); Is<TGLObjectPreEffect>(effect))
            effect->Render(sceneBuffer, rci);
}

void TGLObjectEffects::RenderPostEffects(TGLStageBuffer* sceneBuffer, TRenderContextInfo& rci)
{
    for (int i = 0; i < Count(); ++i) {
        TGLObjectEffect* effect = ObjectEffect(i);
        if (Is<TGLObjectPostEffect>(effect))
            effect->Render(sceneBuffer, rci);
        else if (Is<TGLObjectAfterEffect>(effect) && sceneBuffer != nullptr)
            QueueAfterEffect(sceneBuffer, effect);
    }
}

// ---- Pick lists ----

TGLPickList::TGLPickList(TPickSortType aSortType) : sortType_(aSortType) {}

TGLPickList::~TGLPickList()
{
    FreeAllItems();
}

TPickRecord* TGLPickList::Record(int index) const
{
    if (index < 0 || index >= Count())
        const_cast<TGLPickList*>(this)->RaiseIndexError();
    return static_cast<TPickRecord*>(Items(index));
}

void TGLPickList::AddHit(TGLBaseSceneObject* obj, const TPickSubObjects& subObj, float zMin, float zMax)
{
    auto record = std::make_unique<TPickRecord>();
    record->AObject = obj;
    record->SubObjects = subObj;
    record->ZMin = zMin;
    record->ZMax = zMax;
    int index = Count();
    if (sortType_ != psDefault) {
        // Kept sorted as hits arrive: the new hit goes after those that do not sort after it.
        auto before = [this](const TPickRecord* a, const TPickRecord* b) {
            switch (sortType_) {
            case psName:
                return CompareText(a->AObject != nullptr ? a->AObject->Name() : std::string(),
                                   b->AObject != nullptr ? b->AObject->Name() : std::string()) < 0;
            case psMinDepth:
                return a->ZMin < b->ZMin;
            default:
                return a->ZMax < b->ZMax;
            }
        };
        int low = 0;
        int high = Count();
        while (low < high) {
            const int middle = (low + high) / 2;
            if (before(record.get(), Record(middle)))
                high = middle;
            else
                low = middle + 1;
        }
        index = low;
    }
    Insert(index, record.get());
    record.release();
}

void TGLPickList::Clear()
{
    FreeAllItems();
    TPersistentObjectList::Clear();
}

int TGLPickList::FindObject(TObject* AObject) const
{
    if (AObject == nullptr)
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (static_cast<TPickRecord*>(Items(i))->AObject == AObject)
            return i;
    return -1;
}

} // namespace vx
