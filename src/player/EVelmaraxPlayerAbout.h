// The player's about box.
#pragma once

#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/StdCtrls.h"

namespace vx {

class TPlayerAbout : public TForm {
    VX_CLASS(TPlayerAbout, TForm)
public:
    explicit TPlayerAbout(TComponent* AOwner);

    TImage* Image1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TButton* Button1 = nullptr;

    // The version of the program the player belongs to.
    void FormShow(TObject* Sender);
};

// Made by the starters of every mode but the screen saver's.
extern TPlayerAbout* PlayerAbout;

} // namespace vx
