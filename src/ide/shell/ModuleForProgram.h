// The IDE's data module: the dialogs the project, world and engine commands share, the three class menus the IDE
// engine fills with their image lists, and the general image list whose first image is the menus' category
// bitmap.
#pragma once

#include "forms/FormsDialogs.h"
#include "forms/Forms.h"
#include "forms/ImgList.h"
#include "forms/Menus.h"

#include <string>

namespace vx {

// Chooses a folder through the toolkit's folder dialog; Directory is shown first and, after a confirmed Execute,
// holds the folder chosen.
class TFolderDialog : public TComponent {
    VX_CLASS(TFolderDialog, TComponent)
public:
    explicit TFolderDialog(TComponent* owner) : TComponent(owner) {}
    bool Execute();

    std::string Title;
    std::string Directory;
    // The chosen path is shown, an edit box takes a typed one, the dialog is the toolkit's newer style.
    bool ShowPath = true;
    bool EditBox = true;
    bool NewDialogStyle = true;
};

class TProgramModule : public TDataModule {
    VX_CLASS(TProgramModule, TDataModule)
public:
    explicit TProgramModule(TComponent* AOwner);
    ~TProgramModule() override;

    TOpenDialog* GenOpenDialog1 = nullptr;
    TSaveDialog* GenSaveDialog1 = nullptr;
    TOpenDialog* OpenDialogForScene = nullptr;
    TSaveDialog* SaveDialogForScene = nullptr;
    TOpenDialog* OpenDialogForTActor = nullptr;
    TOpenDialog* OpenDialogForTFreeForm = nullptr;
    TOpenDialog* OpenDialogForSounds = nullptr;
    TSaveDialog* SaveDialogForMeshObject = nullptr;
    TOpenDialog* OpenDialogForVideo = nullptr;
    TOpenDialog* OpenDialogForHDSFile = nullptr;
    TOpenDialog* OpenDialogForGUILayout = nullptr;
    TSaveDialog* SaveDialogForGUILayout = nullptr;
    TOpenDialog* OpenDialogForBitmapFonts = nullptr;
    TSaveDialog* SaveDialogForBitmapFonts = nullptr;
    TColorDialog* ColorDialog1 = nullptr;
    TFolderDialog* FolderDialog1 = nullptr;
    TPopupMenu* MenuForGLObjects = nullptr;
    TPopupMenu* MenuForManagers = nullptr;
    TPopupMenu* MenuForGenerators = nullptr;
    TImageList* ImagesForGLObjects = nullptr;
    TImageList* ImagesForManagers = nullptr;
    TImageList* ImagesForGenerators = nullptr;
    TImageList* GenImageList = nullptr;
};

// The IDE's module; nil before the program makes it and after it is gone.
TProgramModule* ProgramModule();

} // namespace vx
