// The project explorer: the whole open project as one tree (its worlds and, for the loaded world, its options,
// engines, libraries, devices, managers and scene down to every scene object), an inspector of the selected node
// below it, and the commands on the selected item. The tree's nodes only point at the live objects and are made
// as the tree needs them. The rest of the IDE keeps the window current through the three entry points at the end,
// which do nothing while the window has not been made or is hidden.
#pragma once

#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/ImgList.h"
#include "forms/LazyStringTree.h"
#include "forms/Menus.h"
#include "ide/shell/FCommonProgramVars.h"
#include "rtl/ClassesPersistent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class TCommonIDEForm;
class TELPropertyInspector;
class TNotLoadWorldWapper;
class TVelmarProject;
class TWorld;
class TWorldOptionsWapper;

// What the explorer window does for the entry points.
class IProjectExplorer {
public:
    virtual ~IProjectExplorer() = default;
    // Shows and selects the component's node.
    virtual void SelectObject(TComponent* component) = 0;
    // Builds the node of that kind again (4040 the extra managers, 3000 the libraries).
    virtual void RefreshNodeOfKind(int32_t kind) = 0;
    // The first node of that kind, selected when asked; nil when there is none.
    virtual TLazyNode* FindNodeOfKind(int32_t kind, bool select) = 0;
};

// The inspector the explorer shows the selected node's object in: the object editors' frame with its properties
// and events pages, made through the hook their start-up installs.
class IExplorerInspector {
public:
    virtual ~IExplorerInspector() = default;
    virtual void SetObject(TPersistent* obj) = 0;
    virtual void RefreshInspectors() = 0;
    virtual TELPropertyInspector* PropertiesInspector() = 0;
};
// Makes the inspector frame (a control that is also an IExplorerInspector) owned by owner; nil until installed.
using TMakeExplorerInspector = TWinControl* (*)(TComponent* owner);
void SetExplorerInspectorMaker(TMakeExplorerInspector maker);

// The node kinds.
enum TExplorerNodeKind : int32_t {
    enkProject = 3,
    enkWorld = 10,
    enkNotLoadedWorld = 11,
    enkOptions = 19,
    enkScene = 20,
    enkCameras = 30,
    enkObjects = 40,
    enkSceneObject = 50,
    enkEngines = 2000,
    enkSceneViewer = 2020,
    enkCadencer = 2030,
    enkSoundEngine = 2040,
    enkMidiMakeEngine = 2050,
    enkTimeEventsEngine = 2060,
    enkPhysicsEngine = 2070,
    enkScriptEngine = 2080,
    enkSpeechEngine = 2090,
    enkEffectsEngine = 2100,
    enkLibraries = 3000,
    enkMaterials = 3020,
    enkSounds = 3030,
    enkActors = 3040,
    enkFreeForms = 3050,
    enkFiles = 3060,
    enkMaterial = 3120,
    enkSound = 3130,
    enkActorFile = 3140,
    enkFreeFormFile = 3150,
    enkFile = 3160,
    enkManagers = 4000,
    enkBitmapFont = 4020,
    enkGuiLayout = 4030,
    enkExtraManagers = 4040,
    enkExtraManager = 4140,
    enkDevices = 5000,
    enkJoyStick = 5020,
    enkMouse = 5030,
    enkKeyboard = 5040,
};

class TProjectExplorer : public TCommonIDEForm, public IProjectExplorer {
    VX_CLASS(TProjectExplorer, TCommonIDEForm)
public:
    explicit TProjectExplorer(TComponent* owner);
    ~TProjectExplorer() override;

    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;
    void SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;
    void LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec) override;

    void RebuildTree();
    // The object's node selected; without one (or without an object) the loaded world's.
    void SelectObject(TObject* obj);
    void SelectObject(TComponent* component) override { SelectObject(static_cast<TObject*>(component)); }
    TLazyNode* FindNodeOfObject(TObject* obj, bool select);
    TLazyNode* FindNodeOfKind(int32_t kind, bool select) override;
    void RefreshNodeOfKind(int32_t kind, bool reselect);
    void RefreshNodeOfKind(int32_t kind) override { RefreshNodeOfKind(kind, false); }
    void UpdateActions();
    bool LeftToRightStyle() const { return leftToRightStyle_; }
    void SetLeftToRightStyle(bool flag);
    bool IsDockingForm() const { return docking_; }
    void SetDocking(bool flag);

    // The object a node stands for; nil for a node whose object was freed (a library item no longer at its place
    // in its library counts as freed: items tell nobody when they go).
    TObject* NodeObject(const TLazyNode* node) const;
    TWorldOptionsWapper* WorldOptions() const { return worldOptions_.get(); }
    TNotLoadWorldWapper* NotLoadedWorld() const { return notLoadedWorld_.get(); }
    IExplorerInspector* Inspector() const { return inspector_; }

    // The tree's events.
    void vTreeView1InitNode(TLazyStringTree* sender, TLazyNode* parent, TLazyNode* node, TLazyInitStates& states);
    void vTreeView1InitChildren(TLazyStringTree* sender, TLazyNode* node, int32_t& childCount);
    std::string vTreeView1GetText(TLazyStringTree* sender, TLazyNode* node);
    int32_t vTreeView1GetImageIndex(TLazyStringTree* sender, TLazyNode* node);
    void vTreeView1Change(TLazyStringTree* sender, TLazyNode* node);
    void vTreeView1Editing(TLazyStringTree* sender, TLazyNode* node, bool& allowed);
    void vTreeView1NewText(TLazyStringTree* sender, TLazyNode* node, const std::string& text);
    void vTreeView1DragAllowed(TLazyStringTree* sender, TLazyNode* node, bool& allowed);
    void vTreeView1DragOver(TLazyStringTree* sender, TObject* source, TLazyNode* target, bool& accept);
    void vTreeView1DragDrop(TLazyStringTree* sender, TObject* source, TLazyNode* target);
    void vTreeView1DblClick(TObject* sender);

    void FormShow(TObject* sender);
    void FormActivate(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);

    // The commands.
    void ActionObjCutExecute(TObject* sender);
    void ActionObjDeleteExecute(TObject* sender);
    void ActionObjCopyExecute(TObject* sender);
    void ActionObjPasteExecute(TObject* sender);
    void ActionObjMoveUpExecute(TObject* sender);
    void ActionObjMoveDownExecute(TObject* sender);
    void ActionObjEditExecute(TObject* sender);
    void ActionObjLoadExecute(TObject* sender);
    void ActionObjSaveExecute(TObject* sender);
    void ActionObjClearExecute(TObject* sender);
    void ActionObjAddMaterialExecute(TObject* sender);
    void ActionObjSetAsCameraExecute(TObject* sender);
    void ActionObjSetAsTargetExecute(TObject* sender);
    void ActionObjOpenViewExecute(TObject* sender);
    void ActionObjHelpExecute(TObject* sender);
    void ActionReDrawExplorerExecute(TObject* sender);
    void ActionGotoSceneExecute(TObject* sender);
    void ActionGotoEnginesExecute(TObject* sender);
    void ActionGotoLibrariesExecute(TObject* sender);
    void ActionGotoManagersExecute(TObject* sender);
    void ActionGotoDevicesExecute(TObject* sender);
    void ActionDockingExecute(TObject* sender);
    void ActionCloseExecute(TObject* sender);
    void ctLeftToRightStyleExecute(TObject* sender);

    TPanel* PanelForTreeview;
    TSplitter* Splitter1;
    TPanel* PanelForInspector;
    TLazyStringTree* vTreeView1;
    TImageList* ImageList1;
    TActionList* ActionList1;
    TPopupMenu* PopupMenuForObjects;
    TMainMenu* MainMenu1;
    TToolBar* ToolBarForSelObject;
    // The lower tool bar's drop-down buttons: the program module's menus of scene-object and manager classes.
    TToolBar* ToolBarForAdding;
    TToolButton* ToolButtonAddObject;
    TToolButton* ToolButtonAddManager;
    TAction* ActionObjCut;
    TAction* ActionObjDelete;
    TAction* ActionObjCopy;
    TAction* ActionObjPaste;
    TAction* ActionObjMoveUp;
    TAction* ActionObjMoveDown;
    TAction* ActionObjEdit;
    TAction* ActionObjLoad;
    TAction* ActionObjSave;
    TAction* ActionObjClear;
    TAction* ActionObjAddMaterial;
    TAction* ActionObjSetAsCamera;
    TAction* ActionObjSetAsTarget;
    TAction* ActionObjOpenView;
    TAction* ActionObjHelp;
    TAction* ActionReDrawExplorer;
    TAction* ActionGotoScene;
    TAction* ActionGotoEngines;
    TAction* ActionGotoLibraries;
    TAction* ActionGotoManagers;
    TAction* ActionGotoDevices;
    TAction* ActionDocking;
    TAction* ActionClose;
    TAction* ctLeftToRightStyle;

    // The tree panel's least width in the left-to-right style and least height in the top style.
    static constexpr int32_t MinTreeWidth = 361;
    static constexpr int32_t MinTreeHeight = 200;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TVelmarProject* Project() const;
    TWorld* LiveWorld() const;
    // The selected node when it has been initialised; nil otherwise.
    TLazyNode* Selected() const;
    // Runs a command on the selected node and its object; nothing without a selected node.
    template <class F> void OnSelected(F&& f);
    // The node holds obj: its free notification reaches this window, and finds the node by its number.
    void Watch(const TLazyNode* node);
    void ForgetObject(TComponent* component, const std::vector<uint64_t>& nodeIds);
    void RebuildKeepingSelection();
    // The tree built again once the program is back in its loop, the selection kept when its object lives.
    void PostRebuild();
    void AppendClassImages();
    void RepaintObjectNode(TObject* obj);
    void MoveSceneObject(bool up);

    std::unique_ptr<TWorldOptionsWapper> worldOptions_;
    std::unique_ptr<TNotLoadWorldWapper> notLoadedWorld_;
    IExplorerInspector* inspector_ = nullptr;
    TWinControl* inspectorControl_ = nullptr;
    bool leftToRightStyle_ = false;
    bool docking_ = false;
    bool classImagesAppended_ = false;
    TMenuItem* structureChangeItem_ = nullptr;
    int32_t ownImageCount_ = 0;
    int32_t mainCameraImage_ = 0;
    // Class icons by class name, filled at the first show, and by class as nodes paint (-1: none).
    std::unordered_map<std::string, int32_t> classImages_;
    std::unordered_map<TClass, int32_t> classImageOfClass_;
    // The components nodes hold, with the numbers of the nodes made for them (some may be gone since).
    std::unordered_map<TComponent*, std::vector<uint64_t>> watched_;
    bool rebuildPosted_ = false;
};

// The explorer window once Execute or ShowInProjectExplorer has run; nil before and after it is freed.
TCommonIDEForm* ProjectExplorerInstance();
// Remembers the explorer window (its Execute calls it).
void SetProjectExplorerInstance(TCommonIDEForm* explorer);

// With showWindow, makes the window through the registry when needed and shows it when hidden; without it,
// nothing when the window is hidden. Then the component's node is selected.
void ShowInProjectExplorer(TComponent* component, bool showWindow);
// 100 rebuilds the whole tree (the window's Execute), 110 the extra managers' node, 120 the libraries' node;
// other codes are ignored.
void NotifyProjectExplorer(int32_t code);
TLazyNode* SelectProjectExplorerNode(int32_t kind, bool select);

} // namespace vx
