/*
 * Fills the IDE's class menus and file insertion menus, and carries out their commands and those
 * on the selected object in the world of one time events engine. Constant tables name the classes;
 * AddMenuItem stores the class pointer in the menu item's tag, and the click handlers read it back
 * to make an object, manager or generator. File commands run a dialog, then pass what was chosen
 * to a loader that checks it and adds it to the world. Library and manager changes are reported to
 * the project explorer by code. The constructor sets the menus and lists before it walks the
 * tables.
 */
#include "ide/shell/UnitIDEEngine.h"

#include "engine/effects/GLFireFX.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/GLSound.h"
#include "engine/effects/GLThorFX.h"
#include "engine/effects/GLSoundFileObjects.h"
#include "engine/objects/GLAnimatedSprite.h"
#include "engine/objects/GLVectorFileObjects.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "engine/window/GLWin32Viewer.h"
#include "forms/ExtDlgs.h"
#include "forms/ImgList.h"
#include "forms/Menus.h"
#include "ide/shell/FCommonProgramVars.h"
#include "ide/shell/IDEResources.h"
#include "ide/shell/ModuleForProgram.h"
#include "ide/shell/ProjectExplorer.h"
#include "kernel/ProgramSettings.h"
#include "kernel/SBaseFilesLibrary.h"
#include "kernel/SFilesLibrary.h"
#include "kernel/SGLVectorFileObjects.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/STVclsLibraryStore.h"
#include "kernel/STimeEventsEngine.h"
#include "kernel/VelmarProject.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Graphics.h"

#include <memory>
#include <vector>

namespace vx {

// Destroying an engine clears this only when it points at that engine, so a second engine can go
// without disturbing the one in use.
TIDEEngine* vIDEEngine = nullptr;

namespace {

// One row of a class menu: a category (empty: the top level), a caption and the class's name; no class name
// makes a separator.
struct TMenuRow {
    const char* Category;
    const char* Caption;
    // Looked up by name among the registered classes when the menu is built, so a misspelt or
    // unregistered name makes the row vanish without a message.
    const char* ClassName;
};

// Each category text is both the caption of a submenu and the key AddMenuItem finds it by, so rows
// meant for one submenu must share the constant. A submenu stands where its first built row comes
// in the table.
constexpr const char* kBasic = "Basic Geometry Objects";
constexpr const char* kAdvanced = "Advanced Geometry Objects";
constexpr const char* kMesh = "Mesh Objects Objects";
constexpr const char* kGraph = "Graph-plotting Objects";
constexpr const char* kParticles = "Particle Systems Objects";
constexpr const char* kEnvironment = "Environment Objects";
constexpr const char* kHud = "HUD Objects";
constexpr const char* kGui = "GUI Objects";
constexpr const char* kDoodad = "Doodad Objects";
constexpr const char* kProxy = "Proxy Objects";
constexpr const char* kSpecial = "Special Objects";

// Row order is menu order. A separator is kept even when rows beside it are dropped for want of a
// registered class, and inside a category it goes into that submenu, as the one after "GLForm"
// does.
const TMenuRow ObjectRows[] = {
    {"", "Camera", "TGLCamera"},
    {"", "LightSource", "TGLLightSource"},
    {"", "-", nullptr},
    {kBasic, "Sprite", "TGLSprite"},
    {kBasic, "Points", "TGLPoints"},
    {kBasic, "Lines", "TGLLines"},
    {kBasic, "Plane", "TGLPlane"},
    {kBasic, "Polygon", "TGLPolygon"},
    {kBasic, "Cube", "TGLCube"},
    {kBasic, "Frustrum", "TGLFrustrum"},
    {kBasic, "Sphere", "TGLSphere"},
    {kBasic, "Disk", "TGLDisk"},
    {kBasic, "Cone", "TGLCone"},
    {kBasic, "Cylinder", "TGLCylinder"},
    {kBasic, "Dodecahedron", "TGLDodecahedron"},
    {kBasic, "Icosahedron", "TGLIcosahedron"},
    {kAdvanced, "ArrowLine", "TGLArrowLine"},
    {kAdvanced, "Annulus", "TGLAnnulus"},
    {kAdvanced, "ExtrusionSolid", "TGLExtrusionSolid"},
    {kAdvanced, "MultiPolygon", "TGLMultiPolygon"},
    {kAdvanced, "Pipe", "TGLPipe"},
    {kAdvanced, "RevolutionSolid", "TGLRevolutionSolid"},
    {kAdvanced, "Torus", "TGLTorus"},
    {kMesh, "ExActor", "TGLXActor"},
    {kMesh, "ExFreeForm", "TGLXFreeForm"},
    {kMesh, "Actor", "TGLActor"},
    {kMesh, "FreeForm", "TGLFreeForm"},
    {kMesh, "Mesh", "TGLMesh"},
    {kMesh, "Portal", "TGLPortal"},
    {kMesh, "TilePlane", "TGLTilePlane"},
    {kGraph, "FlatText", "TGLFlatText"},
    {kGraph, "XHeightField", "TXGLHeightField"},
    {kGraph, "Image HeightField", "TXGLImageHeightField"},
    {kGraph, "HeightField", "TGLHeightField"},
    {kGraph, "XYZGrid", "TGLXYZGrid"},
    {kGraph, "TerrainRenderer", "TGLTerrainRenderer"},
    {kParticles, "Particles", "TGLParticles"},
    {kParticles, "PFX Renderer", "TGLParticleFXRenderer"},
    {kEnvironment, "EarthSkyDome", "TGLEarthSkyDome"},
    {kEnvironment, "SkyDome", "TGLSkyDome"},
    {kEnvironment, "SkyBox", "TGLSkyBox"},
    {kHud, "HUD Sprite", "TGLHUDSprite"},
    {kHud, "HUD Text", "TGLHUDText"},
    {kHud, "HUD Strings", "TGLHUDStrings"},
    {kHud, "Animated HUD Sprite", "TGLAnimatedSprite"},
    {kHud, "GameMenu", "TGLGameMenu"},
    {kHud, "Resolution Independant HUD Text", "TGLResolutionIndependantHUDText"},
    {kHud, "Absolute HUD Text", "TGLAbsoluteHUDText"},
    {kHud, "Console", "TGLConsole"},
    {kGui, "GLForm", "TGLForm"},
    {kGui, "-", nullptr},
    {kGui, "Root Control", "TGLBaseControl"},
    {kGui, "GLPopupMenu", "TGLPopupMenu"},
    {kGui, "GLPanel", "TGLPanel"},
    {kGui, "GLButton", "TGLButton"},
    {kGui, "GLCheckBox", "TGLCheckBox"},
    {kGui, "GLEdit", "TGLEdit"},
    {kGui, "GLLabel", "TGLLabel"},
    {kGui, "GLAdvancedLabel", "TGLAdvancedLabel"},
    {kGui, "GLScrollbar", "TGLScrollbar"},
    {kGui, "GLStringGrid", "TGLStringGrid"},
    {kGui, "GLBitmapControl", "TGLCustomControl"},
    {kDoodad, "3D SpaceText", "TGLSpaceText"},
    {kDoodad, "Teapot", "TGLTeapot"},
    {kDoodad, "WaterPlane", "TGLWaterPlane"},
    {kProxy, "ProxyObject", "TGLProxyObject"},
    {kProxy, "ColorProxy", "TGLColorProxy"},
    {kProxy, "MaterialProxy", "TGLMaterialProxy"},
    {kProxy, "FreeFormProxy", "TGLFreeFormProxy"},
    {kProxy, "ActorProxy", "TGLActorProxy"},
    {kProxy, "MultiProxy", "TGLMultiProxy"},
    {kProxy, "MaterialMultiProxy", "TGLMaterialMultiProxy"},
    {kSpecial, "LensFlare", "TGLLensFlare"},
    {kSpecial, "TextureLensFlare", "TGLTextureLensFlare"},
    {kSpecial, "Mirror", "TGLMirror"},
    {kSpecial, "ShadowPlane", "TGLShadowPlane"},
    {kSpecial, "ShadowVolume", "TGLShadowVolume"},
    {kSpecial, "ZShadows", "TGLZShadows"},
    {kSpecial, "AviPlayerPlane", "TGLAviPlayerPlane"},
    {kSpecial, "Tree", "TGLTree"},
    {kSpecial, "Projected Textures", "TGLProjectedTextures"},
    {kSpecial, "GLSL Projected Textures", "TGLSLProjectedTextures"},
    {kSpecial, "Texture Emitter", "TGLTextureEmitter"},
    {kSpecial, "Blur", "TGLBlur"},
    {kSpecial, "MotionBlur", "TGLMotionBlur"},
    {kSpecial, "Trail", "TGLTrail"},
    {kSpecial, "Atmosphere", "TGLAtmosphere"},
    {kSpecial, "PostEffect", "TGLPostEffect"},
    {kSpecial, "PostShaderHolder", "TGLPostShaderHolder"},
    {"", "-", nullptr},
    {"", "DummyCube", "TGLDummyCube"},
    {"", "Direct OpenGL", "TGLDirectOpenGL"},
    {"", "Render Point", "TGLRenderPoint"},
    {"", "Imposter Sprite", "TGLImposter"},
    {"", "OpenGL Feedback", "TGLFeedback"},
};

constexpr const char* kDatabase = "Database Managers";
constexpr const char* kDataAccess = "Data Access Managers";
constexpr const char* kDataSnap = "Data Snap Managers";
constexpr const char* kAdo = "DB ADO Managers";
constexpr const char* kOracle = "DB Oracle Direct Managers";
constexpr const char* kZeos = "DB ZEOS Managers";
constexpr const char* kShaders = "Material Shaders Managers";
constexpr const char* kHds = "Terrain Height Data Sources Managers";
constexpr const char* kPfx = "PFX Managers";
constexpr const char* kUtils = "Utils Managers";

// A class may stand in two categories: TGLEParticleMasksManager has a row under kPfx and one under
// kUtils, and each gives an entry of its own that makes the same class of manager.
const TMenuRow ManagerRows[] = {
    {kDatabase, "TTable", "TTable"},
    {kDatabase, "TQuery", "TQuery"},
    {kDatabase, "TDataBase", "TDatabase"},
    {kDatabase, "TStoredProc", "TStoredProc"},
    {kDatabase, "TSession", "TSession"},
    {kDatabase, "TBatchMove", "TBatchMove"},
    {kDatabase, "TNestedTable", "TNestedTable"},
    {kDatabase, "TUpdateSQL", "TUpdateSQL"},
    {kDataAccess, "TDataSource", "TDataSource"},
    {kDataAccess, "TClientDataSet", "TClientDataSet"},
    {kDataAccess, "TDataSetProvider", "TDataSetProvider"},
    {kDataSnap, "TLocalConnection", "TLocalConnection"},
    {kDataSnap, "TDCOMConnection", "TDCOMConnection"},
    {kDataSnap, "TSocketConnection", "TSocketConnection"},
    {kDataSnap, "TWebConnection", "TWebConnection"},
    {kDataSnap, "TConnectionBroker", "TConnectionBroker"},
    {kDataSnap, "TSharedConnection", "TSharedConnection"},
    {kDataSnap, "TSimpleObjectBroker", "TSimpleObjectBroker"},
    {kAdo, "TADOConnection", "TADOConnection"},
    {kAdo, "TADODataSet", "TADODataSet"},
    {kAdo, "TADOTable", "TADOTable"},
    {kAdo, "TADOQuery", "TADOQuery"},
    {kAdo, "TADOCommand", "TADOCommand"},
    {kAdo, "TADOStoredProc", "TADOStoredProc"},
    {kAdo, "TRDSConnection", "TRDSConnection"},
    {kOracle, "TOracleSession", "TOracleSession"},
    {kOracle, "TOracleSessionPool", "TOracleSessionPool"},
    {kOracle, "TOracleDataSet", "TOracleDataSet"},
    {kOracle, "TOracleLogon", "TOracleLogon"},
    {kOracle, "TOracleQuery", "TOracleQuery"},
    {kOracle, "TOraclePackage", "TOraclePackage"},
    {kOracle, "TOracleEvent", "TOracleEvent"},
    {kOracle, "TOracleQueue", "TOracleQueue"},
    {kOracle, "TOracleScript", "TOracleScript"},
    {kOracle, "TOracleDirectPathLoader", "TOracleDirectPathLoader"},
    {kOracle, "TOracleProvider", "TOracleProvider"},
    {kZeos, "TZConnection", "TZConnection"},
    {kZeos, "TZReadOnlyQuery", "TZReadOnlyQuery"},
    {kZeos, "TZQuery", "TZQuery"},
    {kZeos, "TZTable", "TZTable"},
    {kZeos, "TZUpdateSQL", "TZUpdateSQL"},
    {kZeos, "TZStoredProc", "TZStoredProc"},
    {kZeos, "TZSQLMetadata", "TZSQLMetadata"},
    {kZeos, "TZSQLProcessor", "TZSQLProcessor"},
    {kZeos, "TZSQLMonitor", "TZSQLMonitor"},
    {kZeos, "TZSequence", "TZSequence"},
    {"", "-", nullptr},
    {kShaders, "Outline Shader", "TGLOutlineShader"},
    {kShaders, "MultiMaterial Shader", "TGLMultiMaterialShader"},
    {kShaders, "Texture Combine Shader", "TGLTexCombineShader"},
    {kShaders, "Hidden Line Shader", "TGLHiddenLineShader"},
    {kShaders, "Cel Shader", "TGLCelShader"},
    {kShaders, "Bump Shader", "TGLBumpShader"},
    {kShaders, "Phong Shader", "TGLPhongShader"},
    {kShaders, "Asm Shader", "TGLAsmShader"},
    {kShaders, "Shader Combiner", "TGLShaderCombiner"},
    {kShaders, "Texture Sharing Shader", "TGLTextureSharingShader"},
    {kShaders, "User Shader", "TGLUserShader"},
    {kShaders, "-", nullptr},
    {kShaders, "SL Shader", "TGLSLShader"},
    {kShaders, "SL Bump Shader", "TGLSLBumpShader"},
    {kShaders, "SL Post Blur Shader", "TGLSLPostBlurShader"},
    {kShaders, "SL Diffuse Specular Shader", "TGLSLDiffuseSpecularShader"},
    {kShaders, "SL Diffuse Specular Shader AM", "TGLSLDiffuseSpecularShaderAM"},
    {kShaders, "SL Diffuse Specular Shader MT", "TGLSLDiffuseSpecularShaderMT"},
    {kShaders, "SL ML Diffuse Specular Shader MT", "TGLSLMLDiffuseSpecularShaderMT"},
    {kShaders, "SL MLD iffuse Specular Shader", "TGLSLMLDiffuseSpecularShader"},
    {kHds, "Bitmap HDS", "TGLBitmapHDS"},
    {kHds, "AsyncHDS", "TGLAsyncHDS"},
    {kHds, "Height Tile File HDS", "TGLXHeightTileFileHDS"},
    {kHds, "Perlin HDS", "TGLPerlinHDS"},
    {kHds, "Bumpmap HDS", "TGLBumpmapHDS"},
    {kHds, "Texture HDS", "TGLTexturedHDS"},
    {kHds, "Shadow HDS", "TGLShadowHDS"},
    {kHds, "Custom HDS", "TGLCustomHDS"},
    {kHds, "-", nullptr},
    {kHds, "Random Fractal HDS", "TGLFractalHDS"},
    {kHds, "Random TiledRndLandscape HDS", "TGLTiledRndLandscape"},
    {kHds, "Random Fractal Archipelago HDS", "TGLFractalArchipelago"},
    {kPfx, "Fire FXManager", "TGLFireFXManager"},
    {kPfx, "Thor FXManager", "TGLThorFXManager"},
    {kPfx, "Polygon PFX Manager", "TGLPolygonPFXManager"},
    {kPfx, "Line PFX Manager", "TGLLinePFXManager"},
    {kPfx, "Point Light PFX Manager", "TGLPointLightPFXManager"},
    {kPfx, "Life Colored PFX Manager", "TGLLifeColoredPFXManager"},
    {kPfx, "Perlin PFX Manager", "TGLPerlinPFXManager"},
    {kPfx, "Custom PFX Manager", "TGLCustomPFXManager"},
    {kPfx, "Base Sprite PFX Manager", "TGLBaseSpritePFXManager"},
    {kPfx, "Custom Sprite PFX Manager", "TGLCustomSpritePFXManager"},
    {kPfx, "Particle Masks PFX Manager", "TGLEParticleMasksManager"},
    {kUtils, "Collision Manager", "TCollisionManager"},
    {kUtils, "Animation Controler Manager", "TGLAnimationControler"},
    {kUtils, "FPS Movement Manager", "TGLFPSMovementManager"},
    {kUtils, "Navigator Manager", "TGLNavigator"},
    {kUtils, "Simple Navigator Manager", "TGLSimpleNavigation"},
    {kUtils, "Smooth Navigator Manager", "TGLSmoothNavigator"},
    {kUtils, "Gizmo Navigator Manager", "TGLGizmo"},
    {kUtils, "User Interface Manager", "TGLUserInterface"},
    {kUtils, "Smooth User Interface Manager", "TGLSmoothUserInterface"},
    {kUtils, "Particle Masks Manager", "TGLEParticleMasksManager"},
    {"", "-", nullptr},
    {"", "Windows Bitmap Font", "TGLWindowsBitmapFont"},
    {"", "Bitmap Font", "TGLBitmapFont"},
    {"", "StoredBitmap Font", "TGLStoredBitmapFont"},
    {"", "Wide BitmapFont", "TGLWideBitmapFont"},
    {"", "Gui Layout", "TXGLGuiLayout"},
    {"", "-", nullptr},
    {"", "Memory Viewer", "TGLMemoryViewer"},
    {"", "Static Imposter Builder", "TGLStaticImposterBuilder"},
    {"", "-", nullptr},
    {"", "Simple Timer", "TTimer"},
    {"", "Async Timer", "TAsyncTimer"},
};

const TMenuRow GeneratorRows[] = {
    {"", "Empty Mesh Object", "TGenerator_EmptyMesh"},
    {"", "-", nullptr},
    {"", "Plane at X", "TGenerator_PlaneXplus"},
    {"", "Plane at X look at minus", "TGenerator_PlaneXminus"},
    {"", "Plane at Y", "TGenerator_PlaneYplus"},
    {"", "Plane at Y look at minus", "TGenerator_PlaneYminus"},
    {"", "Plane at Z", "TGenerator_PlaneZplus"},
    {"", "Plane at Z look at minus", "TGenerator_PlaneZminus"},
    {"", "-", nullptr},
    {"", "Sphere", "TGenerator_Sphere"},
    {"", "Cube", "TGenerator_Cube"},
    {"", "Cylinder", "TGenerator_Cylinder"},
    {"", "DoughNut", "TGenerator_DoughNut"},
};

// The rows of a table whose class exists, in order; a separator stays.
template <size_t N, class F> void EachBuiltRow(const TMenuRow (&rows)[N], F add)
{
    // N comes from the array itself, so a new row needs no count changed elsewhere. The add
    // function gets a null class for a separator and the found class otherwise.
    for (const TMenuRow& row : rows) {
        if (row.ClassName == nullptr) {
            add(nullptr, row);
            continue;
        }
        // GetClass knows just the classes registered by now, so they must be registered before the
        // engine is constructed; a later registration does not add the entry.
        if (TClass cls = GetClass(row.ClassName))
            add(cls, row);
    }
}

TClass ClassOfTag(const TComponent* item)
{
    // A missing sender, a tag of 0 or a tag that is no class descriptor gives nullptr, which the
    // click handlers take as nothing to do.
    const auto tag = item != nullptr ? item->Tag() : 0;
    const auto* cls = reinterpret_cast<const void*>(tag);
    return cls != nullptr && IsClassDescriptor(cls) ? static_cast<TClass>(cls) : nullptr;
}

// The extension of the chosen filter entry applied to the typed name: appended when it has none, else put in
// place of its own.
std::string WithExtension(const std::string& fileName, const std::string& extension)
{
    // With ".Gls", "level" becomes "level.Gls" and "level.Glt" becomes "level.Gls" too. Whatever
    // follows the last dot counts as the extension, so "my.level" becomes "my.Gls".
    return ExtractFileExt(fileName).empty() ? fileName + extension : ChangeFileExt(fileName, extension);
}

// True when the file may be written: it does not exist, or the author agrees to replace it.
bool MayWrite(const std::string& fileName)
{
    if (!FileExists(fileName))
        return true;
    return MessageDlg("File:\"" + fileName + "\" Exists." + "\r" + "Replace File ?", mtConfirmation, {mbYes, mbNo}) ==
           mrYes;
}

// Runs the dialog with multi-selection for this call only.
bool ExecuteMultiSelect(TOpenDialog& dialog)
{
    // The program module's dialogs are shared. LoadMeshFromFile runs two of them as well and reads
    // a single file name, so multi-selection left on would let the user choose files that are then
    // ignored.
    const TOpenOptions before = dialog.Options();
    TOpenOptions options = before;
    options.Include(ofAllowMultiSelect);
    dialog.SetOptions(options);
    const bool chosen = dialog.Execute();
    dialog.SetOptions(before);
    return chosen;
}

// The files the dialog gave: its list, or its file name when the list is empty.
std::vector<std::string> ChosenFiles(TOpenDialog& dialog)
{
    std::vector<std::string> files;
    for (int i = 0; i < dialog.Files()->Count(); ++i)
        files.push_back(dialog.Files()->Get(i));
    if (files.empty() && !dialog.FileName().empty())
        files.push_back(dialog.FileName());
    return files;
}

} // namespace

// ---- Construction ----

TIDEEngine::TIDEEngine(TTimeEventsEngine* timeEventsEngine)
{
    // Without an engine the user gets a message and the menus and filters are left alone, yet
    // construction goes on to make the tools manager.
    if (timeEventsEngine == nullptr) {
        MessageDlg("TIDEEngine.Create->Scene or TimeEventsEngine is Nil", mtError, {mbOK});
    } else {
        timeEventsEngine_ = timeEventsEngine;
        world_ = timeEventsEngine->World();
        objectClassList_ = std::make_unique<TStringList>();
        managerClassList_ = std::make_unique<TStringList>();
        generatorClassList_ = std::make_unique<TStringList>();
        if (TProgramModule* module = ProgramModule()) {
            objectMenu_ = module->MenuForGLObjects;
            objectImages_ = module->ImagesForGLObjects;
            managerMenu_ = module->MenuForManagers;
            managerImages_ = module->ImagesForManagers;
            generatorMenu_ = module->MenuForGenerators;
            generatorImages_ = module->ImagesForGenerators;
        }
        // The three builders pass the menus, image lists and class lists on to AddMenuItem, so
        // they have to follow the assignments above.
        BuildObjectsMenu();
        BuildManagersMenu();
        BuildGeneratorsMenu();
        SetModelFileFilters();
    }
    // Made on both paths, because ObjectMenuClick uses the tools manager without testing it.
    toolsManager_ = std::make_unique<TIDEEngineForTools>(timeEventsEngine);
}

TIDEEngine::~TIDEEngine()
{
    if (vIDEEngine == this)
        vIDEEngine = nullptr;
}

void TIDEEngine::Publish(TPublisher& p)
{
    p.Property("Project", &TIDEEngine::Project);
    p.Property("TimeEventsEngine", &TIDEEngine::timeEventsEngine_);
    p.Property("World", &TIDEEngine::world_);
    p.Property("ToolsManager", &TIDEEngine::ToolsManager, nullptr);
    p.Property("LastMeshObjectList", &TIDEEngine::LastMeshObjectList);
    p.Property("OnListStartUpdate", &TIDEEngine::OnListStartUpdate);
    p.Property("OnListEndUpdate", &TIDEEngine::OnListEndUpdate);
}

// ---- Menus ----

void TIDEEngine::AddMenuItem(TPopupMenu* menu, TCustomImageList* images, TStringList* classes,
                             const TNotifyEvent& click, TClass cls, const std::string& caption,
                             const std::string& category, const char* suffix, bool attachIndex)
{
    // A null menu ends the call before anything is registered or made. Otherwise the entry is
    // complete and clickable before its icon is looked for, so a class without an icon still has a
    // working entry.
    if (menu == nullptr)
        return;
    // Table rows were found through GetClass and are registered already; this serves a class
    // handed straight to one of the Add methods, so that it can be found by name when stored
    // objects are read.
    if (cls != nullptr)
        RegisterClass(cls);
    TMenuItem* parent = menu->Items();
    if (!category.empty()) {
        TMenuItem* found = menu->Items()->Find(category);
        if (found == nullptr) {
            // The menu owns the submenu and the item made below, so both are freed with it.
            found = new TMenuItem(menu);
            found->SetCaption(category);
            TProgramModule* module = ProgramModule();
            if (module != nullptr && module->GenImageList->Count() > 0)
                found->SetImageIndex(0);
            menu->Items()->Add(found);
        }
        parent = found;
    }
    auto* item = new TMenuItem(menu);
    parent->Add(item);
    // A separator leaves here without a tag or a click handler, and its caption from the table is
    // not read.
    if (cls == nullptr) {
        item->SetCaption("-");
        return;
    }
    // The class pointer itself travels in the tag, and ClassOfTag turns it back when the entry is
    // clicked. That is why the tag must not be used for anything else.
    item->SetTag(reinterpret_cast<intptr_t>(cls));
    item->SetCaption(caption);
    item->SetOnClick(click);
    if (images == nullptr || classes == nullptr)
        return;
    try {
        TBitmap icon;
        // The resource is the class name in capitals plus the suffix: TGLCube with "_16" gives
        // "TGLCUBE_16". When there is none the method returns before the class is listed, so the
        // class list gains just classes that have an icon.
        if (!LoadIDEBitmapResource(UpperCase(cls->Name()) + suffix, icon))
            return;
        const int32_t index = images->AddMasked(&icon, clWhite);
        const int position = classes->Add(cls->Name());
        // The object slot holds the image index as a number dressed as a pointer, so a reader must
        // cast it back and must not follow or free it.
        if (attachIndex)
            classes->PutObject(position, reinterpret_cast<TObject*>(static_cast<intptr_t>(index)));
        item->SetImageIndex(index);
    } catch (const Exception&) {
        // The entry stays without an icon and its class out of the list.
    }
}

void TIDEEngine::AddObjectMenuItem(TClass cls, const std::string& caption, const std::string& category)
{
    // Objects use the "_16" icons and keep no image index in their class list, unlike managers and
    // generators, whose lists carry it beside each name.
    AddMenuItem(objectMenu_, objectImages_, objectClassList_.get(), MakeMethod<&TIDEEngine::ObjectMenuClick>(this), cls,
                caption, category, "_16", false);
}

void TIDEEngine::AddManagerMenuItem(TClass cls, const std::string& caption, const std::string& category)
{
    AddMenuItem(managerMenu_, managerImages_, managerClassList_.get(), MakeMethod<&TIDEEngine::ManagerMenuClick>(this),
                cls, caption, category, "_256", true);
}

void TIDEEngine::AddGeneratorMenuItem(TClass cls, const std::string& caption, const std::string& category)
{
    AddMenuItem(generatorMenu_, generatorImages_, generatorClassList_.get(),
                MakeMethod<&TIDEEngine::GeneratorMenuClick>(this), cls, caption, category, "_256", true);
}

void TIDEEngine::BuildObjectsMenu()
{
    EachBuiltRow(ObjectRows,
                 [this](TClass cls, const TMenuRow& row) { AddObjectMenuItem(cls, row.Caption, row.Category); });
}

void TIDEEngine::BuildManagersMenu()
{
    EachBuiltRow(ManagerRows,
                 [this](TClass cls, const TMenuRow& row) { AddManagerMenuItem(cls, row.Caption, row.Category); });
}

void TIDEEngine::BuildGeneratorsMenu()
{
    EachBuiltRow(GeneratorRows,
                 [this](TClass cls, const TMenuRow& row) { AddGeneratorMenuItem(cls, row.Caption, row.Category); });
}

void TIDEEngine::BuildInsertFileMenu(TMenuItem* parentItem, bool forActors)
{
    // Builds one entry for the supported formats together, a line, and one entry per registered
    // format. Actor and free form menus share one click handler, which tells entries apart by tag
    // and, for the first entry, by name.
    TVectorFileFormatsList* formats = GetVectorFileFormats();
    if (parentItem == nullptr || formats == nullptr)
        return;
    const std::string prefix = forActors ? "cMenuActorFileOpen" : "cMenuFreeFormFileOpen";
    const TNotifyEvent click = MakeMethod<&TIDEEngine::InsertFileMenuClick>(this);
    // With an ownerless parent the parent itself owns the entries, so they are freed with their
    // owner either way. Names must be unique under one owner, hence the different prefixes for
    // actors and free forms.
    TComponent* owner = parentItem->Owner() != nullptr ? parentItem->Owner() : parentItem;
    auto* all = new TMenuItem(owner);
    all->SetName(forActors ? "cMenuAllActorFilesOpen" : "cMenuFreeFormFilesOpen");
    all->SetCaption(forActors ? "Insert Actor File (All Supported)" : "Insert FreeForm File (All Supported)");
    // This entry keeps its tag of 0, outside both number ranges, so the handler falls through to
    // its name.
    all->SetOnClick(click);
    parentItem->Add(all);
    auto* line = new TMenuItem(owner);
    line->SetName(prefix + "line");
    line->SetCaption("-");
    line->SetTag(-1);
    parentItem->Add(line);
    for (int k = 0; k < formats->Count(); ++k) {
        const TVectorFileFormat* format = formats->Items(k);
        auto* item = new TMenuItem(owner);
        item->SetName(prefix + std::to_string(k));
        item->SetCaption("Insert " + format->Description + " (*." + format->Extension + ")");
        // Format number 3 gets tag 1003 for actors and 2003 for free forms. The actor range has
        // room for 1000 formats before its tags would run into the free form ones.
        item->SetTag((forActors ? 1000 : 2000) + k);
        item->SetOnClick(click);
        parentItem->Add(item);
    }
}

void TIDEEngine::ObjectMenuClick(TObject* Sender)
{
    TClass cls = ClassOfTag(dynamic_cast<TComponent*>(Sender));
    if (cls == nullptr || world_ == nullptr)
        return;
    // While the tool kind is 6 the click just hands the class to the tools manager, and no object
    // is made here.
    if (toolsManager_->ToolKind() == 6) {
        toolsManager_->SetNewObjectClass(cls);
        return;
    }
    TGLBaseSceneObject* made = world_->Obj_NewByClass(cls);
    if (made == nullptr)
        return;
    PrepareNewObject(made);
    world_->SetSelectedObject(made);
    ShowInProjectExplorer(made, true);
}

void TIDEEngine::ManagerMenuClick(TObject* Sender)
{
    TClass cls = ClassOfTag(dynamic_cast<TComponent*>(Sender));
    // The store is tested because it becomes the owner of the new manager; without it the
    // component would have nowhere to be kept.
    if (cls == nullptr || world_ == nullptr || world_->VclsLibraryStore() == nullptr)
        return;
    TComponent* manager = cls->CreateComponent(world_->VclsLibraryStore());
    if (manager == nullptr)
        return;
    world_->VclsLibraryStore()->VclSetName(manager);
    PrepareNewManager(manager);
    // Code 110 builds the extra managers' node again, which lets the tree take in the new manager;
    // selecting its node has to come after that.
    NotifyProjectExplorer(110);
    ShowInProjectExplorer(manager, true);
}

void TIDEEngine::GeneratorMenuClick(TObject* Sender)
{
    TClass cls = ClassOfTag(dynamic_cast<TComponent*>(Sender));
    if (cls == nullptr)
        return;
    // The generator lives until this method returns, so the editor has to be finished with it by
    // the time ShowIDEForm comes back.
    std::unique_ptr<TObject> generator(cls->Create());
    if (!generator)
        return;
    // The two events bracket the whole editing session: one is raised before the editor opens on
    // the mesh list, the other once ShowIDEForm has returned.
    OnListStartUpdate(nullptr);
    ShowIDEForm("DlgGeneratorEditor", LastMeshObjectList, dynamic_cast<TPersistent*>(generator.get()), "", -1);
    OnListEndUpdate(nullptr);
}

void TIDEEngine::InsertFileMenuClick(TObject* Sender)
{
    auto* item = dynamic_cast<TComponent*>(Sender);
    if (item == nullptr)
        return;
    const intptr_t tag = item->Tag();
    // Entry 1 of the dialog's filter stands for the formats together, so format k is entry k + 2.
    // Tag 1003 is format 3 and gives 1003 - 998 = 5; tag 2003 gives 2003 - 1998 = 5 as well. The
    // false asks for scene objects and not just library items.
    if (tag >= 1000 && tag <= 1999)
        LoadActorFiles(static_cast<int32_t>(tag - 998), false);
    else if (tag >= 2000 && tag <= 2999)
        LoadFreeFormFiles(static_cast<int32_t>(tag - 1998), false);
    else if (item->Name() == "cMenuAllActorFilesOpen")
        LoadActorFiles(1, false);
    else if (item->Name() == "cMenuFreeFormFilesOpen")
        LoadFreeFormFiles(1, false);
}

void TIDEEngine::SetModelFileFilters()
{
    TProgramModule* module = ProgramModule();
    if (module == nullptr)
        return;
    // The filters are plain text made from the formats known at this moment, so a format
    // registered later does not show until this runs again. Their order has to match the format
    // list, because InsertFileMenuClick counts entries by format number.
    module->OpenDialogForTFreeForm->SetFilter(VectorFileFormatsFilter());
    module->OpenDialogForTActor->SetFilter(VectorFileFormatsFilter());
    module->SaveDialogForMeshObject->SetFilter(VectorFileFormatsSaveFilter());
    module->OpenDialogForSounds->SetFilter(SoundFileFilter());
}

// ---- Loading files ----

void TIDEEngine::LoadSceneFile(const std::string& fileName)
{
    // The tests run from left to right: the world before it is asked about the format, and the
    // disk last. A file that fails one is passed over in silence.
    if (world_ == nullptr || fileName.empty() || !world_->IsSceneFileFormat(fileName) || !FileExists(fileName))
        return;
    // The extension picks the reader, in any letter case: ".gls" goes to SceneLoadFromFile and
    // ".glt" to the text reader. Another extension that the world accepts loads nothing.
    if (SameText(ExtractFileExt(fileName), ".Gls"))
        world_->SceneLoadFromFile(fileName);
    else if (SameText(ExtractFileExt(fileName), ".Glt"))
        world_->SceneLoadFromTextFile(fileName);
}

void TIDEEngine::LoadSoundFile(const std::string& fileName)
{
    if (world_ == nullptr || fileName.empty() || !world_->IsSoundFileFormat(fileName) || !FileExists(fileName))
        return;
    if (TGLSoundLibrary* library = world_->SoundLibrary())
        library->Samples()->Add()->LoadFromFile(fileName);
    MsgOnLibrariesChange();
}

void TIDEEngine::LoadModelFile(const std::string& fileName, bool libraryOnly, bool actor)
{
    // Serves both actors and free forms. With libraryOnly the file is just loaded into the world's
    // library; otherwise a scene object is made for it and the library copy is offered as a
    // question.
    if (world_ == nullptr || fileName.empty() || !FileExists(fileName))
        return;
    if (!(actor ? world_->IsActorFileFormat(fileName) : world_->IsFreeFormFileFormat(fileName)))
        return;
    // The two libraries have different types, so both are cast to their common base for the
    // conditional. A null library stays null through the cast and is tested before store is
    // called.
    TBaseFilesLibrary* library = actor ? static_cast<TBaseFilesLibrary*>(world_->ActorsLibrary())
                                       : static_cast<TBaseFilesLibrary*>(world_->FreeFormsLibrary());
    const auto store = [&] {
        TxFile* item = library->Files()->Add();
        item->LoadFromFile(fileName);
    };
    if (libraryOnly) {
        if (library == nullptr)
            return;
        store();
        MsgOnLibrariesChange();
        return;
    }
    TGLBaseSceneObject* made =
        world_->Obj_NewToCenterByClass(actor ? TGLXActor::StaticClass() : TGLXFreeForm::StaticClass());
    auto* mesh = dynamic_cast<TGLBaseMesh*>(made);
    if (mesh == nullptr)
        return;
    // The material libraries are set before the file name, so the materials of the model have a
    // library to go to when it loads.
    if (TGLMaterialLibrary* materials = world_->MaterialLibrary()) {
        mesh->SetMaterialLibrary(materials);
        mesh->SetLightmapLibrary(materials);
    }
    const std::string question =
        actor ? "Velmarus can store Actors files, to current world Actors Library.,\rAfter upload to library, stored "
                "Files are in the Velmarax Project file.\rSo...\rLoad File: " +
                    fileName + "\r" + "to current world Actors Library ?"
              : "Velmarus can store FreeForms files, to current world FreeForms Library.\rAfter upload to library, "
                "stored Files are in the Velmarax Project file.\rSo...\rLoad File: " +
                    fileName + "\r" + "to current world FreeForms Library ?";
    // Either answer leads on to SetFileName. A no just skips the copy and the link to the file
    // library; in a world without that library the question is not asked.
    if (library != nullptr && MessageDlg(question, mtConfirmation, {mbYes, mbNo}) == mrYes) {
        store();
        if (auto* xActor = dynamic_cast<TGLXActor*>(mesh))
            xActor->SetFileLibrary(world_->ActorsLibrary());
        else if (auto* xFreeForm = dynamic_cast<TGLXFreeForm*>(mesh))
            xFreeForm->SetFileLibrary(world_->FreeFormsLibrary());
    }
    // Set last, once the libraries are linked. The object gets the path as it was given, whether
    // or not the file was also stored.
    if (auto* xActor = dynamic_cast<TGLXActor*>(mesh))
        xActor->SetFileName(fileName);
    else if (auto* xFreeForm = dynamic_cast<TGLXFreeForm*>(mesh))
        xFreeForm->SetFileName(fileName);
    MsgOnLibrariesChange();
    world_->SetSelectedObject(made);
}

void TIDEEngine::LoadFreeFormFile(const std::string& fileName, bool libraryOnly)
{
    LoadModelFile(fileName, libraryOnly, false);
}

void TIDEEngine::LoadActorFile(const std::string& fileName, bool libraryOnly)
{
    LoadModelFile(fileName, libraryOnly, true);
}

void TIDEEngine::LoadFileToFilesLibrary(const std::string& fileName)
{
    // No format is tested, unlike the loaders above: the files library is offered a file with any
    // extension.
    if (world_ == nullptr || fileName.empty() || !FileExists(fileName) || world_->FilesLibrary() == nullptr)
        return;
    world_->FilesLibrary()->Files()->Add()->LoadFromFile(fileName);
    MsgOnLibrariesChange();
}

void TIDEEngine::LoadTextureFile(const std::string& fileName)
{
    if (world_ == nullptr || fileName.empty() || !FileExists(fileName) || world_->MaterialLibrary() == nullptr)
        return;
    auto picture = std::make_unique<TPicture>();
    try {
        // The picture is read before a material is added, so a file that cannot be read raises
        // here and leaves no empty material behind.
        picture->LoadFromFile(fileName);
        TGLLibMaterial* material = world_->MaterialLibrary()->Materials()->Add();
        TGLTexture* texture = material->Material()->Texture();
        if (auto* image = dynamic_cast<TGLPictureImage*>(texture->Image()))
            image->SetPicture(picture.get());
        // A disabled texture is not drawn, so it is switched on once it has its image.
        texture->SetDisabled(false);
        // The material takes the bare file name: "Textures\Brick.bmp" gives "Brick".
        material->SetName(ChangeFileExt(ExtractFileName(fileName), ""));
    } catch (const Exception&) {
        // A picture that does not load adds nothing; the libraries' node is refreshed all the same.
    }
    picture.reset();
    MsgOnLibrariesChange();
}

// ---- Dialogs ----

void TIDEEngine::LoadSceneWithDialog(int32_t kind)
{
    TProgramModule* module = ProgramModule();
    TProgramSettings* settings = GetProgramSettings();
    if (module == nullptr)
        return;
    TOpenDialog& dialog = *module->OpenDialogForScene;
    // The kind is turned into a filter entry: 1 gives 2, 2 gives 3 and any other value gives the
    // first. It just preselects; LoadSceneFile goes by the extension of the file chosen.
    dialog.SetFilterIndex(kind == 1 ? 2 : kind == 2 ? 3 : 1);
    if (settings != nullptr)
        dialog.SetInitialDir(settings->ScenesFolder);
    if (dialog.Execute())
        LoadSceneFile(dialog.FileName());
}

void TIDEEngine::SaveSceneWithDialog(int32_t kind)
{
    TProgramModule* module = ProgramModule();
    TProgramSettings* settings = GetProgramSettings();
    if (module == nullptr || world_ == nullptr)
        return;
    TSaveDialog& dialog = *module->SaveDialogForScene;
    dialog.SetFilterIndex(kind == 2 ? 2 : 1);
    if (settings != nullptr)
        dialog.SetInitialDir(settings->ScenesFolder);
    if (!dialog.Execute())
        return;
    // The entry the user ended on decides the format, not kind. The extension is then forced to
    // match it, since LoadSceneFile picks its reader by extension: "level.Gls" saved with the text
    // entry becomes "level.Glt".
    const bool text = dialog.FilterIndex() == 2;
    const std::string fileName = WithExtension(dialog.FileName(), text ? ".Glt" : ".Gls");
    // Asked about the final name, because the extension may have changed since the dialog closed
    // and the new name may be another existing file.
    if (!MayWrite(fileName))
        return;
    if (text)
        world_->SceneSaveToTextFile(fileName);
    else
        world_->SceneSaveToFile(fileName);
}

void TIDEEngine::LoadFilesToFilesLibrary()
{
    // A dialog of its own, so the "Any file" filter does not stay behind in a shared one. It has
    // no owner and is freed by the pointer.
    auto dialog = std::make_unique<TOpenDialog>(nullptr);
    dialog->SetFilter("Any file *.*|*.*");
    if (TProgramSettings* settings = GetProgramSettings())
        dialog->SetInitialDir(settings->ProgramFolder);
    if (dialog->Execute())
        LoadFileToFilesLibrary(dialog->FileName());
}

void TIDEEngine::LoadSoundFilesToLibrary()
{
    TProgramModule* module = ProgramModule();
    if (module == nullptr)
        return;
    TOpenDialog& dialog = *module->OpenDialogForSounds;
    if (TProgramSettings* settings = GetProgramSettings())
        dialog.SetInitialDir(settings->DirForSounds);
    // Each file is checked on its own in LoadSoundFile, so one of a wrong format is skipped and
    // the loop goes on to the next.
    if (ExecuteMultiSelect(dialog))
        for (const std::string& file : ChosenFiles(dialog))
            LoadSoundFile(file);
}

void TIDEEngine::LoadModelFiles(int32_t filterIndex, bool libraryOnly, bool actor)
{
    TProgramModule* module = ProgramModule();
    if (module == nullptr)
        return;
    TOpenDialog& dialog = actor ? *module->OpenDialogForTActor : *module->OpenDialogForTFreeForm;
    // An index of 0 or less falls back to entry 1. The insertion menu passes 1 for the supported
    // formats together and 2 or more for a single one.
    dialog.SetFilterIndex(filterIndex > 0 ? filterIndex : 1);
    if (TProgramSettings* settings = GetProgramSettings())
        dialog.SetInitialDir(settings->DirFor3DFiles);
    if (ExecuteMultiSelect(dialog))
        for (const std::string& file : ChosenFiles(dialog))
            LoadModelFile(file, libraryOnly, actor);
}

void TIDEEngine::LoadFreeFormFiles(int32_t filterIndex, bool libraryOnly)
{
    LoadModelFiles(filterIndex, libraryOnly, false);
}

void TIDEEngine::LoadActorFiles(int32_t filterIndex, bool libraryOnly)
{
    LoadModelFiles(filterIndex, libraryOnly, true);
}

void TIDEEngine::LoadTexturesToLibrary()
{
    TProgramModule* module = ProgramModule();
    if (module == nullptr)
        return;
    // The picture dialog: the general open dialog over the registered picture formats.
    TOpenDialog& dialog = *module->GenOpenDialog1;
    // GenOpenDialog1 also serves LoadObjectsFromFiles, so the filter is set at each call and not
    // once.
    dialog.SetFilter(GraphicFilter(TGraphic::StaticClass()));
    if (TProgramSettings* settings = GetProgramSettings())
        dialog.SetInitialDir(settings->DirForTextures);
    if (ExecuteMultiSelect(dialog))
        for (const std::string& file : ChosenFiles(dialog))
            LoadTextureFile(file);
}

void TIDEEngine::LoadObjectsFromFiles()
{
    TProgramModule* module = ProgramModule();
    if (module == nullptr || world_ == nullptr || world_->Scene() == nullptr)
        return;
    TOpenDialog& dialog = *module->GenOpenDialog1;
    dialog.SetDefaultExt("VOF");
    dialog.SetFilter("Velmarax SceneObject File (*.VOF)|*.VOF");
    if (TProgramSettings* settings = GetProgramSettings())
        dialog.SetInitialDir(settings->ObjectsFolder);
    // Clears the name left over from an earlier use of the shared dialog.
    dialog.SetFileName("");
    if (!ExecuteMultiSelect(dialog))
        return;
    // Each file is loaded under the root of the scene, and the IDE is told once after the loop
    // instead of once per file.
    for (const std::string& file : ChosenFiles(dialog))
        world_->Obj_LoadFromFile(world_->Scene()->Objects(), file);
    vOnUpDateIDE(world_);
}

void TIDEEngine::SelObjSaveToFile()
{
    TProgramModule* module = ProgramModule();
    if (module == nullptr || world_ == nullptr || world_->SelectedObject() == nullptr)
        return;
    TSaveDialog& dialog = *module->GenSaveDialog1;
    dialog.SetDefaultExt("VOF");
    dialog.SetFilter("Velmarax SceneObject File (*.VOF)|*.VOF");
    if (TProgramSettings* settings = GetProgramSettings())
        dialog.SetInitialDir(settings->ObjectsFolder);
    dialog.SetFileName("");
    if (dialog.Execute())
        world_->Obj_SaveToFile(world_->SelectedObject(), dialog.FileName());
}

void TIDEEngine::LoadMeshFromFile(TGLBaseSceneObject* mesh)
{
    TProgramModule* module = ProgramModule();
    auto* baseMesh = dynamic_cast<TGLBaseMesh*>(mesh);
    if (module == nullptr || baseMesh == nullptr)
        return;
    TOpenDialog* dialog = nullptr;
    // A mesh that is neither an actor nor a free form gets no dialog and stays as it is.
    if (dynamic_cast<TGLActor*>(mesh) != nullptr)
        dialog = module->OpenDialogForTActor;
    else if (dynamic_cast<TGLFreeForm*>(mesh) != nullptr)
        dialog = module->OpenDialogForTFreeForm;
    if (dialog == nullptr)
        return;
    if (TProgramSettings* settings = GetProgramSettings())
        dialog->SetInitialDir(settings->DirFor3DFiles);
    if (dialog->Execute())
        baseMesh->LoadFromFile(dialog->FileName());
}

void TIDEEngine::SaveMeshToFile(TGLBaseSceneObject* mesh)
{
    TProgramModule* module = ProgramModule();
    auto* baseMesh = dynamic_cast<TGLBaseMesh*>(mesh);
    if (module == nullptr || baseMesh == nullptr)
        return;
    TSaveDialog& dialog = *module->SaveDialogForMeshObject;
    dialog.SetFilterIndex(1);
    if (TProgramSettings* settings = GetProgramSettings())
        dialog.SetInitialDir(settings->DirFor3DFiles);
    dialog.SetFileName("NoName");
    if (!dialog.Execute())
        return;
    // The entry number counts just the formats that can be saved, as the last two arguments ask,
    // so it must be looked up by the same rule the save filter was built with.
    const std::string extension = GetVectorFileFormats()->FindExtByIndex(dialog.FilterIndex(), false, true);
    // Beyond the savable formats nothing is saved: the dialog offers only those.
    if (extension.empty())
        return;
    // The format's extension comes without its dot: "Rock" with "obj" becomes "Rock.obj".
    const std::string fileName = WithExtension(dialog.FileName(), "." + extension);
    if (!MayWrite(fileName))
        return;
    baseMesh->SaveToFile(fileName);
}

// ---- The selected object ----

void TIDEEngine::SelObjEditPosition()
{
    // The SelObjEdit methods share one pattern: an editor's name, the part to edit, the object it
    // belongs to, the property's name and an index of -1. With no world or nothing selected they
    // do nothing.
    if (TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr)
        ShowIDEForm("GLPositionEditor", obj->Position(), obj, "Position", -1);
}

void TIDEEngine::SelObjEditRotation()
{
    // The editor gets the object itself in place of a part of it, so there is no property name to
    // give.
    if (TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr)
        ShowIDEForm("GLRotateEditor", obj, obj, "", -1);
}

void TIDEEngine::SelObjEditScale()
{
    if (TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr)
        ShowIDEForm("GLScaleEditor", obj->Scale(), obj, "Scale", -1);
}

void TIDEEngine::SelObjEditEffects()
{
    if (TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr)
        ShowIDEForm("EditorForEffects", obj->Effects(), nullptr, "", -1);
}

void TIDEEngine::SelObjEditBehaviours()
{
    if (TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr)
        ShowIDEForm("EditorForBehaviours", obj->Behaviours(), nullptr, "", -1);
}

void TIDEEngine::SelObjEditTexture()
{
    // The material comes with TGLCustomSceneObject, so for a selected camera or light the cast
    // gives null and nothing opens.
    auto* obj = dynamic_cast<TGLCustomSceneObject*>(world_ != nullptr ? world_->SelectedObject() : nullptr);
    // The dotted name is the path from the object to the texture, by way of its material.
    if (obj != nullptr)
        ShowIDEForm("GLTextureEditor", obj->Material()->Texture(), obj, "Material.Texture", -1);
}

void TIDEEngine::SelObjEditMaterial()
{
    auto* obj = dynamic_cast<TGLCustomSceneObject*>(world_ != nullptr ? world_->SelectedObject() : nullptr);
    if (obj != nullptr)
        ShowIDEForm("GLMaterialEditor", obj->Material(), obj, "Material", -1);
}

void TIDEEngine::SelObjStructureChange()
{
    // Tells the object its geometry is out of date, so it is built again when next drawn.
    if (TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr)
        obj->StructureChanged();
}

void TIDEEngine::SelObjExplore()
{
    if (TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr)
        ShowInProjectExplorer(obj, true);
}

void TIDEEngine::SelObjCreateView()
{
    if (auto* camera = dynamic_cast<TGLCamera*>(world_ != nullptr ? world_->SelectedObject() : nullptr))
        OpenCameraView(camera);
}

namespace {

// Null until SetOpenCameraViewProc is called, and OpenCameraView has no effect while it is. The
// hook lets this unit open camera views without knowing the window that shows them.
TOpenCameraViewProc vOpenCameraView = nullptr;

} // namespace

void SetOpenCameraViewProc(TOpenCameraViewProc proc)
{
    vOpenCameraView = proc;
}

void OpenCameraView(TGLCamera* camera)
{
    if (vOpenCameraView != nullptr && camera != nullptr)
        vOpenCameraView(camera);
}

void TIDEEngine::SelObjSetAsTarget()
{
    ObjSetAsTarget(world_ != nullptr ? world_->SelectedObject() : nullptr);
}

void TIDEEngine::ObjSetAsTarget(TGLBaseSceneObject* obj)
{
    // Without a main camera there is nothing to aim, so the request is dropped. SelObjSetAsTarget
    // relies on the null test here when nothing is selected.
    if (obj == nullptr || world_ == nullptr || world_->MainCamera() == nullptr)
        return;
    world_->Obj_SetAsCameraTarget(obj);
}

void TIDEEngine::SelObjHelp()
{
    TGLBaseSceneObject* obj = world_ != nullptr ? world_->SelectedObject() : nullptr;
    if (obj != nullptr && GetProgramSettings() != nullptr)
        GetProgramSettings()->ShowAPIHelp(obj->ClassName());
}

void TIDEEngine::SetSceneBackgroundColor(bool useDefault)
{
    TGLStageViewer* viewer = world_ != nullptr ? world_->SceneViewer() : nullptr;
    if (viewer == nullptr)
        return;
    TGLStageBuffer* buffer = viewer->Buffer();
    if (useDefault) {
        // Without settings the colour stays as it is, and the buffer is still rendered.
        if (GetProgramSettings() != nullptr)
            buffer->SetBackgroundColor(GetProgramSettings()->MainSceneBackgroundColor);
    } else {
        TProgramModule* module = ProgramModule();
        if (module == nullptr)
            return;
        // The dialog starts from the present colour; cancelling it keeps that colour and skips the
        // rendering too.
        module->ColorDialog1->SetColor(buffer->BackgroundColor());
        if (!module->ColorDialog1->Execute())
            return;
        buffer->SetBackgroundColor(module->ColorDialog1->Color());
    }
    // Draws at once, so the new colour shows without waiting for the next frame.
    buffer->Render();
}

void TIDEEngine::MsgOnProjectChange()
{
    // Code 100 rebuilds the explorer's whole tree, where MsgOnLibrariesChange below renews just
    // the libraries' node; the loaders use the narrower one.
    NotifyProjectExplorer(100);
}

void TIDEEngine::MsgOnLibrariesChange()
{
    NotifyProjectExplorer(120);
}

void TIDEEngine::PrepareNewObject(TGLBaseSceneObject* obj)
{
    // An animated sprite takes its material from a library, so it is given the world's. Other
    // objects are left as made.
    if (auto* sprite = dynamic_cast<TGLAnimatedSprite*>(obj); sprite != nullptr && world_ != nullptr)
        sprite->SetMaterialLibrary(world_->MaterialLibrary());
}

void TIDEEngine::PrepareNewManager(TComponent* component)
{
    // The cadencer drives these effects over time; in a world without one the manager is left as
    // made.
    TGLCadencer* cadencer = world_ != nullptr ? world_->Cadencer() : nullptr;
    if (cadencer == nullptr)
        return;
    // The component arrives as a plain TComponent, so its class is tested before the cadencer is
    // set. The last two classes share the base TGLParticleFXManager, which makes the single cast
    // valid for both; a manager outside these families is left as made.
    if (auto* fire = dynamic_cast<TGLFireFXManager*>(component))
        fire->SetCadencer(cadencer);
    else if (auto* thor = dynamic_cast<TGLThorFXManager*>(component))
        thor->SetCadencer(cadencer);
    else if (dynamic_cast<TGLPointLightPFXManager*>(component) != nullptr ||
             dynamic_cast<TGLPolygonPFXManager*>(component) != nullptr)
        static_cast<TGLParticleFXManager*>(component)->SetCadencer(cadencer);
}

} // namespace vx
