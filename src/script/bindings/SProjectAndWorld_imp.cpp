/*
 * Declares the project, world information and world classes to the script engine, along with the
 * named types, vector record and free routines that go with them. Each line pairs a C++ member
 * pointer, which does the work, with a Pascal text, which gives scripts the name, parameters and
 * result. Types come first, then classes, then routines, since the later texts name many of the
 * earlier types. Three world calls that create an object from a class reference pass through local
 * adapters, which check the class before the world sees it. Start-up hands the registrar to the
 * binding registry under the unit's name.
 */
#include "script/bindings/SProjectAndWorld_imp.h"

#include "engine/effects/GLSound.h"
#include "engine/objects/GLWindowsFont.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/window/GLWin32Viewer.h"
#include "kernel/SBaseMidiMakeEngine.h"
#include "kernel/SBaseTextToSpeechEngine.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STEffectsEngine.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/SXDevices.h"
#include "kernel/SXSoundEngine.h"
#include "physics/XPhysicsEngine.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

using C = TWorld;

// A class a script names for a new scene object: nil (the world makes nothing) or a scene-object class that can be
// made; the world would hand anything else to the scene graph as if it were one.
TGLStageObjectClass SceneObjectClassOf(TClass aClass)
{
    // Null is tested first, so neither class query runs on a null pointer. Given nil, the first
    // operand is false and control falls through to the return. A class outside the scene-object
    // family throws without CanCreate being asked, one inside it whose CanCreate is false throws
    // as well, and a class that passes both tests is returned. The message carries the class's
    // name, so the script error tells which class was refused.
    if (aClass != nullptr && (!aClass->InheritsFrom(TGLBaseSceneObject::StaticClass()) || !aClass->CanCreate()))
        throw EInvalidOperation("Cannot create an instance of " + aClass->Name());
    // Null and an accepted class both go back unchanged, so the adapters need no nil case of their
    // own.
    return aClass;
}

// Takes the place of the world's Obj_NewByClass in the binding table. The script's world arrives
// as self and the class as a plain TClass, leaving the decision to SceneObjectClassOf. Because the
// checked class is an argument of the world call, a refused class throws before Obj_NewByClass is
// entered, and nothing has been created by then.
TGLBaseSceneObject* NewByClassOf(TKrellSelf<C> self, TClass Obj)
{
    return self->Obj_NewByClass(SceneObjectClassOf(Obj));
}

// Follows the same check-then-forward path as NewByClassOf. Its single parameter after self has to
// stay in step with the text bound to it in the registrar.
TGLBaseSceneObject* NewToCenterByClassOf(TKrellSelf<C> self, TClass Obj)
{
    return self->Obj_NewToCenterByClass(SceneObjectClassOf(Obj));
}

// A further creation call that takes a class reference needs an adapter like these three, since
// binding the world's member directly would skip SceneObjectClassOf.
TGLBaseSceneObject* NewAsFirstByClassOf(TKrellSelf<C> self, TClass Obj)
{
    return self->Obj_NewAsFirstByClass(SceneObjectClassOf(Obj));
}

} // namespace

// Fills the unit from top to bottom. Members are template arguments, so renaming or removing one
// in C++ stops the build here. The quoted texts are plain strings to the C++ compiler, so a
// changed parameter or result has to be carried over to them by hand.
void RegisterSProjectAndWorld(TBindingUnit& u)
{
    // Several of these names return in the texts below, such as TApplicationType in the project's
    // constructor and TGlObjectType in Obj_NewByType, so they are registered ahead of the classes.
    u.RttiType<TSceneObjectProperties>();
    u.RttiType<TSceneFileExt>();
    u.RttiType<TGlObjectType>();
    u.RttiType<TGlManagerType>();
    u.RttiType<TWorldNavigationType>();
    u.RttiType<TApplicationType>();
    u.RttiType<TWorldConnectToproject>();
    u.RttiType<TSceneBeforeDeleteObjectEvent>();
    u.RttiType<TSceneObjectChangeEvent>();
    // The file-name type of Obj_IsSceneObjectFile, which no earlier unit registers.
    u.Alias("TFileName", "string");

    // The world's GetScreenToWorld returns this record and GetWorldToScreen takes it, so it is
    // declared before the world class. Each field ties a script name to a C++ member, and the type
    // text has to match that member's size.
    u.Record<TCoVector>("TCoVector")
        .Field("X", "single", &TCoVector::X)
        .Field("Y", "single", &TCoVector::Y)
        .Field("Z", "single", &TCoVector::Z)
        .Field("A", "single", &TCoVector::A);
    {
        using P = TProject;
        // The braces keep P and c local, which lets each class block reuse the name c.
        auto& c = u.Class<P>();
        // The template arguments list the C++ parameter types in the order of the text:
        // TComponent* for AOwner, then TApplicationType for aAppType. Change both together.
        c.Constructor<TComponent*, TApplicationType>(
            "constructor CreateEx(AOwner: TComponent;const aAppType:TApplicationType); virtual;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&P::CurrentWorldNumber>("Function CurrentWorldNumber:integer;");
        c.Method<&P::WorldsCount>("Function WorldsCount:integer;");
        c.Method<&P::Clear>("Procedure Clear;");
        c.Method<&P::GoToFirstWorld>("Procedure GoToFirstWorld;");
        c.Method<&P::GotoLastWorld>("Procedure GotoLastWorld;");
        c.Method<&P::GotoNextWorld>("Procedure GotoNextWorld;");
        c.Method<&P::GotoPreviousWorld>("Procedure GotoPreviousWorld;");
        c.Method<&P::GoToWorldNumber>("Procedure GoToWorldNumber(WorldNumber:Integer);");
        // Giving the same member as getter and setter ties the property straight to the C++ field,
        // so a script assignment stores the value and runs no other code of the project.
        c.Property<&P::UserBoolean, &P::UserBoolean>("UserBoolean", "Boolean");
        c.Property<&P::UserInteger, &P::UserInteger>("UserInteger", "integer");
        c.Property<&P::UserReal, &P::UserReal>("UserReal", "Real");
        c.Property<&P::UserString, &P::UserString>("UserString", "String");
        // A value the script keeps; nothing reads through it.
        c.Property<&P::UserData, &P::UserData>("UserData", "Pointer");
        // A nullptr in the setter's place leaves the property read-only. A script passes the
        // application type to CreateEx and cannot assign it here afterwards.
        c.Property<&P::AppType, nullptr>("AppType", "TApplicationType");
        c.Property<&P::AppForm, nullptr>("AppForm", "Tform");
        c.Property<&P::MainForm, nullptr>("MainForm", "Tform");
        // The text names TWorld although the world's own class block comes further down; TWorld in
        // turn names TProject, so whichever class came first would refer ahead to the other.
        c.Property<&P::LoadedWorld, nullptr>("LoadedWorld", "TWorld");
    }
    {
        using I = TVelmaraxWorldInfo;
        // This entry adds only construction, destruction and Clear; it lists no properties of the
        // information object.
        auto& c = u.Class<I>();
        c.Constructor<TComponent*>("constructor Create(AOwner: TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&I::Clear>("Procedure Clear;");
    }
    {
        // C is the alias declared above the adapters, so the self they receive has the same type
        // as the class registered here.
        auto& c = u.Class<C>();
        // Three pointers in the order owner, viewer, project. A swap between the template list and
        // the text would hand a script's arguments to the wrong parameters.
        c.Constructor<TComponent*, TGLStageViewer*, TProject*>(
            "constructor CreateEx(AOwner: TComponent; aSceneViewer:TGLStageViewer; aProject:TProject); Virtual;");
        c.Destructor("destructor Destroy; override;");
        // CallerOwns marks the returned component as the caller's to free. It is the only result
        // in this unit marked so; lookups such as ManagerFind and Obj_FindByName are bound without
        // it, and a new function that gives its result away needs the same wrapper.
        c.Method<CallerOwns<&C::GetComponentFromClipBoard>>("function GetComponentFromClipBoard : TComponent;");
        c.Method<&C::GetScreenToWorld>("function GetScreenToWorld(Obj:TGLBaseSceneObject; x, y : Integer) :TCoVector;");
        c.Method<&C::GetWorldToScreen>("function GetWorldToScreen(aVector:TCoVector) :TPoint;");
        c.Method<&C::IsActorFileFormat>("Function IsActorFileFormat(Filename:string):boolean;");
        c.Method<&C::IsFreeFormFileFormat>("Function IsFreeFormFileFormat(Filename:string):boolean;");
        c.Method<&C::IsImageFileFormat>("Function IsImageFileFormat(Filename:string):boolean;");
        c.Method<&C::IsPastePossible>("function IsPastePossible:Boolean;");
        c.Method<&C::IsSceneFileFormat>("Function IsSceneFileFormat(Filename:string):boolean;");
        c.Method<&C::IsSceneObjectFile>("Function IsSceneObjectFile(const Filename:String):boolean;");
        c.Method<&C::IsSoundFileFormat>("Function IsSoundFileFormat(Filename:string):boolean;");
        c.Method<&C::ManagerFind>("Function ManagerFind(Const aManagerName:string):TComponent;");
        c.Method<&C::MouseXYToWorldPos>("function MouseXYToWorldPos(Const x, y : Integer) :TVector;");
        c.Method<&C::Obj_CanPaste>("function Obj_CanPaste(obj, destination : TGLBaseSceneObject) : Boolean;");
        c.Method<&C::Obj_FindByName>("Function Obj_FindByName(const name : String) : TGLBaseSceneObject;");
        // Pascal names ignore case, so TFilename in this text meets the alias registered above as
        // TFileName.
        c.Method<&C::Obj_IsSceneObjectFile>("Function Obj_IsSceneObjectFile(Const afilename:TFilename):boolean;");
        c.Method<&C::Obj_LoadFromFile>(
            "Function Obj_LoadFromFile(aParent:TGLBaseSceneObject;const aFile:String):TGLBaseSceneObject;");
        c.Method<&C::Obj_LoadFromStream>(
            "Function Obj_LoadFromStream(aParent:TGLBaseSceneObject;astream:Tstream):TGLBaseSceneObject;");
        // Bound to the adapter but declared under the world's own method name, so scripts call it
        // like any other method and notice the adapter only when a class is refused.
        c.Method<&NewAsFirstByClassOf>("function Obj_NewAsFirstByClass(Obj: TGLStageObjectClass): TGLBaseSceneObject;");
        // The variants that take a TGlObjectType receive no class reference, so there is nothing
        // for SceneObjectClassOf to check and they bind to the world directly.
        c.Method<&C::Obj_NewAsFirstByType>("function Obj_NewAsFirstByType(atype:TGlObjectType): TGLBaseSceneObject;");
        c.Method<&NewByClassOf>("Function Obj_NewByClass(Obj: TGLStageObjectClass): TGLBaseSceneObject;");
        c.Method<&C::Obj_NewByType>("Function Obj_NewByType(atype:TGlObjectType): TGLBaseSceneObject;");
        c.Method<&NewToCenterByClassOf>(
            "Function Obj_NewToCenterByClass(Obj: TGLStageObjectClass): TGLBaseSceneObject ;");
        c.Method<&C::Obj_SaveToFile>("Function Obj_SaveToFile(aObj:TGLBaseSceneObject;const aFile:String):boolean;");
        c.Method<&C::Obj_SaveToStream>("Function Obj_SaveToStream(aObj:TGLBaseSceneObject;astream:Tstream):boolean;");
        c.Method<&C::SceneFindFirstCamera>("Function SceneFindFirstCamera:TGLCamera;");
        c.Method<&C::SceneFindFirstObject>("Function SceneFindFirstObject:TGLBaseSceneObject ;");
        c.Method<&C::SceneLoadFromFile>("Function SceneLoadFromFile(Filename:string):boolean;");
        c.Method<&C::SceneLoadFromTextFile>("Function SceneLoadFromTextFile(Filename:string):boolean;");
        c.Method<&C::Clear>("Procedure Clear;");
        c.Method<&C::EndUpDate>("Procedure EndUpDate;");
        // Key is a var parameter, so the world works on the script's own variable and a change
        // made to it is seen after the call. The text must keep var for as long as the C++ member
        // takes the key by reference.
        c.Method<&C::KeyDown>("procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);");
        c.Method<&C::KeyPress>("procedure KeyPress(Sender: TObject; var Key: Char);");
        c.Method<&C::KeyUp>("procedure KeyUp(Sender: TObject; var Key: Word;Shift: TShiftState);");
        c.Method<&C::ManagerAdd>("Procedure ManagerAdd(aManager:TComponent);");
        c.Method<&C::ManagerDelete>("Procedure ManagerDelete(aManager:TComponent);");
        c.Method<&C::MCam_GotoNeutralPos>("procedure MCam_GotoNeutralPos;");
        // Here Key is Const, unlike in KeyDown: the camera step reads the key and gives nothing
        // back through it.
        c.Method<&C::MCam_MoveByKeyDownStep>(
            "Procedure MCam_MoveByKeyDownStep(Const Key: Word; Shift: TShiftState;Step:Single);");
        c.Method<&C::MCam_MoveByKeyPressStep>("Procedure MCam_MoveByKeyPressStep(Const Key: Char;Step:Single);");
        c.Method<&C::MCam_MoveByMouseNormal>(
            "Procedure MCam_MoveByMouseNormal(Const Shift: TShiftState; X,Y: Integer);");
        c.Method<&C::MCam_MoveByMouseStep>("Procedure MCam_MoveByMouseStep(Const Shift: TShiftState; DX,DY:integer);");
        c.Method<&C::MCam_MoveByMouseWheelStep>(
            "Procedure MCam_MoveByMouseWheelStep(Const Shift: TShiftState; WheelDelta: Integer; Step:Single );");
        // Handled is the one var parameter here, and it brings the answer back to the script, so
        // the script has to pass a variable and not a constant.
        c.Method<&C::MouseWheel>("procedure MouseWheel(Sender: TObject; Shift: TShiftState; WheelDelta: Integer; "
                                 "MousePos: TPoint; var Handled: Boolean);");
        c.Method<&C::MsgOnBeforeDeleteObject>("Procedure MsgOnBeforeDeleteObject(Comp:TComponent);");
        c.Method<&C::MsgOnMainCameraBeforeChange>("Procedure MsgOnMainCameraBeforeChange;");
        c.Method<&C::MsgOnMainCameraChange>("Procedure MsgOnMainCameraChange;");
        c.Method<&C::MsgOnObjectChange>("Procedure MsgOnObjectChange(Comp:TComponent);");
        c.Method<&C::MsgOnSceneChange>("Procedure MsgOnSceneChange;");
        c.Method<&C::MsgOnSelectedObjChange>("Procedure MsgOnSelectedObjChange;");
        c.Method<&C::MsgOnWorldAfterChange>("Procedure MsgOnWorldAfterChange;");
        c.Method<&C::MsgOnWorldBeforeChange>("Procedure MsgOnWorldBeforeChange;");
        c.Method<&C::MsgOnWorldNavigationTypeChanged>("Procedure MsgOnWorldNavigationTypeChanged;");
        // A member pointer carries no C++ default argument, so the script's default has to stand
        // in this text. A call that gives only Text passes 0 as aType.
        c.Method<&C::MsgToIDE>("Procedure MsgToIDE(Const Text:string; aType:integer=0);");
        c.Method<&C::Obj_Add>("Procedure Obj_Add(ExistingObj: TGLBaseSceneObject);");
        c.Method<&C::Obj_AddCamera>("Procedure Obj_AddCamera(ExistingCamera: TGLCamera);");
        c.Method<&C::Obj_AddChild>("Procedure Obj_AddChild(Child,Parent:TGLBaseSceneObject);");
        c.Method<&C::Obj_Copy>("Procedure Obj_Copy(Obj:TGLBaseSceneObject);");
        c.Method<&C::Obj_Cut>("Procedure Obj_Cut(Obj:TGLBaseSceneObject);");
        // KeepChildren has no default in the text, so a script has to state it on each call, here
        // and in Obj_DeleteByName.
        c.Method<&C::Obj_Delete>("Procedure Obj_Delete(Obj:TGLBaseSceneObject; KeepChildren:boolean);");
        c.Method<&C::Obj_DeleteByName>("Procedure Obj_DeleteByName(Name:string; KeepChildren:boolean);");
        c.Method<&C::Obj_DeleteWithDialog>("Procedure Obj_DeleteWithDialog(Obj:TGLBaseSceneObject);");
        c.Method<&C::Obj_GetNewName>("Procedure Obj_GetNewName(Obj:TGLBaseSceneObject);");
        c.Method<&C::Obj_InsertChild>("Procedure Obj_InsertChild(Aindex:integer;Child,Parent:TGLBaseSceneObject);");
        c.Method<&C::Obj_MoveByKeyDown>(
            "Procedure Obj_MoveByKeyDown(Obj:TGLBaseSceneObject;Const Key: Word; Shift: TShiftState;Step:Single);");
        c.Method<&C::Obj_MoveByKeyPress>(
            "Procedure Obj_MoveByKeyPress(Obj:TGLBaseSceneObject;Const Key: Char;Step:Single);");
        c.Method<&C::Obj_Paste>("Procedure Obj_Paste(Obj:TGLBaseSceneObject);");
        c.Method<&C::Obj_SetAsCameraTarget>("Procedure Obj_SetAsCameraTarget(Obj:TGLBaseSceneObject);");
        c.Method<&C::Obj_SetAsMainCamera>("Procedure Obj_SetAsMainCamera(Obj:TGLBaseSceneObject);");
        c.Method<&C::SceneAddCameraWithLight>("Procedure SceneAddCameraWithLight(SetAsMainCamera:boolean);");
        c.Method<&C::SceneBuildInitObjects>("Procedure SceneBuildInitObjects;");
        c.Method<&C::SceneClear>("Procedure SceneClear;");
        c.Method<&C::SceneLoadFromFileLibrary>("procedure SceneLoadFromFileLibrary(Filename:string);");
        c.Method<&C::SceneLoadFromStream>("procedure SceneLoadFromStream(aStream: TStream);");
        c.Method<&C::SceneSaveToFile>("Procedure SceneSaveToFile(Filename:string);");
        c.Method<&C::SceneSaveToStream>("procedure SceneSaveToStream(aStream: TStream);");
        c.Method<&C::SceneSaveToTextFile>("Procedure SceneSaveToTextFile(Filename:string);");
        c.Method<&C::SceneSetMainCameraNIL>("Procedure SceneSetMainCameraNIL;");
        c.Method<&C::SceneSetMainCameraTargetNIL>("Procedure SceneSetMainCameraTargetNIL;");
        c.Method<&C::SceneViewerAssingTo>("Procedure SceneViewerAssingTo(aSceneViewer:TComponent);");
        c.Method<&C::SceneViewerClear>("Procedure SceneViewerClear;");
        c.Method<&C::SceneZoomToViewAll>("Procedure SceneZoomToViewAll;");
        c.Method<&C::StartUpDate>("Procedure StartUpDate;");
        c.Method<&C::UpDateIDE>("Procedure UpDateIDE;");
        c.Property<&C::SelectedObjectProperties, nullptr>("SelectedObjectProperties", "TSceneObjectProperties");
        // The getter and setter differ here: an assignment runs SetOldTargetObject instead of
        // writing to a field. Keep the setter in this place so that script code takes the same
        // route as C++ callers of it.
        c.Property<&C::OldTargetObject, &C::SetOldTargetObject>("OldTargetObject", "TGLBaseSceneObject");
        c.Property<&C::WorldNavigationType, &C::SetWorldNavigationType>("WorldNavigationType", "TWorldNavigationType");
        // From here to KeyboardDevice the properties have no setter. A script can reach the
        // world's parts and use their own members, but cannot put another object in their place.
        c.Property<&C::Project, nullptr>("Project", "TProject");
        c.Property<&C::Scene, nullptr>("Scene", "TGLStage");
        c.Property<&C::SceneViewer, nullptr>("SceneViewer", "TGLStageViewer");
        c.Property<&C::VclsLibraryStore, nullptr>("VclsLibraryStore", "TVclsLibraryStore");
        c.Property<&C::WindowsBitmapFont, nullptr>("WindowsBitmapFont", "TGLWindowsBitmapFont");
        c.Property<&C::GuiLayout, nullptr>("GuiLayout", "TXGLGuiLayout");
        c.Property<&C::Cadencer, nullptr>("Cadencer", "TGLCadencer");
        c.Property<&C::PhysicsEngine, nullptr>("PhysicsEngine", "TXPhysicsEngine");
        c.Property<&C::TextToSpeechEngine, nullptr>("TextToSpeechEngine", "TxTextToSpeechEngine");
        c.Property<&C::SoundEngine, nullptr>("SoundEngine", "TxSoundEngine");
        c.Property<&C::EffectsEngine, nullptr>("EffectsEngine", "TEffectsEngine");
        c.Property<&C::MidiMakeEngine, nullptr>("MidiMakeEngine", "TMidiMakeEngine");
        c.Property<&C::FilesLibrary, nullptr>("FilesLibrary", "TfilesLibrary");
        c.Property<&C::MaterialLibrary, nullptr>("MaterialLibrary", "TGLMaterialLibrary");
        c.Property<&C::SoundLibrary, nullptr>("SoundLibrary", "TGLSoundLibrary");
        c.Property<&C::FreeFormsLibrary, nullptr>("FreeFormsLibrary", "TFreeFormsLibrary");
        c.Property<&C::ActorsLibrary, nullptr>("ActorsLibrary", "TActorsLibrary");
        c.Property<&C::JoyStickDevice, nullptr>("JoyStickDevice", "TJoyStickDevice");
        c.Property<&C::MouseDevice, nullptr>("MouseDevice", "TMouseDevice");
        c.Property<&C::KeyboardDevice, nullptr>("KeyboardDevice", "TKeyboardDevice");
        c.Property<&C::UserBoolean, &C::UserBoolean>("UserBoolean", "Boolean");
        c.Property<&C::UserInteger, &C::UserInteger>("UserInteger", "integer");
        c.Property<&C::UserReal, &C::UserReal>("UserReal", "Real");
        c.Property<&C::UserString, &C::UserString>("UserString", "String");
        c.Property<&C::UserData, &C::UserData>("UserData", "Pointer");
        // The host's status panel; the world only shows the selection in it.
        c.Property<&C::SelectedObjectText, &C::SelectedObjectText>("SelectedObjectText", "TStatusPanel");
        // Selecting from a script goes through SetSelectedObject, whereas the click coordinates
        // below are plain fields that take the value as it is.
        c.Property<&C::SelectedObject, &C::SetSelectedObject>("SelectedObject", "TGLBaseSceneObject");
        c.Property<&C::MouseLastClickX, &C::MouseLastClickX>("MouseLastClickX", "integer");
        c.Property<&C::MouseLastClickY, &C::MouseLastClickY>("MouseLastClickY", "integer");
    }

    // These are free functions, so they are registered on the unit and need no world. A class
    // obtained here can be passed to Obj_NewByClass, where SceneObjectClassOf still checks it.
    u.Routine<&ObjectFromTypeToClass>("Function ObjectFromTypeToClass(atype:TGlObjectType):TGLStageObjectClass;");
    u.Routine<&ManagerFromTypeToClass>("Function ManagerFromTypeToClass(atype:TGlManagerType):TComponentClass;");
    u.Routine<&ButtonToGLButton>("Function ButtonToGLButton(const bt:TMouseButton):TGLMouseButton;");
}

void SProjectAndWorld_impInitialization()
{
    // The registrar is passed as a function and not called here, which leaves the running of it to
    // the registry. The name is the same literal that the finalisation passes; keep the two equal.
    RunBindingUnit("SProjectAndWorld_imp", RegisterSProjectAndWorld);
}

void SProjectAndWorld_impFinalization()
{
    FinishBindingUnit("SProjectAndWorld_imp");
}

} // namespace vx
