// The player's data module: the image list and the actions of the player windows' pop-up menu (world navigation,
// the about box and the two information boxes). The actions work on whatever project is live.
#pragma once

#include "forms/ActnList.h"
#include "forms/Forms.h"
#include "forms/ImgList.h"

namespace vx {

class TPlayerModule : public TDataModule {
    VX_CLASS(TPlayerModule, TDataModule)
public:
    explicit TPlayerModule(TComponent* AOwner);

    TImageList* ImageListForPlayer = nullptr;
    TActionList* ActionListForPlayer = nullptr;
    TAction* ActionGotoNextWorld = nullptr;
    TAction* ActionGotoPreviousWorld = nullptr;
    TAction* ActionGotoFirstWorld = nullptr;
    TAction* ActionGotoLastWorld = nullptr;
    TAction* ActionAboutPlayer = nullptr;
    TAction* ActionProjectInfo = nullptr;
    TAction* ActionCurrentWorldInfo = nullptr;

    void ActionGotoNextWorldExecute(TObject* Sender);
    void ActionGotoPreviousWorldExecute(TObject* Sender);
    void ActionGotoFirstWorldExecute(TObject* Sender);
    void ActionGotoLastWorldExecute(TObject* Sender);
    void ActionAboutPlayerExecute(TObject* Sender);
    void ActionProjectInfoExecute(TObject* Sender);
    void ActionCurrentWorldInfoExecute(TObject* Sender);
};

// Made by the mode's starter.
extern TPlayerModule* PlayerModule;

// The image of the pop-up menus' close item.
inline constexpr int32_t kPlayerCloseImage = 2;

} // namespace vx
