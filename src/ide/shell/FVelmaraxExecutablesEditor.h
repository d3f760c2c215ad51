// The "Executable Wizard": the dialog over the executables builder that turns the open project into a program of
// its own (runner, screen saver or presentation), with the project's title, author, version and description and,
// for a presentation, its full-screen options; it also runs, moves, copies and deletes the file it built last.
// TBaseExecutablesEditor holds the dialog and the build steps; TVelmaraxExecutablesEditor ties them to the open
// project.
#pragma once

#include "forms/ActnList.h"
#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/LazyStringTree.h"
#include "forms/PropertyInspector.h"
#include "forms/Spin.h"
#include "forms/StdCtrls.h"
#include "ide/shell/ExecutablesBuilder.h"
#include "ide/shell/FCommonProgramVars.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

class TFolderDialog;
class TNDFullScreenStore;
class TRessourceStore;

class TBaseExecutablesEditor : public TCommonIDEForm {
    VX_CLASS(TBaseExecutablesEditor, TCommonIDEForm)
public:
    explicit TBaseExecutablesEditor(TComponent* owner);
    ~TBaseExecutablesEditor() override;

    // The base Execute, then OpenForTarget with the value's low byte as the kind.
    int32_t Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index) override;

    // The target tree, the node of kind (0..3) selected, the dialog shown modally.
    virtual void OpenForTarget(uint8_t Kind);
    // Appends the project image to the stream.
    virtual void WriteProject(TStream* Stream);
    // The project trailer's run mode for the kind.
    virtual void SetTargetMode(uint8_t Kind);
    // The dialog's build information into the project.
    virtual void StoreBuildInfo();
    // The build information from the project into the dialog; the base clears the full-screen inspector.
    virtual void ShowBuildInfo();

    // The root "For MS Windows" and under it each enabled target; the Executable node (else the root) selected.
    void BuildTargetTree();
    void SelectTarget(uint8_t Kind);
    // The four file commands are enabled exactly when the last built file exists.
    void UpdateFileActions();
    // The kind the tree node stands for; -1 for the root or nil.
    int32_t NodeKind(TLazyNode* node) const;
    TLazyNode* TargetNode(uint8_t kind) const;

    void ActionExitExecute(TObject* Sender);
    void ActionBuildExecute(TObject* Sender);
    void ActionRunExecute(TObject* Sender);
    void ActionFileDeleteExecute(TObject* Sender);
    void ActionFileMoveExecute(TObject* Sender);
    void ActionFileCopyExecute(TObject* Sender);
    void DirButton1Click(TObject* Sender);

    // Where the player program is (the IDE's own folder by default) and its file name.
    std::string PlayerFolder;
    std::string PlayerFileName;
    // The full-screen options the presentation page shows; nil shows none.
    TNDFullScreenStore* FullScreenStore = nullptr;
    // Bit 1 Executable, 2 ScreenSaver, 4 Presentation, 8 KVAR.
    uint8_t EnabledTargets = 0;
    uint8_t CurrentTarget = 0;
    const std::string& LastBuiltFile() const;

    TLazyStringTree* TreeView11 = nullptr;
    TImage* Image1 = nullptr;
    TPageControl* PageControl1 = nullptr;
    TTabSheet* TabSheetGeneral = nullptr;
    TTabSheet* TabSheetDescription = nullptr;
    TTabSheet* TabSheetFullScreen = nullptr;
    TEdit* cdirectory = nullptr;
    TButton* DirButton1 = nullptr;
    TEdit* ExeNameEdit = nullptr;
    TLabel* cOutFileText = nullptr;
    TEdit* Edit1 = nullptr;
    TEdit* Edit2 = nullptr;
    TSpinEdit* SpinEdit1 = nullptr;
    TLabel* CTextForVersion = nullptr;
    TCheckBox* CheckBoxSaveToWindows = nullptr;
    TMemo* Memo1 = nullptr;
    TELPropertyInspector* Inspector = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TFolderDialog* FolderDialog1 = nullptr;
    TRessourceStore* RessourceStore1 = nullptr;
    TActionList* ActionList1 = nullptr;
    TAction* ActionExit = nullptr;
    TAction* ActionBuild = nullptr;
    TAction* ActionRun = nullptr;
    TAction* ActionFileDelete = nullptr;
    TAction* ActionFileMove = nullptr;
    TAction* ActionFileCopy = nullptr;

private:
    class TDialogBuilder;
    void ShowPicture(int32_t item);
    void BuildTarget();

    std::unique_ptr<TDialogBuilder> builder_;
    // The targets in tree order, as their kinds.
    std::vector<uint8_t> treeKinds_;
};

class TVelmaraxExecutablesEditor : public TBaseExecutablesEditor {
    VX_CLASS(TVelmaraxExecutablesEditor, TBaseExecutablesEditor)
public:
    explicit TVelmaraxExecutablesEditor(TComponent* owner) : TBaseExecutablesEditor(owner) {}

    // The project's full-screen options, the three targets of this IDE, then the base.
    void OpenForTarget(uint8_t Kind) override;
    void WriteProject(TStream* Stream) override;
    void SetTargetMode(uint8_t Kind) override;
    // Title and author (100 characters each), version and description (255) into the project and its header.
    void StoreBuildInfo() override;
    // The base, then the header's fields, the program version and the out folder of the settings.
    void ShowBuildInfo() override;
};

} // namespace vx
