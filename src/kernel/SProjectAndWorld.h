// The world and the project as the host programs and scripts see them. TWorld owns every part of one world under
// fixed names, keeps the selection and the camera navigation, turns the viewer's mouse and the window's keys into
// camera moves and selections, offers the scene-editing operations, and reports each change through the kernel's
// process-wide hooks. TProject describes the project and sends the world commands; TVelmaraxWorldInfo describes
// the current world. Neither of the two reaches the project container itself: both ask through
// vOnWorldConnectToProject, and answer with neutral values when nobody listens.
#pragma once

#include "engine/objects/GLWindows.h"
#include "engine/scene/GLStage.h"
#include "forms/ComCtrls.h"
#include "forms/Controls.h"
#include "forms/Forms.h"
#include "kernel/SEngineState.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vx {

class TGLStageViewer;
class TGLCadencer;
class TGLMaterialLibrary;
class TGLSoundLibrary;
class TGLWindowsBitmapFont;
class TXGLGuiLayout;
class TFilesLibrary;
class TFreeFormsLibrary;
class TActorsLibrary;
class TxTextToSpeechEngine;
class TXSoundEngine;
class TXPhysicsEngine;
class TEffectsEngine;
class TMidiMakeEngine;
class TJoyStickDevice;
class TMouseDevice;
class TKeyboardDevice;
class TVclsLibraryStore;
class TWorld;

// ---- Types ----

enum TSceneObjectProperty {
    sopnone,
    sopPosition,
    sopRotation,
    sopScale,
    sopMaterial,
    sopTexture,
    sopeffects,
    sopBehaviours,
    sopisBaseSceneObject,
    sopIsCamera,
    sopIsCameraTarget,
    sopCanEditStucture,
    sopCanMeshSave,
    sopCanMeshLoad,
    sopIsRootObject
};
VX_ENUM_TYPE(TSceneObjectProperty, "sopnone", "sopPosition", "sopRotation", "sopScale", "sopMaterial", "sopTexture",
             "sopeffects", "sopBehaviours", "sopisBaseSceneObject", "sopIsCamera", "sopIsCameraTarget",
             "sopCanEditStucture", "sopCanMeshSave", "sopCanMeshLoad", "sopIsRootObject")
using TSceneObjectProperties = TSet<TSceneObjectProperty>;
VX_SET_TYPE(TSceneObjectProperties, TSceneObjectProperty)

enum TSceneFileExt { sAll, sGls, sGlt };
VX_ENUM_TYPE(TSceneFileExt, "sAll", "sGls", "sGlt")

// The scene-object classes that scripts and the IDE create by value; ObjectFromTypeToClass gives the class.
enum TGlObjectType {
    aTGLCamera,
    aTGLLightSource,
    aTGLSprite,
    aTGLPoints,
    aTGLLines,
    aTGLPlane,
    aTGLPolygon,
    aTGLCube,
    aTGLFrustrum,
    aTGLSphere,
    aTGLDisk,
    aTGLCone,
    aTGLCylinder,
    aTGLDodecahedron,
    aTGLIcosahedron,
    aTGLArrowLine,
    aTGLAnnulus,
    aTGLExtrusionSolid,
    aTGLMultiPolygon,
    aTGLPipe,
    aTGLRevolutionSolid,
    aTGLTorus,
    aTglXActor,
    aTglXFreeForm,
    aTGLActor,
    aTGLFreeForm,
    aTGLMesh,
    aTGLPortal,
    aTGLTerrainRenderer,
    aTGLTilePlane,
    aTGLFlatText,
    aTXGLHeightField,
    aTXGLImageHeightField,
    aTGLHeightField,
    aTGLXYZGrid,
    aTGLParticles,
    aTGLParticleFXRenderer,
    aTGLEarthSkyDome,
    aTGLSkyDome,
    aTGLSkyBox,
    aTGLHUDSprite,
    aTGLHUDText,
    aTGLHUDStrings,
    aTGLBaseControl,
    aTGLPopupMenu,
    aTGLForm,
    aTGLPanel,
    aTGLButton,
    aTGLCheckBox,
    aTGLEdit,
    aTGLLabel,
    aTGLAdvancedLabel,
    aTGLScrollbar,
    aTGLStringGrid,
    aTGLCustomControl,
    aTGLSpaceText,
    aTGLTeapot,
    aTGLProxyObject,
    aTGLColorProxy,
    aTGLFreeFormProxy,
    aTGLMultiProxy,
    aTGLLensFlare,
    aTGLTextureLensFlare,
    aTGLMirror,
    aTGLShadowPlane,
    aTGLWaterPlane,
    aTGLAviPlayerPlane,
    aTGLZShadows,
    aTGLShadowVolume,
    aTGLTree,
    aTGLDirectOpenGL,
    aTGLFeedback,
    aTGLProjectedTextures,
    aTGLTextureEmitter,
    aTGLBlur,
    aTGLDummyCube,
    aTGLRenderPoint,
    aTGLImposter,
    aTGLAnimatedSprite,
    aTGLTrail
};
VX_ENUM_TYPE(TGlObjectType, "aTGLCamera", "aTGLLightSource", "aTGLSprite", "aTGLPoints", "aTGLLines", "aTGLPlane",
             "aTGLPolygon", "aTGLCube", "aTGLFrustrum", "aTGLSphere", "aTGLDisk", "aTGLCone", "aTGLCylinder",
             "aTGLDodecahedron", "aTGLIcosahedron", "aTGLArrowLine", "aTGLAnnulus", "aTGLExtrusionSolid",
             "aTGLMultiPolygon", "aTGLPipe", "aTGLRevolutionSolid", "aTGLTorus", "aTglXActor", "aTglXFreeForm",
             "aTGLActor", "aTGLFreeForm", "aTGLMesh", "aTGLPortal", "aTGLTerrainRenderer", "aTGLTilePlane",
             "aTGLFlatText", "aTXGLHeightField", "aTXGLImageHeightField", "aTGLHeightField", "aTGLXYZGrid",
             "aTGLParticles", "aTGLParticleFXRenderer", "aTGLEarthSkyDome", "aTGLSkyDome", "aTGLSkyBox",
             "aTGLHUDSprite", "aTGLHUDText", "aTGLHUDStrings", "aTGLBaseControl", "aTGLPopupMenu", "aTGLForm",
             "aTGLPanel", "aTGLButton", "aTGLCheckBox", "aTGLEdit", "aTGLLabel", "aTGLAdvancedLabel", "aTGLScrollbar",
             "aTGLStringGrid", "aTGLCustomControl", "aTGLSpaceText", "aTGLTeapot", "aTGLProxyObject", "aTGLColorProxy",
             "aTGLFreeFormProxy", "aTGLMultiProxy", "aTGLLensFlare", "aTGLTextureLensFlare", "aTGLMirror",
             "aTGLShadowPlane", "aTGLWaterPlane", "aTGLAviPlayerPlane", "aTGLZShadows", "aTGLShadowVolume", "aTGLTree",
             "aTGLDirectOpenGL", "aTGLFeedback", "aTGLProjectedTextures", "aTGLTextureEmitter", "aTGLBlur",
             "aTGLDummyCube", "aTGLRenderPoint", "aTGLImposter", "aTGLAnimatedSprite", "aTGLTrail")

// The manager classes (shaders, height sources, particle managers, fonts, ...) that the IDE adds to a world.
enum TGlManagerType {
    aTGLOutlineShader,
    aTGLMultiMaterialShader,
    aTGLTexCombineShader,
    aTGLHiddenLineShader,
    aTGLCelShader,
    aTGLBumpShader,
    aTGLPhongShader,
    aTGLBitmapHDS,
    aTGLXHeightTileFileHDS,
    aTGLPerlinHDS,
    aTGLBumpmapHDS,
    aTGLCustomHDS,
    aTGLPolygonPFXManager,
    aTGLPointLightPFXManager,
    aTGLLifeColoredPFXManager,
    aTGLCustomPFXManager,
    aTGLBaseSpritePFXManager,
    aTGLCustomSpritePFXManager,
    aTGLPerlinPFXManager,
    aTGLFireFXManager,
    aTGLThorFXManager,
    aTGLWindowsBitmapFont,
    aTGLBitmapFont,
    aTXGLGuiLayout,
    aTCollisionManager,
    aTGLNavigator,
    aTGLUserInterface,
    aTGLMemoryViewer,
    aTGLStaticImposterBuilder,
    aTTimer,
    aTAsyncTimer
};
VX_ENUM_TYPE(TGlManagerType, "aTGLOutlineShader", "aTGLMultiMaterialShader", "aTGLTexCombineShader",
             "aTGLHiddenLineShader", "aTGLCelShader", "aTGLBumpShader", "aTGLPhongShader", "aTGLBitmapHDS",
             "aTGLXHeightTileFileHDS", "aTGLPerlinHDS", "aTGLBumpmapHDS", "aTGLCustomHDS", "aTGLPolygonPFXManager",
             "aTGLPointLightPFXManager", "aTGLLifeColoredPFXManager", "aTGLCustomPFXManager",
             "aTGLBaseSpritePFXManager", "aTGLCustomSpritePFXManager", "aTGLPerlinPFXManager", "aTGLFireFXManager",
             "aTGLThorFXManager", "aTGLWindowsBitmapFont", "aTGLBitmapFont", "aTXGLGuiLayout", "aTCollisionManager",
             "aTGLNavigator", "aTGLUserInterface", "aTGLMemoryViewer", "aTGLStaticImposterBuilder", "aTTimer",
             "aTAsyncTimer")

enum TWorldNavigationType { WNTNone, WNTTargetObject, WNTFreeMove, WNTFreeWalk };
VX_ENUM_TYPE(TWorldNavigationType, "WNTNone", "WNTTargetObject", "WNTFreeMove", "WNTFreeWalk")

// The host: the IDE, the player window, the screen saver, the presentation, and a player whose engines tick from
// window timers instead of timer threads.
enum TApplicationType { XVelmarax, XPlayer, XScreenSaver, XPresentation, XPlayerNP };
VX_ENUM_TYPE(TApplicationType, "XVelmarax", "XPlayer", "XScreenSaver", "XPresentation", "XPlayerNP")

// A numbered request to the project container: Conn the request, InInt its argument; the answers come back in
// OutInt and OutStr.
VX_EVENT_TYPE(TWorldConnectToproject,
              void(TObject* Sender, int32_t Conn, int32_t InInt, int32_t& OutInt, std::string& OutStr))
VX_EVENT_TYPE(TSceneBeforeDeleteObjectEvent, void(TObject* Sender, TComponent* Comp))
VX_EVENT_TYPE(TSceneObjectChangeEvent, void(TObject* Sender, TComponent* Comp))

struct TCoVector {
    float X = 0;
    float Y = 0;
    float Z = 0;
    float A = 0;
};

// ---- The kernel's process-wide hooks; nil until a host sets them, main thread ----

extern TNotifyEvent vOnWorldBeforeChange;
extern TNotifyEvent vOnWorldAfterChange;
extern TNotifyEvent vOnWorldNavigationTypeChanged;
extern TNotifyEvent vOnSceneChange;
extern TSceneBeforeDeleteObjectEvent vOnBeforeDeleteObject;
extern TNotifyEvent vOnSelectedObjChange;
extern TSceneObjectChangeEvent vOnObjectChange;
extern TNotifyEvent vOnMainCameraBeforeChange;
extern TNotifyEvent vOnMainCameraChange;
extern TNotifyEvent vOnManagersChange;
extern TNotifyEvent vOnUpDateIDE;
extern TMouseEvent vOnWorldMouseDown;
extern TMouseMoveEvent vOnWorldMouseMove;
extern TMouseEvent vOnWorldMouseUp;
extern TNotifyEvent vOnWorldClick;
extern TNotifyEvent vOnWorldDblClick;
extern TNotifyEvent vOnWorldMouseEnter;
extern TNotifyEvent vOnWorldMouseLeave;
extern TMouseWheelEvent vOnWorldMouseWheel;
extern TKeyEvent vOnWorldKeyDown;
extern TKeyEvent vOnWorldKeyUp;
extern TKeyPressEvent vOnWorldKeyPress;
// Sender: the picked object that cannot be selected, or nil.
extern TNotifyEvent vOnWorldPickObject;
// Sender: the world viewer's buffer, after its scene and after its frame.
extern TNotifyEvent vOnWorldBufferPostRender;
extern TNotifyEvent vOnWorldBufferEvent;
extern TNotifyEvent vOnProjectChange;
extern TWorldConnectToproject vOnWorldConnectToProject;

// The host's main window (the IDE's, or the player's window of its mode); nil until the host sets it.
extern TForm* vHostForm;

// ---- Project description and world information ----

class TProject : public TComponent {
    VX_CLASS(TProject, TComponent)
public:
    explicit TProject(TComponent* AOwner) : TProject(AOwner, XVelmarax) {}
    TProject(TComponent* AOwner, TApplicationType aAppType);
    static TProject* CreateEx(TComponent* AOwner, TApplicationType aAppType) { return new TProject(AOwner, aAppType); }
    static void Publish(TPublisher& p);

    // The defaults again, the free slots emptied and the user events dropped; the two change events stay.
    void Clear();

    // Each fires the before-change notifications, asks the project container, then fires the after-change ones,
    // whatever the world's update state.
    void GoToWorldNumber(int32_t WorldNumber);
    void GoToFirstWorld();
    void GotoLastWorld();
    void GotoNextWorld();
    void GotoPreviousWorld();
    // −1 when nobody answers.
    int32_t CurrentWorldNumber();
    int32_t WorldsCount();
    // Empty when nobody answers.
    std::string BuildWithVersion() const;
    std::string SizeInMemory() const;

    TApplicationType AppType() const { return appType_; }
    // vHostForm when set; otherwise by AppType (the viewer's form, the application's main form, or nil).
    TForm* AppForm() const;
    TForm* MainForm() const { return AppForm(); }
    TWorld* LoadedWorld() const { return loadedWorld_; }

    std::string aTitle;
    std::string Author;
    std::string Description;
    int32_t Version = 100;
    bool Compressed = true;
    bool UserBoolean = false;
    int32_t UserInteger = 0;
    double UserReal = 0;
    std::string UserString;
    void* UserData = nullptr;
    TNotifyEvent OnxUserEvent1;
    TNotifyEvent OnxUserEvent2;
    TNotifyEvent OnxUserEvent3;
    TNotifyEvent OnWorldBeforeChange;
    TNotifyEvent OnWorldAfterChange;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TWorld;
    void WorldCommand(int32_t conn, int32_t inInt);
    void SetDefaults();

    TApplicationType appType_;
    TWorld* loadedWorld_ = nullptr;
};

class TVelmaraxWorldInfo : public TComponent {
    VX_CLASS(TVelmaraxWorldInfo, TComponent)
public:
    explicit TVelmaraxWorldInfo(TComponent* AOwner);
    static void Publish(TPublisher& p);

    // Empty names and description, version 1.
    void Clear();
    std::string BuildWithVersion() const;
    std::string SizeInMemory() const;

    std::string WorldName;
    std::string WorldAuthorName;
    int32_t WorldVersion = 1;
    std::string Description;
};

// ---- The world ----

// The class of each value of the two lists, found in the class registry: a value outside the list, or whose
// class is not registered, shows its error box and gives nil.
TGLStageObjectClass ObjectFromTypeToClass(TGlObjectType atype);
// The same look-up of a scene-object class without the box.
TGLStageObjectClass RegisteredObjectClassOfType(TGlObjectType atype);
TClass ManagerFromTypeToClass(TGlManagerType atype);

GLWindows::TGLMouseButton ButtonToGLButton(TMouseButton bt);

class TWorld : public TComponent {
    VX_CLASS(TWorld, TComponent)
public:
    explicit TWorld(TComponent* AOwner) : TWorld(AOwner, nullptr, nullptr) {}
    TWorld(TComponent* AOwner, TGLStageViewer* aSceneViewer, TProject* aProject);
    static TWorld* CreateEx(TComponent* AOwner, TGLStageViewer* aSceneViewer, TProject* aProject)
    {
        return new TWorld(AOwner, aSceneViewer, aProject);
    }
    ~TWorld() override;
    static void Publish(TPublisher& p);

    // ---- Notifications: dropped while updating ----
    void MsgOnSceneChange();
    void MsgOnWorldBeforeChange();
    void MsgOnWorldAfterChange();
    void MsgOnSelectedObjChange();
    void MsgOnObjectChange(TComponent* Comp);
    void MsgOnMainCameraBeforeChange();
    void MsgOnMainCameraChange();
    void MsgOnWorldNavigationTypeChanged();
    void MsgOnBeforeDeleteObject(TComponent* Comp);
    // Not a counter: the first EndUpDate ends the suppression.
    void StartUpDate() { updating_ = true; }
    void EndUpDate() { updating_ = false; }
    // The component model's Updating, which this name hides, is its own routine with another purpose.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    bool Updating() const { return updating_; }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    void UpDateIDE();
    void MsgToIDE(const std::string& Text, int32_t aType = 0);

    // ---- Clearing and the scene ----
    // Scripts may free the scene. Without it the routines below and those of the scene objects make, add, load and
    // find nothing (the loads answer false), the saves raise EWriteError, and work on objects given to them goes on
    // outside any scene update.
    void Clear();
    void SceneViewerClear();
    // Onto a full-screen viewer or another scene viewer; any other component is ignored.
    void SceneViewerAssingTo(TComponent* aSceneViewer);
    void SceneClear();
    void SceneBuildInitObjects();
    void SceneAddCameraWithLight(bool SetAsMainCamera);
    // False, and nothing else, for a file that does not exist.
    bool SceneLoadFromFile(const std::string& Filename);
    bool SceneLoadFromTextFile(const std::string& Filename);
    void SceneLoadFromStream(TStream* aStream);
    void SceneLoadFromFileLibrary(const std::string& Filename);
    void SceneSaveToFile(const std::string& Filename);
    void SceneSaveToTextFile(const std::string& Filename);
    void SceneSaveToStream(TStream* aStream);
    TGLCamera* SceneFindFirstCamera();
    TGLBaseSceneObject* SceneFindFirstObject();
    void SceneZoomToViewAll();
    void SceneSetMainCameraNIL();
    void SceneSetMainCameraTargetNIL();

    // ---- File kinds, by extension ----
    bool IsImageFileFormat(const std::string& Filename) const;
    bool IsSceneFileFormat(const std::string& Filename) const;
    // A registered sound-file format, by the extension; nothing is reported for an unknown one.
    bool IsSoundFileFormat(const std::string& Filename) const;
    // A registered model format, by the extension (any case); never raises.
    bool IsFreeFormFileFormat(const std::string& Filename) const;
    bool IsActorFileFormat(const std::string& Filename) const;
    bool IsSceneObjectFile(const std::string& Filename) const;
    bool Obj_IsSceneObjectFile(const std::string& afilename) const { return IsSceneObjectFile(afilename); }

    // ---- Scene objects ----
    void Obj_GetNewName(TGLBaseSceneObject* Obj);
    TGLBaseSceneObject* Obj_NewByClass(TGLStageObjectClass Obj);
    TGLBaseSceneObject* Obj_NewToCenterByClass(TGLStageObjectClass Obj);
    TGLBaseSceneObject* Obj_NewAsFirstByClass(TGLStageObjectClass Obj);
    TGLBaseSceneObject* Obj_NewByType(TGlObjectType atype);
    TGLBaseSceneObject* Obj_NewAsFirstByType(TGlObjectType atype);
    void Obj_Add(TGLBaseSceneObject* ExistingObj);
    void Obj_AddCamera(TGLCamera* ExistingCamera);
    void Obj_AddChild(TGLBaseSceneObject* Child, TGLBaseSceneObject* Parent);
    void Obj_InsertChild(int32_t Aindex, TGLBaseSceneObject* Child, TGLBaseSceneObject* Parent);
    void Obj_Delete(TGLBaseSceneObject* Obj, bool KeepChildren);
    void Obj_DeleteByName(const std::string& Name, bool KeepChildren);
    void Obj_DeleteWithDialog(TGLBaseSceneObject* Obj);
    void Obj_Copy(TGLBaseSceneObject* Obj);
    void Obj_Cut(TGLBaseSceneObject* Obj);
    // The clipboard's component, new and owned by the caller, or nil.
    TComponent* GetComponentFromClipBoard();
    bool Obj_CanPaste(TGLBaseSceneObject* obj, TGLBaseSceneObject* destination);
    // Nil means the objects root.
    void Obj_Paste(TGLBaseSceneObject* Obj);
    bool IsPastePossible();
    bool Obj_SaveToFile(TGLBaseSceneObject* aObj, const std::string& aFile);
    bool Obj_SaveToStream(TGLBaseSceneObject* aObj, TStream* astream);
    TGLBaseSceneObject* Obj_LoadFromFile(TGLBaseSceneObject* aParent, const std::string& aFile);
    TGLBaseSceneObject* Obj_LoadFromStream(TGLBaseSceneObject* aParent, TStream* astream);
    TGLBaseSceneObject* Obj_FindByName(const std::string& name);
    void Obj_SetAsMainCamera(TGLBaseSceneObject* Obj);
    void Obj_SetAsCameraTarget(TGLBaseSceneObject* Obj);
    void Obj_MoveByKeyDown(TGLBaseSceneObject* Obj, uint16_t Key, TShiftState Shift, float Step);
    void Obj_MoveByKeyPress(TGLBaseSceneObject* Obj, char Key, float Step);

    // ---- Screen and world ----
    // (0, 0, 0, 1) without a viewer, without a selection, or when the ray misses the plane.
    TVector MouseXYToWorldPos(int32_t x, int32_t y);
    TCoVector GetScreenToWorld(TGLBaseSceneObject* Obj, int32_t x, int32_t y);
    TPoint GetWorldToScreen(const TCoVector& aVector);

    // ---- Managers ----
    void ManagerAdd(TComponent* aManager);
    void ManagerDelete(TComponent* aManager);
    TComponent* ManagerFind(const std::string& aManagerName);

    // ---- Input the host routes to the world ----
    void MouseWheel(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled);
    void KeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void KeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void KeyPress(TObject* Sender, char& Key);

    // ---- Camera navigation ----
    void MCam_MoveByMouseNormal(TShiftState Shift, int32_t X, int32_t Y);
    void MCam_MoveByMouseStep(TShiftState Shift, int32_t DX, int32_t DY);
    void MCam_MoveByMouseWheelStep(TShiftState Shift, int32_t WheelDelta, float Step);
    void MCam_MoveByKeyDownStep(uint16_t Key, TShiftState Shift, float Step);
    void MCam_MoveByKeyPressStep(char Key, float Step);
    void MCam_GotoNeutralPos();

    // ---- State ----
    TProject* Project() const { return project_; }
    TGLStageViewer* SceneViewer() const { return sceneViewer_; }
    TGLStage* Scene() const { return scene_; }
    TVelmaraxWorldInfo* Information() const { return information_; }
    TXGLGuiLayout* GuiLayout() const { return guiLayout_; }
    TGLWindowsBitmapFont* WindowsBitmapFont() const { return windowsBitmapFont_; }
    TGLMaterialLibrary* MaterialLibrary() const { return materialLibrary_; }
    TGLSoundLibrary* SoundLibrary() const { return soundLibrary_; }
    TFilesLibrary* FilesLibrary() const { return filesLibrary_; }
    TFreeFormsLibrary* FreeFormsLibrary() const { return freeFormsLibrary_; }
    TActorsLibrary* ActorsLibrary() const { return actorsLibrary_; }
    TxTextToSpeechEngine* TextToSpeechEngine() const { return textToSpeechEngine_; }
    TXSoundEngine* SoundEngine() const { return soundEngine_; }
    TGLCadencer* Cadencer() const { return cadencer_; }
    TXPhysicsEngine* PhysicsEngine() const { return physicsEngine_; }
    TEffectsEngine* EffectsEngine() const { return effectsEngine_; }
    TMidiMakeEngine* MidiMakeEngine() const { return midiMakeEngine_; }
    TJoyStickDevice* JoyStickDevice() const { return joyStickDevice_; }
    TMouseDevice* MouseDevice() const { return mouseDevice_; }
    TKeyboardDevice* KeyboardDevice() const { return keyboardDevice_; }
    TVclsLibraryStore* VclsLibraryStore() const { return vclsLibraryStore_; }

    TGLBaseSceneObject* SelectedObject() const { return selectedObject_; }
    void SetSelectedObject(TGLBaseSceneObject* value);
    TSceneObjectProperties SelectedObjectProperties() const { return selectedObjectProperties_; }
    TGLBaseSceneObject* OldTargetObject() const { return oldTargetObject_; }
    void SetOldTargetObject(TGLBaseSceneObject* value);
    TWorldNavigationType WorldNavigationType() const { return worldNavigationType_; }
    void SetWorldNavigationType(TWorldNavigationType value);
    // The viewer's camera; nil without a viewer.
    TGLCamera* MainCamera() const;
    void SetMainCamera(TGLCamera* value);

    // The host's status-bar panel that shows the selection; not owned.
    TStatusPanel* SelectedObjectText = nullptr;
    bool UserBoolean = false;
    int32_t UserInteger = 0;
    double UserReal = 0;
    std::string UserString;
    void* UserData = nullptr;
    int32_t MouseLastClickX = 0;
    int32_t MouseLastClickY = 0;
    TNotifyEvent OnxUserEvent1;
    TNotifyEvent OnxUserEvent2;
    TNotifyEvent OnxUserEvent3;
    TNotifyEvent OnSceneChange;
    TNotifyEvent OnWorldBeforeChange;
    TNotifyEvent OnWorldAfterChange;
    TNotifyEvent OnSelectedObjChange;
    TSceneObjectChangeEvent OnObjectChange;
    TNotifyEvent OnMainCameraBeforeChange;
    TNotifyEvent OnMainCameraChange;
    TNotifyEvent OnWorldNavigationTypeChanged;
    TSceneBeforeDeleteObjectEvent OnBeforeDeleteObject;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void UpdateSelectedObjectProperties();
    void ReleaseCameraTarget();
    void RestoreCameraTarget();
    void SceneDeleteAllObjects();
    // Before and after notifications around load, the selection and the viewer's camera let go; on success the
    // loaded scene's first camera and object when the viewer has none.
    void LoadScene(const std::function<void()>& load);
    // A camera as the default scene has it, named.
    TGLCamera* NewDefaultCamera();
    TGLBaseSceneObject* NewChildOf(TGLBaseSceneObject* parent, TGLStageObjectClass cls, bool first);
    void Reference(TGLBaseSceneObject*& field, TGLBaseSceneObject* value);
    bool OwnViewer(TObject* Sender) const;
    bool OwnBuffer(TObject* Sender) const;
    // The navigation keys Page Up, Page Down, End and Home go to the previous, next, last and first world.
    void WorldKeys(uint16_t Key);

    // The handlers this world installs in the engine's viewer, buffer and sound-file hooks.
    void ViewerMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void ViewerMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
    void ViewerMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void ViewerClick(TObject* Sender);
    void ViewerDblClick(TObject* Sender);
    void ViewerMouseEnter(TObject* Sender);
    void ViewerMouseLeave(TObject* Sender);
    void BufferPostRender(TObject* Sender);
    void BufferAfterRender(TObject* Sender);
    void SoundFormatsMessage(TObject* Sender, const std::string& Text, int32_t Kind);

    TProject* project_ = nullptr;
    TGLStageViewer* sceneViewer_ = nullptr;
    TGLStage* scene_ = nullptr;
    TVelmaraxWorldInfo* information_ = nullptr;
    TXGLGuiLayout* guiLayout_ = nullptr;
    TGLWindowsBitmapFont* windowsBitmapFont_ = nullptr;
    TGLMaterialLibrary* materialLibrary_ = nullptr;
    TGLSoundLibrary* soundLibrary_ = nullptr;
    TFilesLibrary* filesLibrary_ = nullptr;
    TFreeFormsLibrary* freeFormsLibrary_ = nullptr;
    TActorsLibrary* actorsLibrary_ = nullptr;
    TxTextToSpeechEngine* textToSpeechEngine_ = nullptr;
    TXSoundEngine* soundEngine_ = nullptr;
    TGLCadencer* cadencer_ = nullptr;
    TXPhysicsEngine* physicsEngine_ = nullptr;
    TEffectsEngine* effectsEngine_ = nullptr;
    TMidiMakeEngine* midiMakeEngine_ = nullptr;
    TJoyStickDevice* joyStickDevice_ = nullptr;
    TMouseDevice* mouseDevice_ = nullptr;
    TKeyboardDevice* keyboardDevice_ = nullptr;
    TVclsLibraryStore* vclsLibraryStore_ = nullptr;
    TGLBaseSceneObject* selectedObject_ = nullptr;
    TSceneObjectProperties selectedObjectProperties_{sopnone};
    TGLBaseSceneObject* oldTargetObject_ = nullptr;
    TWorldNavigationType worldNavigationType_ = WNTTargetObject;
    bool updating_ = false;
};

} // namespace vx
