/*
 * Creates the dialogs, popup menus and image lists that the rest of the IDE borrows, and gives out
 * the module that holds them. The constructor builds them in one pass, each owned by the module,
 * so there is nothing for the destructor to delete. The image lists come before the menus that
 * point at them. The first module made registers itself in TheProgramModule, ProgramModule()
 * returns it, and its destructor takes it back out. TFolderDialog is a small wrapper round the
 * toolkit's folder selection function.
 */
#include "ide/shell/ModuleForProgram.h"

#include "forms/FileCtrl.h"
#include "ide/shell/IDEResources.h"
#include "rtl/graphics/Graphics.h"

namespace vx {

namespace {

// Not an owner: the pointer is set and cleared by the module itself, so callers must test
// ProgramModule() for null.
TProgramModule* TheProgramModule = nullptr;

} // namespace

// Returns false and leaves Directory as it was when the user cancels, so a caller can read
// Directory again without keeping the old value itself.
bool TFolderDialog::Execute()
{
    // Works on a copy, so that a cancelled dialog cannot leave a half-chosen path in Directory.
    std::string chosen = Directory;
    if (!SelectDirectory(Title, Directory, chosen))
        return false;
    Directory = chosen;
    return true;
}

TProgramModule::TProgramModule(TComponent* AOwner) : TDataModule(AOwner)
{
    BuildDesignedState([this] {
        SetName("ProgramModule");
        const auto open = [this](const char* name) {
            auto* dialog = new TOpenDialog(this);
            dialog->SetName(name);
            return dialog;
        };
        const auto save = [this](const char* name) {
            auto* dialog = new TSaveDialog(this);
            dialog->SetName(name);
            return dialog;
        };
        // Reads the options, adds one flag and writes the set back, so the options the dialog
        // already has are kept. It is applied to GenSaveDialog1 and SaveDialogForScene.
        const auto prompting = [](TSaveDialog* dialog) {
            TOpenOptions options = dialog->Options();
            options.Include(ofOverwritePrompt);
            dialog->SetOptions(options);
        };
        GenOpenDialog1 = open("GenOpenDialog1");
        GenSaveDialog1 = save("GenSaveDialog1");
        prompting(GenSaveDialog1);
        OpenDialogForScene = open("OpenDialogForScene");
        OpenDialogForScene->SetFilter(
            "All Scene Formats|*.Gls;*.Glt|GLStage Format (*.Gls)|*.Gls|GLStage Text Format (*.Glt)|*.Glt");
        OpenDialogForScene->SetTitle("Load Scene to Velmarus");
        SaveDialogForScene = save("SaveDialogForScene");
        SaveDialogForScene->SetFilter("GLStage Format (*.Gls)|*.Gls|GLStage Text Format (*.Glt)|*.Glt");
        SaveDialogForScene->SetTitle("Save Scene");
        prompting(SaveDialogForScene);
        OpenDialogForTActor = open("OpenDialogForTActor");
        OpenDialogForTActor->SetTitle("Open \"Actor\" Scene Object File");
        OpenDialogForTFreeForm = open("OpenDialogForTFreeForm");
        OpenDialogForTFreeForm->SetTitle("Open \"FreeForm\" Scene Object File");
        OpenDialogForSounds = open("OpenDialogForSounds");
        SaveDialogForMeshObject = save("SaveDialogForMeshObject");
        SaveDialogForMeshObject->SetTitle("Save Mesh Scene Object to File");
        SaveDialogForMeshObject->SetFileName("Untitled");
        OpenDialogForVideo = open("OpenDialogForVideo");
        OpenDialogForVideo->SetDefaultExt("avi");
        OpenDialogForVideo->SetFilter("All video files|*.avi|Video Files (*.Avi)|*.avi");
        OpenDialogForVideo->SetTitle("Open Video File");
        OpenDialogForHDSFile = open("OpenDialogForHDSFile");
        OpenDialogForHDSFile->SetDefaultExt("Htf");
        OpenDialogForHDSFile->SetFilter("(*.htf)|*.htf");
        OpenDialogForGUILayout = open("OpenDialogForGUILayout");
        SaveDialogForGUILayout = save("SaveDialogForGUILayout");
        // The casts give both entries the same pointer type, which the braced list needs in order
        // to be iterated; a save dialog is also an open dialog.
        for (TOpenDialog* dialog :
             {static_cast<TOpenDialog*>(OpenDialogForGUILayout), static_cast<TOpenDialog*>(SaveDialogForGUILayout)}) {
            dialog->SetDefaultExt("GUIx");
            dialog->SetFilter("GUILayout File (*.GUIx)|*.GUIx");
        }
        OpenDialogForGUILayout->SetTitle("Open GUILayout File");
        SaveDialogForGUILayout->SetTitle("Save GUILayout File");
        OpenDialogForBitmapFonts = open("OpenDialogForBitmapFonts");
        SaveDialogForBitmapFonts = save("SaveDialogForBitmapFonts");
        for (TOpenDialog* dialog : {static_cast<TOpenDialog*>(OpenDialogForBitmapFonts),
                                    static_cast<TOpenDialog*>(SaveDialogForBitmapFonts)}) {
            dialog->SetDefaultExt("FONTx");
            dialog->SetFilter("Bitmap Font File (*.FONTx)|*.FONTx");
        }
        OpenDialogForBitmapFonts->SetTitle("Open Bitmap Font File");
        SaveDialogForBitmapFonts->SetTitle("Save Bitmap Font File");
        ColorDialog1 = new TColorDialog(this);
        ColorDialog1->SetName("ColorDialog1");
        ColorDialog1->SetOptions({cdFullOpen, cdAnyColor});
        FolderDialog1 = new TFolderDialog(this);
        FolderDialog1->SetName("FolderDialog1");

        const auto images = [this](const char* name) {
            auto* list = new TImageList(this);
            list->SetName(name);
            return list;
        };
        // The three lists for the class menus stay empty here. They must exist before the menus
        // below, which take their pointers.
        ImagesForGLObjects = images("ImagesForGLObjects");
        ImagesForManagers = images("ImagesForManagers");
        ImagesForGenerators = images("ImagesForGenerators");
        GenImageList = images("GenImageList");
        // If the resource cannot be loaded, GenImageList simply stays empty. When it loads, the
        // white pixels become transparent.
        TBitmap category;
        if (LoadIDEBitmapResource("GENIMAGE_CATEGORY", category))
            GenImageList->AddMasked(&category, clWhite);
        const auto menu = [this](const char* name, TImageList* list) {
            auto* popup = new TPopupMenu(this);
            popup->SetName(name);
            popup->SetImages(list);
            return popup;
        };
        MenuForGLObjects = menu("MenuForGLObjects", ImagesForGLObjects);
        MenuForManagers = menu("MenuForManagers", ImagesForManagers);
        MenuForGenerators = menu("MenuForGenerators", ImagesForGenerators);
    });
    // A second module does not replace the first: ProgramModule() keeps returning the one made
    // earliest.
    if (TheProgramModule == nullptr)
        TheProgramModule = this;
}

TProgramModule::~TProgramModule()
{
    // Tested because destroying a second module must not clear the pointer while the registered
    // one is still alive.
    if (TheProgramModule == this)
        TheProgramModule = nullptr;
}

TProgramModule* ProgramModule()
{
    return TheProgramModule;
}

} // namespace vx
