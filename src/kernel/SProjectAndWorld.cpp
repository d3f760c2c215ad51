/*
 * Runs one loaded world: it builds the world's parts, points the viewer's global hooks at itself
 * and turns input into selection and camera movement, while a project object asks its container to
 * switch worlds. Viewer events are checked for their sender, then passed to the GUI layout, the
 * input device and the host's global event, in that order. Changes are announced through the MsgOn
 * methods, which call the global event before the world's own. Parts, viewer, project and
 * selection are plain pointers, so whatever can be freed from outside has to be forgotten in
 * Notification.
 */
#include "kernel/SProjectAndWorld.h"

#include "engine/base/BitmapBlocks.h"
#include "engine/effects/GLSound.h"
#include "engine/effects/GLSoundFileObjects.h"
#include "engine/objects/GLObjects.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/base/VectorGeometry.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLMesh.h"
#include "engine/window/GLWin32FullScreenViewer.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/WinApi.h"
#include "physics/XPhysicsEngine.h"
#include "kernel/KernelMessages.h"
#include "kernel/KernelUnitSections.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/SXSoundEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/SXDevices.h"
#include "kernel/SceneObjectFile.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Clipbrd.h"

#include <array>
#include <cmath>
#include <memory>

namespace vx {

// These events are globals shared by all worlds in the process. Where TWorld or TProject has an
// event of its own with the same meaning, the global one is called first.
TNotifyEvent vOnWorldBeforeChange;
TNotifyEvent vOnWorldAfterChange;
TNotifyEvent vOnWorldNavigationTypeChanged;
TNotifyEvent vOnSceneChange;
TSceneBeforeDeleteObjectEvent vOnBeforeDeleteObject;
TNotifyEvent vOnSelectedObjChange;
TSceneObjectChangeEvent vOnObjectChange;
TNotifyEvent vOnMainCameraBeforeChange;
TNotifyEvent vOnMainCameraChange;
TNotifyEvent vOnManagersChange;
TNotifyEvent vOnUpDateIDE;
TMouseEvent vOnWorldMouseDown;
TMouseMoveEvent vOnWorldMouseMove;
TMouseEvent vOnWorldMouseUp;
TNotifyEvent vOnWorldClick;
TNotifyEvent vOnWorldDblClick;
TNotifyEvent vOnWorldMouseEnter;
TNotifyEvent vOnWorldMouseLeave;
TMouseWheelEvent vOnWorldMouseWheel;
TKeyEvent vOnWorldKeyDown;
TKeyEvent vOnWorldKeyUp;
TKeyPressEvent vOnWorldKeyPress;
TNotifyEvent vOnWorldPickObject;
TNotifyEvent vOnWorldBufferPostRender;
TNotifyEvent vOnWorldBufferEvent;
TNotifyEvent vOnProjectChange;
// The one entry to the project's container: a request number and an input number go in, an integer
// and a text may come back. It is tested before each call, so a world also runs without a
// container.
TWorldConnectToproject vOnWorldConnectToProject;
// When set, this form is what TProject::AppForm returns, whatever the application type.
TForm* vHostForm = nullptr;

namespace {

// The project container's requests.
constexpr int32_t cGoToWorldNumber = 100;
constexpr int32_t cGoToFirstWorld = 101;
constexpr int32_t cGoToLastWorld = 102;
constexpr int32_t cGoToNextWorld = 103;
constexpr int32_t cGoToPreviousWorld = 104;
// From here on the requests read a value and raise no world change events. 200 and 201 are
// answered in the integer, the others in the text.
constexpr int32_t cCurrentWorldNumber = 200;
constexpr int32_t cWorldsCount = 201;
constexpr int32_t cWorldBuildWithVersion = 203;
constexpr int32_t cWorldSizeInMemory = 204;
constexpr int32_t cProjectBuildWithVersion = 301;
constexpr int32_t cProjectSizeInMemory = 302;

// Returns -1 both when nobody listens and when the listener leaves the answer untouched, because
// outInt starts at -1. Callers cannot tell the two cases apart.
int32_t AskProjectForNumber(TObject* sender, int32_t conn)
{
    if (!vOnWorldConnectToProject)
        return -1;
    int32_t outInt = -1;
    std::string outStr;
    vOnWorldConnectToProject(sender, conn, -1, outInt, outStr);
    return outInt;
}

// OutStr of the request, or empty when nobody listens.
std::string AskProjectForText(TObject* sender, int32_t conn)
{
    if (!vOnWorldConnectToProject)
        return {};
    int32_t outInt = 0;
    std::string outStr;
    vOnWorldConnectToProject(sender, conn, -1, outInt, outStr);
    return outStr;
}

} // namespace

// ---- TProject ----

TProject::TProject(TComponent* AOwner, TApplicationType aAppType) : TComponent(AOwner), appType_(aAppType)
{
    SetDefaults();
}

void TProject::Publish(TPublisher& p)
{
    using C = TProject;
    p.Property("aTitle", &C::aTitle);
    p.Property("Author", &C::Author);
    p.Property("Description", &C::Description);
    // The defaults named here have to equal what SetDefaults assigns. A property at its default is
    // left out of a stream, and the constructor's value then stands in for it.
    p.Property("Version", &C::Version).Default(100);
    p.Property("Compressed", &C::Compressed).Default(1);
    // No setter: the text is asked from the container on every read and is not stored in the
    // project.
    p.Property("BuildWithVersion", &C::BuildWithVersion, nullptr);
    p.Property("SizeInMemory", &C::SizeInMemory, nullptr);
    p.Property("OnxUserEvent1", &C::OnxUserEvent1);
    p.Property("OnxUserEvent2", &C::OnxUserEvent2);
    p.Property("OnxUserEvent3", &C::OnxUserEvent3);
    p.Property("OnWorldBeforeChange", &C::OnWorldBeforeChange);
    p.Property("OnWorldAfterChange", &C::OnWorldAfterChange);
}

void TProject::SetDefaults()
{
    aTitle = "--None--";
    Author = "--No Name--";
    Description = "--No Description--";
    Compressed = true;
    Version = 100;
}

// Resets the texts, the user fields and the three user events. OnWorldBeforeChange and
// OnWorldAfterChange keep their handlers.
void TProject::Clear()
{
    SetDefaults();
    UserBoolean = false;
    UserInteger = 0;
    UserReal = 0;
    UserString.clear();
    UserData = nullptr;
    OnxUserEvent1 = {};
    OnxUserEvent2 = {};
    OnxUserEvent3 = {};
}

// Wraps a container request in the before and after events, which are raised even when no
// container listens. The project has to outlive the request, since its own event is called after
// the container has changed worlds.
void TProject::WorldCommand(int32_t conn, int32_t inInt)
{
    vOnWorldBeforeChange(this);
    OnWorldBeforeChange(this);
    if (vOnWorldConnectToProject) {
        int32_t outInt = 0;
        std::string outStr;
        vOnWorldConnectToProject(this, conn, inInt, outInt, outStr);
    }
    vOnWorldAfterChange(this);
    OnWorldAfterChange(this);
}

void TProject::GoToWorldNumber(int32_t WorldNumber)
{
    WorldCommand(cGoToWorldNumber, WorldNumber);
}

void TProject::GoToFirstWorld()
{
    WorldCommand(cGoToFirstWorld, -1);
}

void TProject::GotoLastWorld()
{
    WorldCommand(cGoToLastWorld, -1);
}

void TProject::GotoNextWorld()
{
    WorldCommand(cGoToNextWorld, -1);
}

void TProject::GotoPreviousWorld()
{
    WorldCommand(cGoToPreviousWorld, -1);
}

int32_t TProject::CurrentWorldNumber()
{
    return AskProjectForNumber(this, cCurrentWorldNumber);
}

int32_t TProject::WorldsCount()
{
    return AskProjectForNumber(this, cWorldsCount);
}

std::string TProject::BuildWithVersion() const
{
    // The event takes a non-const sender, so the cast lets a const getter pass the project along.
    return AskProjectForText(const_cast<TProject*>(this), cProjectBuildWithVersion);
}

std::string TProject::SizeInMemory() const
{
    return AskProjectForText(const_cast<TProject*>(this), cProjectSizeInMemory);
}

TForm* TProject::AppForm() const
{
    // The host's form wins over everything below. Otherwise the application type decides where the
    // form is looked for.
    if (vHostForm != nullptr)
        return vHostForm;
    TComponent* result = nullptr;
    switch (appType_) {
    case XVelmarax:
    case XPlayerNP:
        // The form that holds the scene viewer: the viewer's parent's parent.
        if (loadedWorld_ != nullptr && loadedWorld_->SceneViewer() != nullptr) {
            TWinControl* parent = loadedWorld_->SceneViewer()->Parent();
            if (parent != nullptr)
                result = parent->Parent();
        }
        break;
    // These hosts are applications of their own, so the main form is the answer; the types above
    // live inside another window and are found through the viewer.
    case XPlayer:
    case XPresentation:
        if (Application() != nullptr)
            result = Application()->MainForm();
        break;
    case XScreenSaver:
        break;
    }
    // Nil when nothing was found, and also when the viewer's grandparent is some control other
    // than a form. A screen saver therefore has a form only through vHostForm.
    return dynamic_cast<TForm*>(result);
}

void TProject::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    // The world's constructor sets this pointer, and here it is dropped when that world is freed.
    // Another component going away leaves it alone.
    if (Operation == opRemove && AComponent == loadedWorld_)
        loadedWorld_ = nullptr;
}

// ---- TVelmaraxWorldInfo ----

TVelmaraxWorldInfo::TVelmaraxWorldInfo(TComponent* AOwner) : TComponent(AOwner)
{
    Clear();
}

void TVelmaraxWorldInfo::Publish(TPublisher& p)
{
    using C = TVelmaraxWorldInfo;
    p.Property("WorldName", &C::WorldName);
    p.Property("WorldAuthorName", &C::WorldAuthorName);
    p.Property("WorldVersion", &C::WorldVersion);
    p.Property("Description", &C::Description);
    p.Property("BuildWithVersion", &C::BuildWithVersion, nullptr);
    p.Property("SizeInMemory", &C::SizeInMemory, nullptr);
}

void TVelmaraxWorldInfo::Clear()
{
    WorldName.clear();
    WorldAuthorName.clear();
    Description.clear();
    WorldVersion = 1;
}

std::string TVelmaraxWorldInfo::BuildWithVersion() const
{
    return AskProjectForText(const_cast<TVelmaraxWorldInfo*>(this), cWorldBuildWithVersion);
}

std::string TVelmaraxWorldInfo::SizeInMemory() const
{
    return AskProjectForText(const_cast<TVelmaraxWorldInfo*>(this), cWorldSizeInMemory);
}

// ---- Class look-ups ----

namespace {

// The enumeration's value name without its leading "a" is the class name, "Tgl" read as "TGL".
std::string ClassNameOfValue(const std::string& valueName)
{
    // For example "aTglCamera" becomes "TglCamera" and then "TGLCamera". The name must not be
    // empty, as substr(1) throws on an empty string.
    std::string name = valueName.substr(1);
    if (name.compare(0, 3, "Tgl") == 0)
        name.replace(0, 3, "TGL");
    return name;
}

} // namespace

TGLStageObjectClass ObjectFromTypeToClass(TGlObjectType atype)
{
    // The nil pointer carries no object; its type selects the enumeration. The names are indexed
    // by value, so a new enumerator works once a class with the matching name is registered.
    const auto& names = TypeInfoOfEnum(static_cast<TGlObjectType*>(nullptr))->EnumNames;
    const auto index = static_cast<size_t>(atype);
    if (index < names.size()) {
        const TClass cls = GetClass(ClassNameOfValue(names[index]));
        // A registered class of the same name that is not a scene object is turned down, as
        // callers hand the result to AddNewChild.
        if (cls != nullptr && cls->InheritsFrom(TGLBaseSceneObject::StaticClass()))
            return cls;
    }
    // The user sees a message and the caller gets nil, which the Obj_New methods take as a request
    // to create nothing.
    ShowMessage("Error at Function, SSceneEngine.ObjectFromTypeToClass: Last object Not Register");
    return nullptr;
}

TClass ManagerFromTypeToClass(TGlManagerType atype)
{
    const auto& names = TypeInfoOfEnum(static_cast<TGlManagerType*>(nullptr))->EnumNames;
    const auto index = static_cast<size_t>(atype);
    if (index < names.size()) {
        // Same look-up as for scene objects, but any component class will do, since managers need
        // not belong to the scene tree.
        const TClass cls = GetClass(ClassNameOfValue(names[index]));
        if (cls != nullptr && cls->InheritsFrom(TComponent::StaticClass()))
            return cls;
    }
    ShowMessage("Error at Function, SSceneEngine.ManagerFromTypeToClass: Last Manager Not Register");
    return nullptr;
}

GLWindows::TGLMouseButton ButtonToGLButton(TMouseButton bt)
{
    // Any button other than right and middle is reported as the left one.
    switch (bt) {
    case mbRight:
        return GLWindows::mbRight;
    case mbMiddle:
        return GLWindows::mbMiddle;
    case mbLeft:
    default:
        return GLWindows::mbLeft;
    }
}

// ---- TWorld: construction ----

TWorld::TWorld(TComponent* AOwner, TGLStageViewer* aSceneViewer, TProject* aProject) : TComponent(AOwner)
{
    project_ = aProject;
    // The newest world becomes the project's loaded world. The notices let the world forget a
    // project or viewer that is freed before it.
    if (project_ != nullptr) {
        project_->loadedWorld_ = this;
        project_->FreeNotification(this);
    }
    sceneViewer_ = aSceneViewer;
    if (sceneViewer_ != nullptr)
        sceneViewer_->FreeNotification(this);

    // Names a new part. Ownership comes from passing this to the part's constructor, which is why
    // the parts need no deletes of their own at the end.
    auto make = [](auto* part, const char* name) {
        part->SetName(name);
        return part;
    };
    information_ = make(new TVelmaraxWorldInfo(this), "VelmaraxWorldInfo1");
    // The flag is false just for a project of type XPlayerNP; a world without a project gets true.
    soundEngine_ =
        make(new TXSoundEngine(this, project_ == nullptr || project_->AppType() != XPlayerNP), "xSoundEngine1");
    soundEngine_->SetActive(true);
    midiMakeEngine_ = make(new TMidiMakeEngine(this), "MidiMakeEngine1");
    textToSpeechEngine_ = make(new TxTextToSpeechEngine(this), "xTextToSpeechEngine1");
    scene_ = make(new TGLStage(this), "GLStage1");
    cadencer_ = make(new TGLCadencer(this), "GLCadencer1");
    // Off while the world is being put together, so that no time step reaches half-built parts.
    // The constructor leaves it off.
    cadencer_->SetEnabled(false);
    cadencer_->SetScene(scene_);
    materialLibrary_ = make(new TGLMaterialLibrary(this), "GLMaterialLibrary1");
    soundLibrary_ = make(new TGLSoundLibrary(this), "GLSoundLibrary1");
    freeFormsLibrary_ = make(new TFreeFormsLibrary(this), "FreeFormsLibrary1");
    actorsLibrary_ = make(new TActorsLibrary(this), "ActorsLibrary1");
    filesLibrary_ = make(new TFilesLibrary(this), "FilesLibrary1");
    joyStickDevice_ = make(new TJoyStickDevice(this), "JoyStickDevice1");
    mouseDevice_ = make(new TMouseDevice(this), "MouseDevice1");
    keyboardDevice_ = make(new TKeyboardDevice(this), "KeyboardDevice1");
    effectsEngine_ = make(new TEffectsEngine(this), "EffectsEngine1");
    vclsLibraryStore_ = make(new TVclsLibraryStore(this), "VclsLibraryStore1");
    physicsEngine_ = make(new TXPhysicsEngine(this), "XPhysicsEngine1");
    windowsBitmapFont_ = make(new TGLWindowsBitmapFont(this), "GLWindowsBitmapFont1");
    windowsBitmapFont_->Font()->SetName("MS Sans Serif");
    guiLayout_ = make(new TXGLGuiLayout(this), "XGLGuiLayout1");
    // The layout borrows the font, so the font has to exist before it.
    guiLayout_->SetBitmapFont(windowsBitmapFont_);

    selectedObject_ = nullptr;
    updating_ = false;
    // The field is set directly: the setter would look for a camera target, which the scene does
    // not have until SceneBuildInitObjects has run, and would raise an event.
    worldNavigationType_ = WNTTargetObject;
    selectedObjectProperties_ = TSceneObjectProperties{sopnone};

    // Each hook holds one handler, so this world takes them from any world made earlier. The
    // handlers compare the sender with their own viewer, and events from other viewers are
    // dropped.
    vOnViewerMouseDown = MakeMethod<&TWorld::ViewerMouseDown>(this);
    vOnViewerMouseMove = MakeMethod<&TWorld::ViewerMouseMove>(this);
    vOnViewerMouseUp = MakeMethod<&TWorld::ViewerMouseUp>(this);
    vOnViewerClick = MakeMethod<&TWorld::ViewerClick>(this);
    vOnViewerDblClick = MakeMethod<&TWorld::ViewerDblClick>(this);
    vOnViewerMouseLeave = MakeMethod<&TWorld::ViewerMouseLeave>(this);
    vOnViewerMouseEnter = MakeMethod<&TWorld::ViewerMouseEnter>(this);
    vOnBufferPostRender = MakeMethod<&TWorld::BufferPostRender>(this);
    vOnBufferAfterRender = MakeMethod<&TWorld::BufferAfterRender>(this);
    vOnSoundFormatsMessage = MakeMethod<&TWorld::SoundFormatsMessage>(this);

    physicsEngine_->SetCadencer(cadencer_);
    soundEngine_->SetCadencer(cadencer_);
    // Comes last because it raises the scene change event, whose listeners may ask for any of the
    // parts.
    SceneBuildInitObjects();
}

TWorld::~TWorld()
{
    // The hooks are cleared where they still lead to this world: a world made later (the hooks hold the newest)
    // keeps its own when an older one goes.
    auto release = [this](auto& hook) {
        if (hook.Data == this)
            hook = {};
    };
    release(vOnViewerMouseDown);
    release(vOnViewerMouseMove);
    release(vOnViewerMouseUp);
    release(vOnViewerClick);
    release(vOnViewerDblClick);
    release(vOnViewerMouseLeave);
    release(vOnViewerMouseEnter);
    release(vOnBufferPostRender);
    release(vOnBufferAfterRender);
    release(vOnSoundFormatsMessage);
    // Both engines let go of the cadencer while all three still exist. The owner frees the parts
    // later, and the cadencer might go before the engines that use it. Either engine may already
    // be gone, hence the tests.
    if (physicsEngine_ != nullptr)
        physicsEngine_->SetCadencer(nullptr);
    if (soundEngine_ != nullptr)
        soundEngine_->SetCadencer(nullptr);
    selectedObject_ = nullptr;
    oldTargetObject_ = nullptr;
    // A newer world may have taken the project over; its entry must stay.
    if (project_ != nullptr && project_->loadedWorld_ == this)
        project_->loadedWorld_ = nullptr;
    delete information_;
    information_ = nullptr;
    // The other parts go with the owner tree.
}

void TWorld::Publish(TPublisher& p)
{
    using C = TWorld;
    p.Property("MainCamera", &C::MainCamera, &C::SetMainCamera);
    // Stored as an element of its own; the world only refers to it.
    p.Property("Information", &C::Information, nullptr).Stored(false);
    p.Property("OnxUserEvent1", &C::OnxUserEvent1);
    p.Property("OnxUserEvent2", &C::OnxUserEvent2);
    p.Property("OnxUserEvent3", &C::OnxUserEvent3);
    p.Property("OnSceneChange", &C::OnSceneChange);
    p.Property("OnWorldBeforeChange", &C::OnWorldBeforeChange);
    p.Property("OnWorldAfterChange", &C::OnWorldAfterChange);
    p.Property("OnSelectedObjChange", &C::OnSelectedObjChange);
    p.Property("OnObjectChange", &C::OnObjectChange);
    p.Property("OnMainCameraBeforeChange", &C::OnMainCameraBeforeChange);
    p.Property("OnMainCameraChange", &C::OnMainCameraChange);
    p.Property("OnWorldNavigationTypeChanged", &C::OnWorldNavigationTypeChanged);
    p.Property("OnBeforeDeleteObject", &C::OnBeforeDeleteObject);
}

void TWorld::Notification(TComponent* AComponent, TOperation Operation)
{
    inherited::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Whatever frees these (a delete, a scene clear or load, a script), the world forgets them.
    if (AComponent == selectedObject_) {
        // The fields are cleared directly. SetSelectedObject would raise events and make calls
        // about an object that is already being destroyed.
        selectedObject_ = nullptr;
        selectedObjectProperties_ = TSceneObjectProperties{sopnone};
    }
    // A test of its own rather than an else, since one object can be both the selection and the
    // remembered target.
    if (AComponent == oldTargetObject_)
        oldTargetObject_ = nullptr;
    if (AComponent == sceneViewer_)
        sceneViewer_ = nullptr;
    if (AComponent == project_)
        project_ = nullptr;
    // Scripts reach the parts as host objects and may free them (or hand them to another owner); the world and the
    // actions that ask it for a part then find none.
    auto forget = [AComponent](auto*& part) {
        // The addresses are compared and nothing is called on the part, because its derived
        // destructor has already run when this notice comes from its destruction.
        if (part != nullptr && static_cast<TComponent*>(part) == AComponent)
            part = nullptr;
    };
    forget(scene_);
    forget(information_);
    forget(guiLayout_);
    forget(windowsBitmapFont_);
    forget(materialLibrary_);
    forget(soundLibrary_);
    forget(filesLibrary_);
    forget(freeFormsLibrary_);
    forget(actorsLibrary_);
    forget(textToSpeechEngine_);
    forget(soundEngine_);
    forget(cadencer_);
    forget(physicsEngine_);
    forget(effectsEngine_);
    forget(midiMakeEngine_);
    forget(joyStickDevice_);
    forget(mouseDevice_);
    forget(keyboardDevice_);
    forget(vclsLibraryStore_);
}

// Stores one of the two watched scene objects, the selection or the old camera target, and keeps
// the removal notice right for both. The field changes first, so the test below sees the new
// state. If A is both selected and the old target, selecting B keeps the notice on A; clearing the
// old target later removes it. Storing the same object again also keeps its notice.
void TWorld::Reference(TGLBaseSceneObject*& field, TGLBaseSceneObject* value)
{
    TGLBaseSceneObject* previous = field;
    field = value;
    if (value != nullptr)
        value->FreeNotification(this);
    // The link goes once neither reference holds the object.
    if (previous != nullptr && previous != selectedObject_ && previous != oldTargetObject_)
        previous->RemoveFreeNotification(this);
}

// ---- Notifications ----

void TWorld::MsgOnSceneChange()
{
    // While updating_ is set the notification is dropped, not kept for later. The same guard opens
    // every MsgOn method.
    if (updating_)
        return;
    vOnSceneChange(this);
    OnSceneChange(this);
}

void TWorld::MsgOnWorldBeforeChange()
{
    if (updating_)
        return;
    vOnWorldBeforeChange(this);
    OnWorldBeforeChange(this);
}

void TWorld::MsgOnWorldAfterChange()
{
    if (updating_)
        return;
    vOnWorldAfterChange(this);
    OnWorldAfterChange(this);
}

void TWorld::MsgOnSelectedObjChange()
{
    if (updating_)
        return;
    vOnSelectedObjChange(this);
    OnSelectedObjChange(this);
    // The selection is read again after the events, as a handler may have changed or cleared it.
    // The mouse device hears about a new selection but not about a deselection.
    if (selectedObject_ != nullptr && mouseDevice_ != nullptr)
        mouseDevice_->MouseSelectObject(this, selectedObject_);
}

void TWorld::MsgOnObjectChange(TComponent* Comp)
{
    if (updating_)
        return;
    vOnObjectChange(this, Comp);
    OnObjectChange(this, Comp);
}

void TWorld::MsgOnMainCameraBeforeChange()
{
    if (updating_)
        return;
    vOnMainCameraBeforeChange(this);
    OnMainCameraBeforeChange(this);
}

void TWorld::MsgOnMainCameraChange()
{
    if (updating_)
        return;
    vOnMainCameraChange(this);
    OnMainCameraChange(this);
}

void TWorld::MsgOnWorldNavigationTypeChanged()
{
    if (updating_)
        return;
    vOnWorldNavigationTypeChanged(this);
    OnWorldNavigationTypeChanged(this);
}

void TWorld::MsgOnBeforeDeleteObject(TComponent* Comp)
{
    if (updating_)
        return;
    vOnBeforeDeleteObject(this, Comp);
    OnBeforeDeleteObject(this, Comp);
}

void TWorld::UpDateIDE()
{
    // Not held back by updating_, unlike the MsgOn methods; the same goes for MsgToIDE.
    vOnUpDateIDE(this);
}

void TWorld::MsgToIDE(const std::string& Text, int32_t aType)
{
    SendKernelMessage(this, Text, aType);
}

// ---- Clearing and the scene ----

void TWorld::Clear()
{
    // Empties the libraries, engines and user fields but keeps the parts themselves. The scene's
    // objects are not touched here; SceneClear removes those. Each part is tested first because a
    // script may have freed it.
    UserBoolean = false;
    UserInteger = 0;
    UserReal = 0;
    UserString.clear();
    UserData = nullptr;
    OnxUserEvent1 = {};
    OnxUserEvent2 = {};
    OnxUserEvent3 = {};
    if (sceneViewer_ != nullptr)
        SceneViewerClear();
    if (materialLibrary_ != nullptr)
        materialLibrary_->Materials()->Clear();
    if (soundEngine_ != nullptr)
        soundEngine_->Clear();
    if (soundLibrary_ != nullptr)
        soundLibrary_->Samples()->Clear();
    if (freeFormsLibrary_ != nullptr)
        freeFormsLibrary_->Clear();
    if (actorsLibrary_ != nullptr)
        actorsLibrary_->Clear();
    if (filesLibrary_ != nullptr)
        filesLibrary_->Clear();
    if (physicsEngine_ != nullptr)
        physicsEngine_->Clear();
    if (guiLayout_ != nullptr)
        guiLayout_->Clear();
    if (textToSpeechEngine_ != nullptr)
        textToSpeechEngine_->Clear();
    if (information_ != nullptr)
        information_->Clear();
    if (vclsLibraryStore_ != nullptr)
        vclsLibraryStore_->Clear();
    if (midiMakeEngine_ != nullptr)
        midiMakeEngine_->Clear();
    MsgOnSceneChange();
}

void TWorld::SceneViewerClear()
{
    if (sceneViewer_ == nullptr)
        return;
    sceneViewer_->SetVSync(vsmNoSync);
    TGLStageBuffer* buffer = sceneViewer_->Buffer();
    // A TColor keeps red in its lowest byte, so this is red 70, green 71, blue 117.
    buffer->SetBackgroundColor(static_cast<TColor>(0x754746));
    buffer->AmbientColor()->SetColor(0.2f, 0.2f, 0.2f, 1);
    buffer->SetContextOptions(TContextOptions{roDoubleBuffer, roRenderToWindow});
    buffer->SetDepthTest(true);
    buffer->SetFaceCulling(true);
    buffer->SetLighting(true);
    buffer->SetAntiAliasing(aaDefault);
    buffer->SetColorDepth(cdDefault);
    buffer->SetDepthPrecision(dpDefault);
    buffer->SetShadeModel(smDefault);
    buffer->SetFogEnable(false);
    TGLFogEnvironment* fog = buffer->FogEnvironment();
    // Fog is switched off above, but its settings are reset as well, so that turning it on later
    // starts from known values.
    fog->SetFogStart(10);
    fog->SetFogEnd(1000);
    fog->SetFogMode(fmLinear);
    fog->SetFogDistance(fdDefault);
    fog->FogColor()->SetColor(0, 0, 0, 1);
}

void TWorld::SceneViewerAssingTo(TComponent* aSceneViewer)
{
    if (sceneViewer_ == nullptr || aSceneViewer == nullptr)
        return;
    TGLStageBuffer* target = nullptr;
    // The buffer is reached through the concrete viewer type, so both kinds are tried in turn. Any
    // other component leaves target nil and nothing is copied.
    if (auto* fullScreen = dynamic_cast<TGLFullScreenViewer*>(aSceneViewer)) {
        fullScreen->SetVSync(sceneViewer_->VSync());
        target = fullScreen->Buffer();
    } else if (auto* viewer = dynamic_cast<TGLStageViewer*>(aSceneViewer)) {
        viewer->SetVSync(sceneViewer_->VSync());
        target = viewer->Buffer();
    }
    if (target == nullptr)
        return;
    const TGLStageBuffer* source = sceneViewer_->Buffer();
    // These are the settings SceneViewerClear resets, copied one by one. The camera is not among
    // them, so the other viewer keeps the camera it has.
    target->SetBackgroundColor(source->BackgroundColor());
    target->SetAmbientColor(source->AmbientColor());
    target->SetContextOptions(source->ContextOptions());
    target->SetDepthTest(source->DepthTest());
    target->SetFaceCulling(source->FaceCulling());
    target->SetLighting(source->Lighting());
    target->SetAntiAliasing(source->AntiAliasing());
    target->SetDepthPrecision(source->DepthPrecision());
    target->SetColorDepth(source->ColorDepth());
    target->SetShadeModel(source->ShadeModel());
    target->SetFogEnable(source->FogEnable());
    const TGLFogEnvironment* from = source->FogEnvironment();
    TGLFogEnvironment* to = target->FogEnvironment();
    to->SetFogColor(from->FogColor());
    to->SetFogStart(from->FogStart());
    to->SetFogEnd(from->FogEnd());
    to->SetFogMode(from->FogMode());
    to->SetFogDistance(from->FogDistance());
}

void TWorld::SceneDeleteAllObjects()
{
    // The selection and the viewer's camera are given up before the objects are deleted, so that
    // neither points at a freed object while the scene is being emptied.
    SetSelectedObject(nullptr);
    if (sceneViewer_ != nullptr)
        sceneViewer_->SetCamera(nullptr);
    if (scene_ == nullptr)
        return;
    scene_->BeginUpdate();
    try {
        // The two root objects stay; their whole subtrees go.
        scene_->Cameras()->DeleteChildren();
        scene_->Objects()->DeleteChildren();
    } catch (...) {
        // BeginUpdate needs its EndUpdate on this path too, or the scene would stay in its update
        // state after the exception.
        scene_->EndUpdate();
        throw;
    }
    scene_->EndUpdate();
}

void TWorld::SceneClear()
{
    SceneDeleteAllObjects();
    // A cadencer that has lost its scene gets this one back, since without a scene it has nothing
    // to drive. One that is already attached is left as it is.
    if (cadencer_ != nullptr && cadencer_->Scene() == nullptr)
        cadencer_->SetScene(scene_);
    MsgOnWorldAfterChange();
}

// The camera belongs to the scene as a component, but it is not in the object tree yet; the caller
// has to add it.
TGLCamera* TWorld::NewDefaultCamera()
{
    auto* camera = new TGLCamera(scene_);
    Obj_GetNewName(camera);
    camera->SetDepthOfView(400);
    camera->SetFocalLength(100);
    // About 5.7 units from the origin, where SceneBuildInitObjects puts its target.
    // MCam_GotoNeutralPos returns to the same point.
    camera->Position()->SetPoint(4.5f, 2.17f, 2.7f);
    return camera;
}

// Builds the smallest scene that can be navigated: a camera, a light and an invisible-by-nature
// dummy cube for the camera to circle. It needs scene_, so the constructor has to create that part
// first.
void TWorld::SceneBuildInitObjects()
{
    scene_->BeginUpdate();
    TGLCamera* camera = NewDefaultCamera();
    scene_->Cameras()->AddChild(camera);
    auto* light = new TGLLightSource(scene_);
    Obj_GetNewName(light);
    light->Position()->SetPoint(0, 0, 0);
    // As a child of the camera at its local origin, the light travels with the camera and shines
    // from the viewer's position.
    camera->AddChild(light);
    auto* target = new TGLDummyCube(scene_);
    Obj_GetNewName(target);
    target->SetVisibleAtRunTime(true);
    target->Position()->SetPoint(0, 0, 0);
    scene_->Objects()->AddChild(target);
    if (sceneViewer_ != nullptr)
        sceneViewer_->SetCamera(camera);
    // With a target in place, WNTTargetObject, which the constructor has already set, works from
    // the start.
    camera->SetTargetObject(target);
    camera->Up()->SetVector(0, 1, 0, 0);
    scene_->EndUpdate();
    MsgOnSceneChange();
}

// Each object goes in through the Obj_ methods, so listeners get a message and a scene change
// event for both. A new camera has no target, so making it the main camera also switches
// navigation to free movement.
void TWorld::SceneAddCameraWithLight(bool SetAsMainCamera)
{
    TGLCamera* camera = NewDefaultCamera();
    Obj_AddCamera(camera);
    auto* light = new TGLLightSource(scene_);
    Obj_GetNewName(light);
    Obj_AddChild(light, camera);
    if (SetAsMainCamera)
        SetMainCamera(camera);
}

void TWorld::LoadScene(const std::function<void()>& load)
{
    MsgOnWorldBeforeChange();
    // The load itself replaces the objects, and a stream that cannot be read leaves them as they were: the open
    // scene is not given up before the new one is there.
    TGLCamera* camera = MainCamera();
    // The selection and the viewer must not hold objects that the load is about to replace. The
    // camera is kept in a local variable in case the load fails.
    SetSelectedObject(nullptr);
    if (sceneViewer_ != nullptr)
        sceneViewer_->SetCamera(nullptr);
    try {
        load();
    } catch (...) {
        // The old objects are still there after a failed load, so the saved camera is valid again.
        // The selection is not brought back.
        if (sceneViewer_ != nullptr)
            sceneViewer_->SetCamera(camera);
        throw;
    }
    if (cadencer_ != nullptr && cadencer_->Scene() == nullptr)
        cadencer_->SetScene(scene_);
    MsgOnWorldAfterChange();
    // The viewer is not part of the loaded scene, so a camera has to be chosen, unless an event
    // handler has just set one. The camera comes before the target because Obj_SetAsCameraTarget
    // works on the main camera. Both calls ignore nil, so a scene without cameras or objects loads
    // too.
    if (sceneViewer_ != nullptr && sceneViewer_->GetCamera() == nullptr) {
        Obj_SetAsMainCamera(SceneFindFirstCamera());
        Obj_SetAsCameraTarget(SceneFindFirstObject());
    }
}

void TWorld::SceneLoadFromStream(TStream* aStream)
{
    if (aStream != nullptr)
        LoadScene([&] { scene_->LoadFromStream(*aStream); });
}

bool TWorld::SceneLoadFromFile(const std::string& Filename)
{
    // A missing file is turned down before the open scene is touched. False means just that; a
    // file that fails while loading throws out of LoadScene.
    if (!FileExists(Filename))
        return false;
    LoadScene([&] { scene_->LoadFromFile(Filename); });
    return true;
}

bool TWorld::SceneLoadFromTextFile(const std::string& Filename)
{
    if (!FileExists(Filename))
        return false;
    LoadScene([&] { scene_->LoadFromTextFile(Filename); });
    return true;
}

void TWorld::SceneLoadFromFileLibrary(const std::string& Filename)
{
    // Does nothing when the library is gone or has no such item, so the open scene stays.
    if (TStream* stream = filesLibrary_ != nullptr ? filesLibrary_->GetFileAsStream(Filename) : nullptr)
        SceneLoadFromStream(stream);
}

void TWorld::SceneSaveToFile(const std::string& Filename)
{
    scene_->SaveToFile(Filename);
}

void TWorld::SceneSaveToTextFile(const std::string& Filename)
{
    scene_->SaveToTextFile(Filename);
}

void TWorld::SceneSaveToStream(TStream* aStream)
{
    if (aStream != nullptr)
        scene_->SaveToStream(*aStream);
}

TGLCamera* TWorld::SceneFindFirstCamera()
{
    // The cameras' root is searched before the objects' root, and in both just the direct
    // children. A camera nested under another object is not found.
    for (TGLBaseSceneObject* root :
         {static_cast<TGLBaseSceneObject*>(scene_->Cameras()), static_cast<TGLBaseSceneObject*>(scene_->Objects())}) {
        for (int i = 0; i < root->Count(); ++i)
            if (auto* camera = dynamic_cast<TGLCamera*>(root->Children(i)))
                return camera;
    }
    return nullptr;
}

TGLBaseSceneObject* TWorld::SceneFindFirstObject()
{
    TGLBaseSceneObject* root = scene_->Objects();
    for (int i = 0; i < root->Count(); ++i) {
        TGLBaseSceneObject* child = root->Children(i);
        // Cameras are skipped, because the result serves as the camera's target and a camera must
        // not be told to look at itself.
        if (!Is<TGLCamera>(child))
            return child;
    }
    return nullptr;
}

void TWorld::SceneZoomToViewAll()
{
    if (TGLCamera* camera = MainCamera())
        camera->ZoomAll();
}

// The way to leave the viewer without a camera, as SetMainCamera ignores nil.
void TWorld::SceneSetMainCameraNIL()
{
    MsgOnMainCameraBeforeChange();
    if (sceneViewer_ != nullptr)
        sceneViewer_->SetCamera(nullptr);
    MsgOnMainCameraChange();
}

void TWorld::SceneSetMainCameraTargetNIL()
{
    // The change event follows even when there is no camera. ReleaseCameraTarget uses this method
    // after remembering the target.
    if (TGLCamera* camera = MainCamera())
        camera->SetTargetObject(nullptr);
    MsgOnMainCameraChange();
}

// ---- File kinds ----

namespace {

bool HasExtension(const std::string& fileName, std::initializer_list<const char*> extensions)
{
    // The extension comes with its dot, and letter case is ignored: "a.b.PNG" gives ".PNG" and
    // matches ".png". A name without an extension matches nothing.
    const std::string ext = ExtractFileExt(fileName);
    for (const char* candidate : extensions)
        if (SameText(ext, candidate))
            return true;
    return false;
}

} // namespace

bool TWorld::IsImageFileFormat(const std::string& Filename) const
{
    return HasExtension(Filename, {".bmp", ".ico",  ".wmf", ".emf", ".jfif", ".jpg", ".jpe", ".jpeg", ".rle",
                                   ".dib", ".win",  ".vst", ".vda", ".tga",  ".icb", ".pcx", ".pcc",  ".scr",
                                   ".sgi", ".rgba", ".rgb", ".bw",  ".psd",  ".pdd", ".ppm", ".pgm",  ".pbm",
                                   ".cel", ".pic",  ".cut", ".psp", ".png",  ".PCD", ".GIF"});
}

bool TWorld::IsSceneFileFormat(const std::string& Filename) const
{
    return HasExtension(Filename, {".Gls", ".Glt"});
}

bool TWorld::IsSoundFileFormat(const std::string& Filename) const
{
    // The vx:: qualifier picks the free function. Without it the name would mean this method,
    // which would call itself without end.
    return vx::IsSoundFileFormat(Filename);
}

bool TWorld::IsFreeFormFileFormat(const std::string& Filename) const
{
    std::string ext = ExtractFileExt(Filename);
    // The format list is searched without the dot, so ".3ds" is looked up as "3ds".
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    return GetVectorFileFormats()->FindExt(ext) != nullptr;
}

bool TWorld::IsActorFileFormat(const std::string& Filename) const
{
    // Actors and free forms share one list of mesh formats, so the name alone does not tell them
    // apart.
    return IsFreeFormFileFormat(Filename);
}

bool TWorld::IsSceneObjectFile(const std::string& Filename) const
{
    return HasExtension(Filename, {".VOF"});
}

// ---- Scene objects ----

void TWorld::Obj_GetNewName(TGLBaseSceneObject* Obj)
{
    if (Obj == nullptr)
        return;
    // The first T of the class name goes and a number is added: for "TGLCamera" the tries are
    // "GLCamera1", "GLCamera2" and so on until one is free.
    std::string base = Obj->ClassName();
    if (const size_t t = base.find('T'); t != std::string::npos)
        base.erase(t, 1);
    for (int n = 1;; ++n) {
        const std::string candidate = base + std::to_string(n);
        TGLBaseSceneObject* found = scene_->FindSceneObject(candidate);
        // The object's own name counts as free, so an object already in the scene can keep its
        // number. Names are tested against the scene, so one object should be added before the
        // next of its class is named.
        if (found == nullptr || found == Obj) {
            Obj->SetName(candidate);
            return;
        }
    }
}

// All the Obj_New methods end here. The parent creates the child, so it is already in the scene
// when it is named, and listeners hear of it once it has its name.
TGLBaseSceneObject* TWorld::NewChildOf(TGLBaseSceneObject* parent, TGLStageObjectClass cls, bool first)
{
    TGLBaseSceneObject* obj = first ? parent->AddNewChildFirst(cls) : parent->AddNewChild(cls);
    Obj_GetNewName(obj);
    MsgOnSceneChange();
    MsgToIDE("Add New Scene Object With name << " + obj->Name() + " >>");
    return obj;
}

TGLBaseSceneObject* TWorld::Obj_NewByClass(TGLStageObjectClass Obj)
{
    if (Obj == nullptr)
        return nullptr;
    // The new object goes under the selection. With nothing selected, a camera goes under the
    // cameras' root and anything else under the objects' root.
    TGLBaseSceneObject* parent = selectedObject_;
    if (parent == nullptr)
        parent = Obj->InheritsFrom(TGLCamera::StaticClass()) ? static_cast<TGLBaseSceneObject*>(scene_->Cameras())
                                                             : scene_->Objects();
    return NewChildOf(parent, Obj, false);
}

TGLBaseSceneObject* TWorld::Obj_NewToCenterByClass(TGLStageObjectClass Obj)
{
    if (Obj == nullptr)
        return nullptr;
    // Unlike Obj_NewByClass, the selection is ignored and the object lands directly under a root.
    TGLBaseSceneObject* parent = Obj->InheritsFrom(TGLCamera::StaticClass())
                                     ? static_cast<TGLBaseSceneObject*>(scene_->Cameras())
                                     : scene_->Objects();
    return NewChildOf(parent, Obj, false);
}

TGLBaseSceneObject* TWorld::Obj_NewAsFirstByClass(TGLStageObjectClass Obj)
{
    if (Obj == nullptr)
        return nullptr;
    // Without a selection the objects' root is used for every class, cameras included.
    TGLBaseSceneObject* parent = selectedObject_ != nullptr ? selectedObject_ : scene_->Objects();
    return NewChildOf(parent, Obj, true);
}

TGLBaseSceneObject* TWorld::Obj_NewByType(TGlObjectType atype)
{
    return Obj_NewByClass(ObjectFromTypeToClass(atype));
}

TGLBaseSceneObject* TWorld::Obj_NewAsFirstByType(TGlObjectType atype)
{
    return Obj_NewAsFirstByClass(ObjectFromTypeToClass(atype));
}

void TWorld::Obj_Add(TGLBaseSceneObject* ExistingObj)
{
    if (ExistingObj == nullptr)
        return;
    scene_->BeginUpdate();
    // An existing name is kept as it is and not tested against the scene; a number is given to
    // nameless objects alone.
    if (ExistingObj->Name().empty())
        Obj_GetNewName(ExistingObj);
    (selectedObject_ != nullptr ? selectedObject_ : scene_->Objects())->AddChild(ExistingObj);
    scene_->EndUpdate();
    MsgToIDE("Add New Scene Object With name << " + ExistingObj->Name() + " >>");
    MsgOnSceneChange();
}

void TWorld::Obj_AddCamera(TGLCamera* ExistingCamera)
{
    if (ExistingCamera == nullptr)
        return;
    scene_->BeginUpdate();
    if (ExistingCamera->Name().empty())
        Obj_GetNewName(ExistingCamera);
    // The selection plays no part here: an added camera goes directly under the cameras' root.
    scene_->Cameras()->AddChild(ExistingCamera);
    scene_->EndUpdate();
    MsgToIDE("Add New Camera With name << " + ExistingCamera->Name() + " >>");
    MsgOnSceneChange();
}

void TWorld::Obj_AddChild(TGLBaseSceneObject* Child, TGLBaseSceneObject* Parent)
{
    Obj_InsertChild(-1, Child, Parent);
}

void TWorld::Obj_InsertChild(int32_t Aindex, TGLBaseSceneObject* Child, TGLBaseSceneObject* Parent)
{
    if (Child == nullptr || Parent == nullptr)
        return;
    scene_->BeginUpdate();
    if (Child->Name().empty())
        Obj_GetNewName(Child);
    // A negative index appends, which is how Obj_AddChild uses this method; 0 makes the child the
    // first one.
    if (Aindex < 0)
        Parent->AddChild(Child);
    else
        Parent->Insert(Aindex, Child);
    scene_->EndUpdate();
    MsgToIDE("Insert New Scene Object With name << " + Child->Name() + " >>");
    MsgOnSceneChange();
}

void TWorld::Obj_Delete(TGLBaseSceneObject* Obj, bool KeepChildren)
{
    if (Obj == nullptr)
        return;
    TGLCamera* camera = MainCamera();
    // The viewer still draws through this camera, so it cannot be deleted. Another camera has to
    // be made the main one first.
    if (Obj == camera) {
        MsgToIDE("Error: Can Delete Main Camera !!! << " + Obj->Name() + " >>", 1);
        return;
    }
    // Free movement releases the target, and the camera keeps its direction. The object is then
    // remembered as the old target until its destruction reaches Notification, which forgets it.
    if (camera != nullptr && camera->TargetObject() == Obj)
        SetWorldNavigationType(WNTFreeMove);
    if (Obj == selectedObject_)
        SetSelectedObject(nullptr);
    // Sent while the object is still whole, so that listeners can read it and drop their
    // references.
    MsgOnBeforeDeleteObject(Obj);
    MsgToIDE("Delete Scene Object With name << " + Obj->Name() + " >>");
    scene_->BeginUpdate();
    try {
        // The object leaves the tree before it is deleted. KeepChildren decides in Remove whether
        // its children stay in the scene; those still below the object go with it.
        if (Obj->Parent() != nullptr)
            Obj->Parent()->Remove(Obj, KeepChildren);
        delete Obj;
    } catch (...) {
        scene_->EndUpdate();
        throw;
    }
    scene_->EndUpdate();
    MsgOnSceneChange();
}

void TWorld::Obj_DeleteByName(const std::string& Name, bool KeepChildren)
{
    if (TGLBaseSceneObject* obj = Obj_FindByName(Name))
        Obj_Delete(obj, KeepChildren);
}

void TWorld::Obj_DeleteWithDialog(TGLBaseSceneObject* Obj)
{
    if (Obj == nullptr)
        return;
    std::string text = Obj->Name().empty() ? std::string(" Delete the marked object") : "Delete " + Obj->Name();
    TModalResult answer;
    // An object with children offers a third choice. OK deletes the object alone and keeps the
    // children, All deletes the whole subtree, and any other answer changes nothing.
    if (Obj->Count() > 0)
        answer = MessageDlg(text + " only or with ALL its children ?", mtConfirmation,
                            TMsgDlgButtons{mbOK, mbCancel, mbAll});
    else
        answer = MessageDlg(text + "?", mtConfirmation, TMsgDlgButtons{mbOK, mbCancel});
    if (answer == mrOk)
        Obj_Delete(Obj, true);
    else if (answer == mrAll)
        Obj_Delete(Obj, false);
}

void TWorld::Obj_Copy(TGLBaseSceneObject* Obj)
{
    if (Obj == nullptr)
        return;
    Clipboard()->SetComponent(Obj);
    MsgOnSelectedObjChange();
}

void TWorld::Obj_Cut(TGLBaseSceneObject* Obj)
{
    if (Obj == nullptr)
        return;
    // The copy has to be made first, as the object is gone after the delete. The delete takes the
    // children too. For the main camera Obj_Delete refuses, so it is copied and stays.
    Obj_Copy(Obj);
    Obj_Delete(Obj, false);
    MsgOnSelectedObjChange();
    MsgOnSceneChange();
}

TComponent* TWorld::GetComponentFromClipBoard()
{
    // No owner is given, so the caller has to free the result. Both users in this class keep it in
    // a unique_ptr.
    return Clipboard()->GetComponent(nullptr, nullptr);
}

bool TWorld::Obj_CanPaste(TGLBaseSceneObject* obj, TGLBaseSceneObject* destination)
{
    // A camera may go anywhere. Anything else may go anywhere but directly under the cameras'
    // root.
    return obj != nullptr && destination != nullptr && (Is<TGLCamera>(obj) || destination != scene_->Cameras());
}

void TWorld::Obj_Paste(TGLBaseSceneObject* Obj)
{
    TGLBaseSceneObject* destination = Obj != nullptr ? Obj : scene_->Objects();
    // Holds the component until the scene has taken it. Clipboard content that is no scene object,
    // or does not fit the destination, is freed on return.
    std::unique_ptr<TComponent> component(GetComponentFromClipBoard());
    auto* pasted = dynamic_cast<TGLBaseSceneObject*>(component.get());
    if (pasted != nullptr && Obj_CanPaste(pasted, destination)) {
        scene_->BeginUpdate();
        try {
            // The original may still be in the scene under the stored name, so the copy gets a new
            // one before it is added.
            Obj_GetNewName(pasted);
            destination->AddChild(pasted);
            // The tree owns the object from here on. Had AddChild thrown, the unique_ptr would
            // still free it.
            component.release();
        } catch (...) {
            scene_->EndUpdate();
            throw;
        }
        scene_->EndUpdate();
    }
    MsgOnSceneChange();
}

bool TWorld::IsPastePossible()
{
    // A quick test first, so that a component is not built when the clipboard holds something
    // else.
    if (!Clipboard()->HasFormat(CF_COMPONENT))
        return false;
    // Another program may have put anything there: what cannot be read cannot be pasted.
    std::unique_ptr<TComponent> component;
    // Whether a paste fits depends on the class, so the component is really created, looked at and
    // freed again. The destination is the selection or the objects' root.
    try {
        component.reset(GetComponentFromClipBoard());
    } catch (const Exception&) {
        return false;
    }
    TGLBaseSceneObject* destination = selectedObject_ != nullptr ? selectedObject_ : scene_->Objects();
    return Obj_CanPaste(dynamic_cast<TGLBaseSceneObject*>(component.get()), destination);
}

bool TWorld::Obj_SaveToFile(TGLBaseSceneObject* aObj, const std::string& aFile)
{
    return SaveSceneObjectToFile(aObj, aFile);
}

bool TWorld::Obj_SaveToStream(TGLBaseSceneObject* aObj, TStream* astream)
{
    return SaveSceneObjectToStream(aObj, astream);
}

TGLBaseSceneObject* TWorld::Obj_LoadFromFile(TGLBaseSceneObject* aParent, const std::string& aFile)
{
    return LoadSceneObjectFromFile(aParent, aFile);
}

TGLBaseSceneObject* TWorld::Obj_LoadFromStream(TGLBaseSceneObject* aParent, TStream* astream)
{
    return LoadSceneObjectFromStream(aParent, astream);
}

TGLBaseSceneObject* TWorld::Obj_FindByName(const std::string& name)
{
    return scene_->FindSceneObject(name);
}

void TWorld::Obj_SetAsMainCamera(TGLBaseSceneObject* Obj)
{
    // Nil and objects that are not cameras are ignored.
    if (auto* camera = dynamic_cast<TGLCamera*>(Obj))
        SetMainCamera(camera);
}

void TWorld::Obj_SetAsCameraTarget(TGLBaseSceneObject* Obj)
{
    TGLCamera* camera = MainCamera();
    if (camera == nullptr || Obj == nullptr)
        return;
    camera->SetTargetObject(Obj);
    // Filled just when nothing is remembered yet. ReleaseCameraTarget, in contrast, overwrites it
    // with the latest target.
    if (oldTargetObject_ == nullptr)
        Reference(oldTargetObject_, Obj);
    MsgOnMainCameraChange();
    MsgToIDE("Set As Main Camera Target Scene Object With name << " + Obj->Name() + " >>");
    // The target must be set before this call. RestoreCameraTarget then finds one and does
    // nothing; otherwise it could call back into this method again and again.
    SetWorldNavigationType(WNTTargetObject);
}

void TWorld::Obj_MoveByKeyDown(TGLBaseSceneObject* Obj, uint16_t Key, TShiftState Shift, float Step)
{
    if (Obj == nullptr)
        return;
    // Ctrl is tested before Alt, so Ctrl wins when both are held. Ctrl rolls and pitches, Alt
    // slides and lifts, and the bare arrows turn and pitch. Shifts in position use a fifth of the
    // step: a Step of 1 slides by 0.2 but turns by 1.
    if (Shift.Contains(ssCtrl)) {
        switch (Key) {
        case VK_LEFT:
            Obj->Roll(Step);
            break;
        case VK_RIGHT:
            Obj->Roll(-Step);
            break;
        case VK_UP:
            Obj->Pitch(Step);
            break;
        case VK_DOWN:
            Obj->Pitch(-Step);
            break;
        default:
            break;
        }
    } else if (Shift.Contains(ssAlt)) {
        switch (Key) {
        case VK_LEFT:
            Obj->Slide(-Step / 5);
            break;
        case VK_RIGHT:
            Obj->Slide(Step / 5);
            break;
        case VK_UP:
            Obj->Lift(Step / 5);
            break;
        case VK_DOWN:
            Obj->Lift(-Step / 5);
            break;
        default:
            break;
        }
    } else {
        switch (Key) {
        case VK_LEFT:
            Obj->Turn(-Step);
            break;
        case VK_RIGHT:
            Obj->Turn(Step);
            break;
        case VK_UP:
            Obj->Pitch(Step);
            break;
        case VK_DOWN:
            Obj->Pitch(-Step);
            break;
        default:
            break;
        }
    }
}

void TWorld::Obj_MoveByKeyPress(TGLBaseSceneObject* Obj, char Key, float Step)
{
    if (Obj == nullptr)
        return;
    // Laid out like the numeric keypad: 4 and 6 turn, 8 and 2 pitch, plus and minus move along the
    // object's direction. Other characters do nothing.
    switch (Key) {
    case '+':
        Obj->Move(-Step);
        break;
    case '-':
        Obj->Move(Step);
        break;
    case '4':
        Obj->Turn(-Step);
        break;
    case '6':
        Obj->Turn(Step);
        break;
    case '8':
        Obj->Pitch(Step);
        break;
    case '2':
        Obj->Pitch(-Step);
        break;
    default:
        break;
    }
}

// ---- Screen and world ----

TVector TWorld::MouseXYToWorldPos(int32_t x, int32_t y)
{
    // This point, the world's origin, is returned when there is no viewer, no selection or no
    // intersection, so a caller cannot tell those cases from a true hit there.
    TVector result = VectorMake(0, 0, 0, 1);
    if (sceneViewer_ == nullptr || selectedObject_ == nullptr)
        return result;
    TGLStageBuffer* buffer = sceneViewer_->Buffer();
    // Mouse rows count from the top and the buffer's from the bottom. In a buffer 600 high, mouse
    // row 100 becomes 500.
    const TVector screenPoint = VectorMake(static_cast<float>(x), static_cast<float>(buffer->Height() - y), 0);
    const TVector normal = VectorNormalize(buffer->ScreenToWorld(screenPoint));
    TVector hit{};
    // The plane passes through the selected object, so the answer is the point under the mouse at
    // about that object's depth.
    if (buffer->ScreenVectorIntersectWithPlane(screenPoint, selectedObject_->AbsolutePosition(), normal, hit))
        result = hit;
    return result;
}

TCoVector TWorld::GetScreenToWorld(TGLBaseSceneObject* Obj, int32_t x, int32_t y)
{
    TCoVector result;
    if (sceneViewer_ == nullptr)
        return result;
    TGLStageBuffer* buffer = sceneViewer_->Buffer();
    // With an object, the result lies on a plane through it, as in MouseXYToWorldPos. Without one
    // it is the unprojected screen point itself, with 1 as the fourth coordinate.
    if (Obj != nullptr) {
        const TVector screenPoint = VectorMake(static_cast<float>(x), static_cast<float>(buffer->Height() - y), 0);
        const TVector normal = VectorNormalize(buffer->ScreenToWorld(screenPoint));
        TVector hit = VectorMake(0, 0, 0, 1);
        buffer->ScreenVectorIntersectWithPlane(screenPoint, Obj->AbsolutePosition(), normal, hit);
        result = {hit[0], hit[1], hit[2], hit[3]};
    } else {
        const TAffineVector point = buffer->ScreenToWorld(x, y);
        result = {point[0], point[1], point[2], 1};
    }
    return result;
}

TPoint TWorld::GetWorldToScreen(const TCoVector& aVector)
{
    TPoint result{0, 0};
    if (sceneViewer_ == nullptr)
        return result;
    const TAffineVector screen =
        sceneViewer_->Buffer()->WorldToScreen(AffineVectorMake(aVector.X, aVector.Y, aVector.Z));
    // Rounds to the nearest whole pixel, and in the default mode halves go to the even neighbour:
    // 10.5 gives 10 and 11.5 gives 12.
    result.X = static_cast<int32_t>(std::nearbyint(screen[0]));
    result.Y = static_cast<int32_t>(std::nearbyint(screen[1]));
    return result;
}

// ---- Managers ----

void TWorld::ManagerAdd(TComponent* aManager)
{
    if (aManager == nullptr || vclsLibraryStore_ == nullptr)
        return;
    // The store keeps the manager, and the events follow once it is in. vOnManagersChange is
    // called directly, so updating_ does not hold it back.
    vclsLibraryStore_->VclAdd(aManager);
    MsgToIDE("Add New World Manager With name << " + aManager->Name() + " >>");
    vOnManagersChange(this);
}

void TWorld::ManagerDelete(TComponent* aManager)
{
    if (aManager == nullptr || vclsLibraryStore_ == nullptr)
        return;
    // The event and the message need the manager alive for its name, so both come before
    // VclDelete.
    MsgOnBeforeDeleteObject(aManager);
    MsgToIDE("Delete World Manager With name << " + aManager->Name() + " >>");
    vclsLibraryStore_->VclDelete(aManager);
    vOnManagersChange(this);
}

TComponent* TWorld::ManagerFind(const std::string& aManagerName)
{
    return vclsLibraryStore_ != nullptr ? vclsLibraryStore_->VclFind(aManagerName) : nullptr;
}

// ---- Selection, main camera, navigation type ----

void TWorld::SetSelectedObject(TGLBaseSceneObject* value)
{
    // The reference, the properties and the label are brought up to date before the event, so
    // listeners see a finished selection. There is no early return for the same object: selecting
    // it again repeats the event and refreshes the properties.
    Reference(selectedObject_, value);
    UpdateSelectedObjectProperties();
    if (SelectedObjectText != nullptr) {
        if (value == nullptr)
            SelectedObjectText->SetText("Sel.Obj: None");
        else
            SelectedObjectText->SetText("Sel.Obj:" +
                                        (value->Name().empty() ? std::string("NoName!!!") : value->Name()));
    }
    MsgOnSelectedObjChange();
}

void TWorld::SetOldTargetObject(TGLBaseSceneObject* value)
{
    Reference(oldTargetObject_, value);
}

void TWorld::UpdateSelectedObjectProperties()
{
    TGLBaseSceneObject* obj = selectedObject_;
    if (obj == nullptr) {
        selectedObjectProperties_ = TSceneObjectProperties{sopnone};
        return;
    }
    // The objects' root is selectable but cannot be edited like the rest, so this flag stands
    // alone.
    if (obj == scene_->Objects()) {
        selectedObjectProperties_ = TSceneObjectProperties{sopIsRootObject};
        return;
    }
    // The tests below run from general to special, and each match replaces the set, so the last
    // one wins. Moving the camera or light test up would let a general class overwrite its result.
    // Cameras end up without sopIsCameraTarget.
    TSceneObjectProperties props{sopisBaseSceneObject, sopIsCameraTarget};
    if (Is<TGLStageObject>(obj))
        props = {sopPosition,   sopRotation,          sopScale,         sopMaterial, sopTexture, sopeffects,
                 sopBehaviours, sopisBaseSceneObject, sopIsCameraTarget};
    if (Is<TGLImmaterialSceneObject>(obj) || Is<TGLProxyObject>(obj))
        props = {sopPosition,   sopRotation,          sopScale,         sopeffects,
                 sopBehaviours, sopisBaseSceneObject, sopIsCameraTarget};
    if (Is<TGLCamera>(obj))
        props = {sopPosition, sopRotation, sopisBaseSceneObject, sopIsCamera};
    if (Is<TGLLightSource>(obj))
        props = {sopPosition, sopisBaseSceneObject, sopIsCameraTarget};
    // Looked up by name in the class registry, so the result is nil when the class is not
    // registered; the step is then skipped.
    const TClass baseMesh = GetClass("TGLBaseMesh");
    if (baseMesh != nullptr && obj->InheritsFrom(baseMesh)) {
        // Include adds to the set found above instead of replacing it, so a mesh keeps its
        // position, material and other flags.
        props.Include(sopCanEditStucture);
        props.Include(sopCanMeshSave);
        props.Include(sopCanMeshLoad);
    }
    const TClass tilePlane = GetClass("TGLTilePlane");
    if (Is<TGLMesh>(obj) || (tilePlane != nullptr && obj->InheritsFrom(tilePlane)))
        props.Include(sopCanEditStucture);
    selectedObjectProperties_ = props;
}

TGLCamera* TWorld::MainCamera() const
{
    // The viewer holds the one record of the main camera. A world without a viewer therefore has
    // no main camera, and callers have to expect nil.
    return sceneViewer_ != nullptr ? sceneViewer_->GetCamera() : nullptr;
}

void TWorld::SetMainCamera(TGLCamera* value)
{
    // Nil is ignored here; SceneSetMainCameraNIL is the way to take the camera away.
    if (value == nullptr || sceneViewer_ == nullptr)
        return;
    MsgOnMainCameraBeforeChange();
    sceneViewer_->SetCamera(value);
    MsgOnMainCameraChange();
    // Circling needs something to circle, so a camera without a target switches to free movement.
    // With a target, the navigation type stays as it was.
    if (value->TargetObject() == nullptr)
        SetWorldNavigationType(WNTFreeMove);
}

void TWorld::SetWorldNavigationType(TWorldNavigationType value)
{
    // Stored before the target is restored, because RestoreCameraTarget may put WNTFreeMove back.
    // The event comes last and so reports the type that was really reached. When the restore has
    // to pick the first object, it passes through this setter again and the event is raised twice.
    worldNavigationType_ = value;
    // Every other type releases the target, WNTNone included.
    if (value == WNTTargetObject)
        RestoreCameraTarget();
    else
        ReleaseCameraTarget();
    MsgOnWorldNavigationTypeChanged();
}

void TWorld::ReleaseCameraTarget()
{
    TGLCamera* camera = MainCamera();
    if (camera == nullptr || camera->TargetObject() == nullptr)
        return;
    // Taken before the target is cleared, as it is needed twice: to be remembered for
    // RestoreCameraTarget, and to aim the camera at its position.
    TGLBaseSceneObject* target = camera->TargetObject();
    SetOldTargetObject(target);
    SceneSetMainCameraTargetNIL();
    // The camera keeps looking where it looked.
    camera->PointTo(target->AbsolutePosition(), VectorMake(0, 1, 0, 0));
}

void TWorld::RestoreCameraTarget()
{
    TGLCamera* camera = MainCamera();
    if (camera != nullptr && camera->TargetObject() == nullptr) {
        // The remembered target is preferred, then the first object at the top of the scene. A
        // camera that already has a target skips this.
        if (oldTargetObject_ != nullptr)
            camera->SetTargetObject(oldTargetObject_);
        else
            Obj_SetAsCameraTarget(SceneFindFirstObject());
    }
    // Tested again after the attempts above. An empty scene or a missing camera ends here, with a
    // message and free movement instead.
    if (camera == nullptr || camera->TargetObject() == nullptr) {
        MsgToIDE("Error : Can Set World NavigationType to WNTTargetObject", 1);
        worldNavigationType_ = WNTFreeMove;
    }
}

// ---- Input ----

bool TWorld::OwnViewer(TObject* Sender) const
{
    // The hooks are global and other viewers may report through them too, so the sender's address
    // decides whether the event concerns this world.
    return sceneViewer_ != nullptr && Sender == sceneViewer_;
}

bool TWorld::OwnBuffer(TObject* Sender) const
{
    return sceneViewer_ != nullptr && Sender == sceneViewer_->Buffer();
}

void TWorld::ViewerMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    if (!OwnViewer(Sender))
        return;
    // A drag is measured from here; ViewerMouseMove reaches the camera with the distance to this
    // point.
    MouseLastClickX = X;
    MouseLastClickY = Y;
    // The left button picks. Empty space clears the selection, and an object that is saved with
    // the scene becomes the selection; in both cases the pick event gets nil. An object that is
    // not saved goes to the pick event and leaves the selection alone.
    if (Button == mbLeft) {
        TGLBaseSceneObject* picked = sceneViewer_->Buffer()->GetPickedObject(X, Y);
        if (picked == nullptr) {
            vOnWorldPickObject(nullptr);
            SetSelectedObject(nullptr);
        } else if (picked->CanSaved()) {
            vOnWorldPickObject(nullptr);
            SetSelectedObject(picked);
        } else {
            vOnWorldPickObject(picked);
        }
    }
    // The layout, the device and the host get the click after the selection has changed, so they
    // see the new one.
    if (guiLayout_ != nullptr)
        guiLayout_->MouseDown(Sender, ButtonToGLButton(Button), Shift, X, Y);
    if (mouseDevice_ != nullptr)
        mouseDevice_->MouseDown(Sender, Button, Shift, X, Y);
    vOnWorldMouseDown(Sender, Button, Shift, X, Y);
}

void TWorld::ViewerMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)
{
    if (!OwnViewer(Sender))
        return;
    // The mouse moves the camera just while no host handles the movement. The wheel and the keys
    // have no such test and move the camera in either case.
    if (!vOnWorldMouseMove)
        MCam_MoveByMouseNormal(Shift, X, Y);
    if (guiLayout_ != nullptr)
        guiLayout_->MouseMove(Sender, Shift, X, Y);
    if (mouseDevice_ != nullptr)
        mouseDevice_->MouseMove(Sender, Shift, X, Y);
    vOnWorldMouseMove(Sender, Shift, X, Y);
}

void TWorld::ViewerMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    if (!OwnViewer(Sender))
        return;
    if (guiLayout_ != nullptr)
        guiLayout_->MouseUp(Sender, ButtonToGLButton(Button), Shift, X, Y);
    if (mouseDevice_ != nullptr)
        mouseDevice_->MouseUp(Sender, Button, Shift, X, Y);
    vOnWorldMouseUp(Sender, Button, Shift, X, Y);
}

void TWorld::ViewerClick(TObject* Sender)
{
    if (!OwnViewer(Sender))
        return;
    if (mouseDevice_ != nullptr)
        mouseDevice_->MouseClick(Sender);
    vOnWorldClick(Sender);
}

void TWorld::ViewerDblClick(TObject* Sender)
{
    if (!OwnViewer(Sender))
        return;
    if (mouseDevice_ != nullptr)
        mouseDevice_->MouseDblClick(Sender);
    vOnWorldDblClick(Sender);
}

void TWorld::ViewerMouseEnter(TObject* Sender)
{
    if (OwnViewer(Sender))
        vOnWorldMouseEnter(Sender);
}

void TWorld::ViewerMouseLeave(TObject* Sender)
{
    if (OwnViewer(Sender))
        vOnWorldMouseLeave(Sender);
}

void TWorld::BufferPostRender(TObject* Sender)
{
    if (OwnBuffer(Sender))
        vOnWorldBufferPostRender(Sender);
}

void TWorld::BufferAfterRender(TObject* Sender)
{
    if (OwnBuffer(Sender))
        vOnWorldBufferEvent(Sender);
}

void TWorld::SoundFormatsMessage(TObject*, const std::string& Text, int32_t Kind)
{
    MsgToIDE(Text, Kind);
}

void TWorld::MouseWheel(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)
{
    // MouseWheel and the key methods are not among the hooks the constructor sets, and they do not
    // test the sender. Whoever calls them chooses the world.
    MCam_MoveByMouseWheelStep(Shift, WheelDelta, 1);
    if (mouseDevice_ != nullptr)
        mouseDevice_->MouseWheel(Sender, Shift, WheelDelta);
    vOnWorldMouseWheel(Sender, Shift, WheelDelta, MousePos, Handled);
}

void TWorld::KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    // The camera step comes first, so a handler that clears Key does not keep the camera from
    // moving.
    MCam_MoveByKeyDownStep(Key, Shift, 1);
    if (guiLayout_ != nullptr)
        guiLayout_->KeyDown(Sender, Key, Shift);
    if (keyboardDevice_ != nullptr)
        keyboardDevice_->KeyDown(Sender, Key, Shift);
    vOnWorldKeyDown(Sender, Key, Shift);
}

void TWorld::KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if (guiLayout_ != nullptr)
        guiLayout_->KeyUp(Sender, Key, Shift);
    if (keyboardDevice_ != nullptr)
        keyboardDevice_->KeyUp(Sender, Key, Shift);
    vOnWorldKeyUp(Sender, Key, Shift);
}

void TWorld::KeyPress(TObject* Sender, char& Key)
{
    MCam_MoveByKeyPressStep(Key, 1);
    if (guiLayout_ != nullptr)
        guiLayout_->KeyPress(Sender, Key);
    if (keyboardDevice_ != nullptr)
        keyboardDevice_->KeyPress(Sender, Key);
    vOnWorldKeyPress(Sender, Key);
}

// ---- Camera navigation ----

void TWorld::MCam_MoveByMouseNormal(TShiftState Shift, int32_t X, int32_t Y)
{
    TGLCamera* camera = MainCamera();
    // Moves the camera while the left button is held; plain mouse movement does nothing.
    if (camera == nullptr || !Shift.Contains(ssLeft))
        return;
    // With a GUI object selected the camera stays still, so that dragging the object does not
    // swing the view. The class is found by name, and the test is skipped when it is not
    // registered.
    const TClass guiObject = GetClass("TGLBaseGuiObject");
    if (guiObject != nullptr && selectedObject_ != nullptr && selectedObject_->InheritsFrom(guiObject))
        return;
    switch (worldNavigationType_) {
    case WNTTargetObject:
        // The distance is the last position minus the current one: going from 100 to 110 gives
        // -10. The raw pixel distance is used, without the mouse device's factors.
        camera->MoveAroundTarget(static_cast<float>(MouseLastClickY - Y), static_cast<float>(MouseLastClickX - X));
        break;
    case WNTFreeMove:
    case WNTFreeWalk:
        MCam_MoveByMouseStep(Shift, MouseLastClickX - X, MouseLastClickY - Y);
        break;
    case WNTNone:
        return;
    }
    // The new position becomes the start of the next step. Without this, every move would count
    // the whole distance from the click again and the camera would speed away.
    MouseLastClickX = X;
    MouseLastClickY = Y;
}

void TWorld::MCam_MoveByMouseStep(TShiftState Shift, int32_t DX, int32_t DY)
{
    TGLCamera* camera = MainCamera();
    if (camera == nullptr || mouseDevice_ == nullptr || !Shift.Contains(ssLeft))
        return;
    const TMouseDevice& m = *mouseDevice_;
    const auto dx = static_cast<float>(DX);
    const auto dy = static_cast<float>(DY);
    switch (worldNavigationType_) {
    case WNTTargetObject:
        camera->MoveAroundTarget(dy * m.MoveYFactor, dx * m.MoveXFactor);
        break;
    case WNTFreeMove:
    case WNTFreeWalk:
        // Alt shifts the camera and the plain drag turns it. With DX 10 and factors of 1, Alt
        // slides by 10 / 80 = 0.125, while the plain drag turns by 10 / 10 = 1.
        if (Shift.Contains(ssAlt)) {
            camera->Lift(-dy * m.MoveZFactor / 80);
            camera->Slide(dx * m.MoveXFactor / 80);
        } else {
            camera->Turn(dx * m.AngleTurnFactor / 10);
            camera->Pitch(-dy * m.AnglePitchFactor / 10);
        }
        break;
    case WNTNone:
        break;
    }
}

void TWorld::MCam_MoveByMouseWheelStep(TShiftState, int32_t WheelDelta, float Step)
{
    TGLCamera* camera = MainCamera();
    if (camera == nullptr || mouseDevice_ == nullptr)
        return;
    // A WheelDelta of 120 with Step and factor 1 gives 120. Around a target the distance is then
    // multiplied by 1.02 to the power 6, about 1.13; in free movement the camera moves by 1.2.
    // Because it is a power, the opposite turn of the wheel brings the distance back.
    const float amount = static_cast<float>(WheelDelta) * Step * mouseDevice_->MoveWheelFactor;
    switch (worldNavigationType_) {
    case WNTTargetObject:
        camera->AdjustDistanceToTarget(std::pow(1.02f, amount / 20));
        break;
    case WNTFreeMove:
    case WNTFreeWalk:
        camera->Move(amount / 100);
        break;
    case WNTNone:
        break;
    }
}

void TWorld::MCam_MoveByKeyDownStep(uint16_t Key, TShiftState Shift, float Step)
{
    TGLCamera* camera = MainCamera();
    if (camera == nullptr || keyboardDevice_ == nullptr)
        return;
    const TKeyboardDevice& k = *keyboardDevice_;
    // Movements use half the step, while rotations in the modes below use the whole one.
    const float half = Step / 2;
    const bool ctrl = Shift.Contains(ssCtrl);
    switch (worldNavigationType_) {
    case WNTNone:
        // Returns before WorldKeys, so with WNTNone the keys do not change worlds either. A
        // missing camera or keyboard device has the same effect above.
        return;
    case WNTTargetObject:
        switch (Key) {
        case VK_LEFT:
            // Ctrl matters for left and right alone in this mode; up and down circle the target
            // with or without it.
            if (ctrl)
                camera->Roll(Step * k.AngleRollFactor);
            else
                camera->MoveAroundTarget(0, -Step * k.MoveXFactor);
            break;
        case VK_RIGHT:
            if (ctrl)
                camera->Roll(-Step * k.AngleRollFactor);
            else
                camera->MoveAroundTarget(0, Step * k.MoveXFactor);
            break;
        case VK_UP:
            camera->MoveAroundTarget(-Step * k.MoveYFactor, 0);
            break;
        case VK_DOWN:
            camera->MoveAroundTarget(Step * k.MoveYFactor, 0);
            break;
        default:
            break;
        }
        break;
    case WNTFreeMove:
        // One amount serves all arrow keys here. With Step and factor 1 it is 0.5, and
        // Obj_MoveByKeyDown cuts it to 0.1 for the Alt movements.
        Obj_MoveByKeyDown(camera, Key, Shift, half * k.MoveYFactor);
        break;
    case WNTFreeWalk:
        // Walking gives the bare up and down arrows to moving forward and back, so looking up and
        // down needs Ctrl. Alt turns left and right into sidesteps.
        if (ctrl) {
            switch (Key) {
            case VK_LEFT:
                camera->Roll(Step * k.AngleRollFactor);
                break;
            case VK_RIGHT:
                camera->Roll(-Step * k.AngleRollFactor);
                break;
            case VK_UP:
                camera->Pitch(Step * k.AnglePitchFactor);
                break;
            case VK_DOWN:
                camera->Pitch(-Step * k.AnglePitchFactor);
                break;
            default:
                break;
            }
        } else if (Shift.Contains(ssAlt)) {
            switch (Key) {
            case VK_LEFT:
                camera->Slide(-half * k.MoveXFactor);
                break;
            case VK_RIGHT:
                camera->Slide(half * k.MoveXFactor);
                break;
            case VK_UP:
                camera->Move(half * k.MoveYFactor);
                break;
            case VK_DOWN:
                camera->Move(-half * k.MoveYFactor);
                break;
            default:
                break;
            }
        } else {
            switch (Key) {
            case VK_LEFT:
                camera->Turn(-Step * k.AngleTurnFactor);
                break;
            case VK_RIGHT:
                camera->Turn(Step * k.AngleTurnFactor);
                break;
            case VK_UP:
                camera->Move(half * k.MoveYFactor);
                break;
            case VK_DOWN:
                camera->Move(-half * k.MoveYFactor);
                break;
            default:
                break;
            }
        }
        break;
    }
    // Reached in the three moving modes. The keys it handles are not used by the camera, so one
    // press does not do both.
    WorldKeys(Key);
}

void TWorld::WorldKeys(uint16_t Key)
{
    // Changing worlds is the project's business; without one these keys do nothing. Each call goes
    // through the project's before and after events.
    if (project_ == nullptr)
        return;
    switch (Key) {
    case VK_PRIOR:
        project_->GotoPreviousWorld();
        break;
    case VK_NEXT:
        project_->GotoNextWorld();
        break;
    case VK_END:
        project_->GotoLastWorld();
        break;
    case VK_HOME:
        project_->GoToFirstWorld();
        break;
    default:
        break;
    }
}

void TWorld::MCam_MoveByKeyPressStep(char Key, float Step)
{
    TGLCamera* camera = MainCamera();
    if (camera == nullptr || keyboardDevice_ == nullptr)
        return;
    const TKeyboardDevice& k = *keyboardDevice_;
    const float half = Step / 2;
    switch (worldNavigationType_) {
    case WNTNone:
        break;
    case WNTTargetObject:
        switch (Key) {
        case '+':
            // The distance is multiplied here and divided by the same factor for minus, so the two
            // cancel out: with a factor of 1, 100 goes to 102 and back to 100. Step has no part in
            // it.
            camera->AdjustDistanceToTarget(1.02f * k.MoveZFactor);
            break;
        case '-':
            camera->AdjustDistanceToTarget(1 / (1.02f * k.MoveZFactor));
            break;
        case '4':
            camera->MoveAroundTarget(0, -Step * k.MoveYFactor);
            break;
        case '6':
            camera->MoveAroundTarget(0, Step * k.MoveXFactor);
            break;
        case '8':
            camera->MoveAroundTarget(-Step * k.MoveXFactor, 0);
            break;
        case '2':
            camera->MoveAroundTarget(Step * k.MoveYFactor, 0);
            break;
        default:
            break;
        }
        break;
    case WNTFreeMove:
        // Free movement treats the camera like any scene object, with half the step.
        Obj_MoveByKeyPress(camera, Key, half * k.MoveXFactor);
        break;
    case WNTFreeWalk:
        // Walking uses plus and minus for height, as 8 and 2 already move forward and back.
        switch (Key) {
        case '+':
            camera->Lift(half * k.MoveZFactor);
            break;
        case '-':
            camera->Lift(-half * k.MoveZFactor);
            break;
        case '4':
            camera->Turn(-Step * k.AngleTurnFactor);
            break;
        case '6':
            camera->Turn(Step * k.AngleTurnFactor);
            break;
        case '8':
            camera->Move(half * k.MoveYFactor);
            break;
        case '2':
            camera->Move(-half * k.MoveYFactor);
            break;
        default:
            break;
        }
        break;
    }
}

void TWorld::MCam_GotoNeutralPos()
{
    TGLCamera* camera = MainCamera();
    if (camera == nullptr)
        return;
    // The same start position as NewDefaultCamera gives, with the view turned to the origin. A
    // target the camera has is not changed.
    camera->Position()->SetPoint(4.5f, 2.17f, 2.7f);
    camera->Up()->SetVector(0, 1, 0, 0);
    camera->PointTo(VectorMake(0, 0, 0, 1), VectorMake(0, 1, 0, 0));
    // The camera was moved directly, so listeners showing its values have to be told.
    MsgOnObjectChange(camera);
}

// ---- Unit start-up ----

void SProjectAndWorldInitialization()
{
    // Streams create components by class name, so these classes have to be registered before a
    // project or world is read.
    RegisterClasses({TProject::StaticClass(), TVelmaraxWorldInfo::StaticClass(), TWorld::StaticClass()});
}

void SProjectAndWorldFinalization()
{
    UnRegisterClass(TWorld::StaticClass());
    UnRegisterClass(TVelmaraxWorldInfo::StaticClass());
    UnRegisterClass(TProject::StaticClass());
}

} // namespace vx
