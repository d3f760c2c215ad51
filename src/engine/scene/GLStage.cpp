// The scene: its two roots, its update counter and notifications, progression, look-up and streaming.
#include "engine/scene/GLStage.h"

#include "engine/base/ApplicationFileIO.h"
#include "engine/scene/EngineSceneUnitSections.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "engine/base/GLUtils.h"

#include <atomic>
#include <functional>
#include <unordered_set>
#include <utility>

namespace vx {

namespace {

constexpr int cLightSlots = 8;

} // namespace

// ---- Life cycle ----

namespace {

// The stamps of every scene's trees come from one count, so that no two scenes ever share one.
uint64_t NextTreeStamp()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

} // namespace

TGLStage::TGLStage(TComponent* AOwner) : TGLUpdateAbleComponent(AOwner), treeStamp_(NextTreeStamp())
{
    objects_ = new TGLStageRootObject(this);
    objects_->SetName("ObjectRoot");
    cameras_ = new TGLStageRootObject(this);
    cameras_->SetName("CameraRoot");
    lights_ = std::make_unique<TPersistentObjectList>();
    lights_->AddNils(cLightSlots);
    objectsSorting_ = osRenderBlendedLast;
    visibilityCulling_ = vcNone;
    initializableObjects_ = std::make_unique<TGLInitializableObjectList>();
}

TGLStage::~TGLStage()
{
    Destroying();
    // Nodes taken out of the tree outlive the scene without it: their lists go with the scene's contexts.
    for (TGLBaseSceneObject* node : std::exchange(detached_, {}))
        node->SetScene(nullptr);
    initializableObjects_.reset();
    objects_->DestroyHandles();
    delete cameras_;
    cameras_ = nullptr;
    lights_.reset();
    delete objects_;
    objects_ = nullptr;
}

void TGLStage::Publish(TPublisher& p)
{
    p.Property("ObjectsSorting", &TGLStage::ObjectsSorting, &TGLStage::SetObjectsSorting).Default(osRenderBlendedLast);
    p.Property("VisibilityCulling", &TGLStage::VisibilityCulling, &TGLStage::SetVisibilityCulling).Default(vcNone);
    p.Property("OnProgress", &TGLStage::OnProgress);
}

// ---- Updating and notification ----

void TGLStage::BeginUpdate()
{
    ++updateCount_;
}

void TGLStage::EndUpdate()
{
    Assert(updateCount_ > 0, "Unbalanced Begin/EndUpdate");
    if (--updateCount_ == 0)
        NotifyChange(this);
}

bool TGLStage::IsUpdating() const
{
    return updateCount_ != 0 || ComponentState().Contains(csLoading) || ComponentState().Contains(csDestroying);
}

void TGLStage::SetObjectsSorting(TGLObjectsSorting value)
{
    if (value == osInherited)
        value = osRenderBlendedLast;
    if (AssignIfChanged(objectsSorting_, value))
        NotifyChange(this);
}

void TGLStage::SetVisibilityCulling(TGLVisibilityCulling value)
{
    if (value == vcInherited)
        value = vcNone;
    if (AssignIfChanged(visibilityCulling_, value))
        NotifyChange(this);
}

// ---- Progression and look-up ----

void TGLStage::Progress(double deltaTime, double newTime)
{
    pDeltaTime_ = deltaTime;
    pNewTime_ = newTime;
    const TProgressTimes times{deltaTime, newTime};
    objects_->DoProgress(times);
    cameras_->DoProgress(times);
    if (OnProgress)
        OnProgress(this);
}

void TGLStage::TreeChanged()
{
    treeStamp_ = NextTreeStamp();
}

TGLBaseSceneObject* TGLStage::FindSceneObject(const std::string& AName)
{
    if (TGLBaseSceneObject* found = objects_->FindChild(AName, false))
        return found;
    return cameras_->FindChild(AName, false);
}

// ---- Streaming ----

void TGLStage::GetChildren(const TGetChildProc& proc, TComponent* root)
{
    objects_->GetChildren(proc, root);
    cameras_->GetChildren(proc, root);
}

void TGLStage::SetChildOrder(TComponent* Child, int Order)
{
    auto* node = dynamic_cast<TGLBaseSceneObject*>(Child);
    if (node == nullptr)
        throw EInvalidCast("Invalid class typecast");
    node->SetIndex(Order);
}

void TGLStage::ReadState(TReader* Reader)
{
    // The objects read belong to the scene's owner, as objects made in the designer do.
    TComponent* savedRoot = Reader->Root();
    if (Owner() != nullptr)
        Reader->SetRoot(Owner());
    try {
        inherited::ReadState(Reader);
    } catch (...) {
        Reader->SetRoot(savedRoot);
        throw;
    }
    Reader->SetRoot(savedRoot);
    // The references among the objects read (a camera's target) are resolved after this, against the reader's
    // root again: they are looked up among the owner's components too.
    if (Owner() != nullptr) {
        TComponent* owner = Owner();
        TFindComponentInstanceEvent previous = Reader->OnFindComponentInstance;
        Reader->OnFindComponentInstance = [owner, previous](TReader& reader, const std::string& name,
                                                            TComponent*& instance) {
            if (previous)
                previous(reader, name, instance);
            if (instance == nullptr)
                instance = FindNestedComponent(owner, name);
        };
    }
}

void TGLStage::SaveToStream(TStream& aStream)
{
    WriteComponentToStream(aStream, this);
}

void TGLStage::LoadFromStream(TStream& aStream)
{
    // Each buffer that shows one of the cameras gets back the camera of the same name after the load. Its old
    // camera goes with the old trees, so the buffer lets go of it first.
    std::vector<std::pair<std::string, TGLStageBuffer*>> cameraNames;
    for (TGLStageBuffer* buffer : std::vector<TGLStageBuffer*>(buffers_))
        if (buffer->Camera() != nullptr) {
            cameraNames.emplace_back(buffer->Camera()->Name(), buffer);
            buffer->SetCamera(nullptr);
        }
    auto rebind = [this, &cameraNames] {
        for (const auto& [name, buffer] : cameraNames)
            if (auto* camera = dynamic_cast<TGLCamera*>(FindSceneObject(name)))
                buffer->SetCamera(camera);
    };
    ShutdownAllLights();
    try {
        ReadKeepingOnFailure([this, &aStream] { ReadComponentFromStream(aStream, this); });
    } catch (...) {
        rebind();
        throw;
    }
    rebind();
}

void TGLStage::ReadKeepingOnFailure(const std::function<void()>& read)
{
    // The open trees are set aside under a parking node rather than deleted, and their nodes leave the component
    // list that the read objects join, as they would when deleted: a stream that fails to read leaves the scene as
    // it was, and a load that succeeds frees them.
    TComponent* readOwner = Owner() != nullptr ? Owner() : this;
    std::vector<TGLBaseSceneObject*> keptCameras;
    std::vector<TGLBaseSceneObject*> keptObjects;
    for (int i = 0; i < cameras_->Count(); ++i)
        keptCameras.push_back(cameras_->Children(i));
    for (int i = 0; i < objects_->Count(); ++i)
        keptObjects.push_back(objects_->Children(i));
    std::unordered_set<const TComponent*> keptNodes;
    std::function<void(TGLBaseSceneObject*)> collect = [&](TGLBaseSceneObject* node) {
        keptNodes.insert(node);
        for (int i = 0; i < node->Count(); ++i)
            collect(node->Children(i));
    };
    for (TGLBaseSceneObject* node : keptCameras)
        collect(node);
    for (TGLBaseSceneObject* node : keptObjects)
        collect(node);
    // The kept nodes among the owner's components with their places, found in one pass; they leave from the last,
    // as components leave when freed.
    std::vector<std::pair<int, TComponent*>> owned;
    for (int i = 0; i < readOwner->ComponentCount(); ++i)
        if (keptNodes.count(readOwner->Components(i)) != 0)
            owned.emplace_back(i, readOwner->Components(i));
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        readOwner->RemoveComponent(it->second);

    // The parked trees give up their light slots to what is read; on failure they take free slots back.
    ReleaseLightSlots(cameras_);
    ReleaseLightSlots(objects_);
    // A node freed with its owner during the clean-up leaves the parking node's list as it would leave a parent's.
    auto parking = std::make_unique<TGLBaseSceneObject>(nullptr);
    TPersistentObjectList& parked = parking->ChildList();
    for (TGLStageRootObject* root : {cameras_, objects_}) {
        for (int i = 0; i < root->Count(); ++i) {
            TGLBaseSceneObject* node = root->Children(i);
            node->parent_ = parking.get();
            parked.Add(node);
        }
        if (root->children_ != nullptr)
            root->children_->Clear();
    }
    TreeChanged();

    const std::string savedName = Name();
    const intptr_t savedTag = Tag();
    const int32_t savedDesignInfo = DesignInfo();
    const TGLObjectsSorting savedSorting = objectsSorting_;
    const TGLVisibilityCulling savedCulling = visibilityCulling_;
    const TGLProgressEvent savedOnProgress = OnProgress;
    try {
        read();
    } catch (...) {
        // What was read goes; the old trees come back to their owner's places and their roots, in their order.
        cameras_->DeleteChildren();
        objects_->DeleteChildren();
        for (const auto& [index, node] : owned) {
            readOwner->InsertComponent(node);
            if (index != readOwner->ComponentCount() - 1)
                node->SetComponentIndex(index);
        }
        for (int i = 0; i < parked.Count(); ++i)
            static_cast<TGLBaseSceneObject*>(parked.Items(i))->parent_ = nullptr;
        parked.Clear();
        for (TGLBaseSceneObject* node : keptCameras)
            cameras_->AddChild(node);
        for (TGLBaseSceneObject* node : keptObjects)
            objects_->AddChild(node);
        ChangeName(savedName);
        SetTag(savedTag);
        SetDesignInfo(savedDesignInfo);
        objectsSorting_ = savedSorting;
        visibilityCulling_ = savedCulling;
        OnProgress = savedOnProgress;
        throw;
    }
    parking.reset();
}

void TGLStage::SaveToFile(const std::string& fileName)
{
    // The whole stream is made first, so that a failing object never leaves a half-written file.
    TMemoryStream stream;
    SaveToStream(stream);
    SaveFileStream(fileName, [&stream](TStream& target) { target.WriteBuffer(stream.Memory(), stream.Size()); });
}

void TGLStage::LoadFromFile(const std::string& fileName)
{
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead));
    uint8_t first = 0;
    const bool hasByte = stream->Read(&first, 1) == 1;
    stream->SetPosition(0);
    if (hasByte && first == 0xFF)
        ReadResHeader(*stream);
    LoadFromStream(*stream);
}

void TGLStage::SaveToTextFile(const std::string& fileName)
{
    TMemoryStream binary;
    SaveToStream(binary);
    binary.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(binary, text);
    SaveFileStream(fileName, [&text](TStream& target) { target.WriteBuffer(text.Memory(), text.Size()); });
}

void TGLStage::LoadFromTextFile(const std::string& fileName)
{
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead));
    TMemoryStream binary;
    ObjectTextToBinary(*stream, binary);
    binary.SetPosition(0);
    LoadFromStream(binary);
}

// ---- Unit start-up ----

void GLStageInitialization()
{
    RegisterClasses({TGLStage::StaticClass(), TGLLightSource::StaticClass(), TGLCamera::StaticClass()});
    RegisterClasses({TGLProxyObject::StaticClass(), TGLDirectOpenGL::StaticClass(), TGLRenderPoint::StaticClass(),
                     TGLMemoryViewer::StaticClass()});
    ReadCounterFrequency();
}

void GLStageFinalization()
{
    UnRegisterClass(TGLMemoryViewer::StaticClass());
    UnRegisterClass(TGLRenderPoint::StaticClass());
    UnRegisterClass(TGLDirectOpenGL::StaticClass());
    UnRegisterClass(TGLProxyObject::StaticClass());
    UnRegisterClass(TGLCamera::StaticClass());
    UnRegisterClass(TGLLightSource::StaticClass());
    UnRegisterClass(TGLStage::StaticClass());
}

} // namespace vx
