// The IDE engine: the one service object between the IDE's windows and the live world. It fills the program
// module's three class menus and serves their clicks (new scene objects, managers, mesh generators), loads files
// into the world and its libraries, runs the editor commands on the selected object, and owns the tools engine.
#pragma once

#include "ide/shell/UnitIDEEngineForTools.h"

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"

#include <memory>
#include <string>

namespace vx {

class TCustomImageList;
class TGLBaseSceneObject;
class TGLCamera;
class TMenuItem;
class TMeshObjectList;
class TPopupMenu;
class TTimeEventsEngine;
class TVelmarProject;
class TWorld;

class TIDEEngine : public TPersistent {
    VX_CLASS(TIDEEngine, TPersistent)
public:
    // A nil engine shows "TIDEEngine.Create->Scene or TimeEventsEngine is Nil" and builds nothing; the tools
    // engine is made either way.
    explicit TIDEEngine(TTimeEventsEngine* timeEventsEngine);
    ~TIDEEngine() override;
    static void Publish(TPublisher& p);

    // ---- Menus ----
    void AddObjectMenuItem(TClass cls, const std::string& caption, const std::string& category);
    void AddManagerMenuItem(TClass cls, const std::string& caption, const std::string& category);
    void AddGeneratorMenuItem(TClass cls, const std::string& caption, const std::string& category);
    void BuildObjectsMenu();
    void BuildManagersMenu();
    void BuildGeneratorsMenu();
    // "Insert ... (All Supported)", a line, then one entry per registered model format.
    void BuildInsertFileMenu(TMenuItem* parentItem, bool forActors);
    void ObjectMenuClick(TObject* Sender);
    void ManagerMenuClick(TObject* Sender);
    void GeneratorMenuClick(TObject* Sender);
    void InsertFileMenuClick(TObject* Sender);
    void SetModelFileFilters();

    // ---- Loading files (a missing file or a format the world does not take does nothing) ----
    void LoadSceneFile(const std::string& fileName);
    void LoadSoundFile(const std::string& fileName);
    void LoadFreeFormFile(const std::string& fileName, bool libraryOnly);
    void LoadActorFile(const std::string& fileName, bool libraryOnly);
    void LoadFileToFilesLibrary(const std::string& fileName);
    void LoadTextureFile(const std::string& fileName);

    // ---- Through the program module's dialogs ----
    void LoadSceneWithDialog(int32_t kind);
    void SaveSceneWithDialog(int32_t kind);
    void LoadFilesToFilesLibrary();
    void LoadSoundFilesToLibrary();
    void LoadFreeFormFiles(int32_t filterIndex, bool libraryOnly);
    void LoadActorFiles(int32_t filterIndex, bool libraryOnly);
    void LoadTexturesToLibrary();
    void LoadObjectsFromFiles();
    void SelObjSaveToFile();
    void LoadMeshFromFile(TGLBaseSceneObject* mesh);
    void SaveMeshToFile(TGLBaseSceneObject* mesh);

    // ---- The selected object ----
    void SelObjEditPosition();
    void SelObjEditRotation();
    void SelObjEditScale();
    void SelObjEditEffects();
    void SelObjEditBehaviours();
    void SelObjEditTexture();
    void SelObjEditMaterial();
    void SelObjStructureChange();
    void SelObjExplore();
    // A new camera view on the selected object when it is a camera.
    void SelObjCreateView();
    void SelObjSetAsTarget();
    void ObjSetAsTarget(TGLBaseSceneObject* obj);
    void SelObjHelp();

    void SetSceneBackgroundColor(bool useDefault);
    void MsgOnProjectChange();
    void MsgOnLibrariesChange();
    void PrepareNewObject(TGLBaseSceneObject* obj);
    void PrepareNewManager(TComponent* component);

    // Class names in the order their icons entered the image lists: a name's index is its image index.
    TStringList* ObjectClassList() const { return objectClassList_.get(); }
    TStringList* ManagerClassList() const { return managerClassList_.get(); }
    TStringList* GeneratorClassList() const { return generatorClassList_.get(); }

    TVelmarProject* Project = nullptr;
    TTimeEventsEngine* TimeEventsEngine() const { return timeEventsEngine_; }
    TWorld* World() const { return world_; }
    TIDEEngineForTools* ToolsManager() const { return toolsManager_.get(); }
    TMeshObjectList* LastMeshObjectList = nullptr;
    TNotifyEvent OnListStartUpdate;
    TNotifyEvent OnListEndUpdate;

private:
    void AddMenuItem(TPopupMenu* menu, TCustomImageList* images, TStringList* classes, const TNotifyEvent& click,
                     TClass cls, const std::string& caption, const std::string& category, const char* suffix,
                     bool attachIndex);
    void LoadModelFile(const std::string& fileName, bool libraryOnly, bool actor);
    void LoadModelFiles(int32_t filterIndex, bool libraryOnly, bool actor);

    std::unique_ptr<TStringList> objectClassList_;
    std::unique_ptr<TStringList> managerClassList_;
    std::unique_ptr<TStringList> generatorClassList_;
    TPopupMenu* objectMenu_ = nullptr;
    TCustomImageList* objectImages_ = nullptr;
    TPopupMenu* managerMenu_ = nullptr;
    TCustomImageList* managerImages_ = nullptr;
    TPopupMenu* generatorMenu_ = nullptr;
    TCustomImageList* generatorImages_ = nullptr;
    TTimeEventsEngine* timeEventsEngine_ = nullptr;
    TWorld* world_ = nullptr;
    std::unique_ptr<TIDEEngineForTools> toolsManager_;
};

// The IDE's engine, made by the main window when it is first shown; nil before and after.
extern TIDEEngine* vIDEEngine;

// The camera view windows live over the shell: their library installs the routine that opens one.
using TOpenCameraViewProc = void (*)(TGLCamera* camera);
void SetOpenCameraViewProc(TOpenCameraViewProc proc);
// A new camera view window on the camera; nothing while no routine is installed or without a camera.
void OpenCameraView(TGLCamera* camera);

} // namespace vx
