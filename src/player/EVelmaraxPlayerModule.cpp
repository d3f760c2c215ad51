/*
 * Draws the menu images, makes the actions that use them and ties each action to a handler of the
 * module. The navigation handlers look up the live project on each run and pass the command on,
 * while the other three open the about or information box. A handler whose target is nil does
 * nothing, so the module may exist before the project and without the boxes. Image numbers are
 * positions in the list, which makes the drawing order in AddGlyphs part of the contract with the
 * constructor and with kPlayerCloseImage.
 */
#include "player/EVelmaraxPlayerModule.h"

#include "kernel/SProjectAndWorld.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerProjectInfo.h"

#include <memory>

namespace vx {

TPlayerModule* PlayerModule = nullptr;

namespace {

// The project's description component, through which the world commands go; nil without a project.
TProject* LiveProject()
{
    // Read afresh on each call and not kept, so a handler sees the project that is live when its
    // action runs.
    return vVelmarProject != nullptr ? vVelmarProject->Project() : nullptr;
}

// A filled disc in the brush's colour, row by row.
void Disc(TCanvas& canvas, int32_t cx, int32_t cy, int32_t r)
{
    // For r = 6 the middle row has dx = 6 and is 13 pixels wide; the row at dy = 4 has dx = 4 and
    // is 9 wide.
    for (int32_t dy = -r; dy <= r; ++dy) {
        int32_t dx = 0;
        while ((dx + 1) * (dx + 1) + dy * dy <= r * r)
            ++dx;
        canvas.FillRect(TRect{cx - dx, cy + dy, cx + dx + 1, cy + dy + 1});
    }
}

// The menu glyphs: next, previous, close, about, project and world information.
void AddGlyphs(TImageList& list)
{
    // One bitmap serves for all the glyphs. AddMasked is called in the order of the image numbers:
    // next 0, previous 1, close 2, about 3, project 4, world 5. A new glyph belongs at the end, or
    // the numbers in the constructor and kPlayerCloseImage must change with it.
    TBitmap glyph;
    glyph.SetPixelFormat(pf32bit);
    glyph.SetSize(16, 16);
    TCanvas& canvas = *glyph.Canvas();
    // Repaints the whole square before a glyph, which wipes the previous one. Fuchsia is the mask
    // colour given to AddMasked, so what stays fuchsia becomes transparent and no glyph may use it
    // as its own colour.
    const auto begin = [&](TColor colour) {
        canvas.Brush()->SetColor(clFuchsia);
        canvas.FillRect(TRect{0, 0, 16, 16});
        canvas.Brush()->SetColor(colour);
        canvas.Pen()->SetColor(colour);
    };
    const auto arrow = [&](bool right) {
        begin(clGreen);
        for (int32_t row = 0; row < 5; ++row) {
            const int32_t x = right ? 10 - row : 5 + row;
            canvas.FillRect(TRect{x, 3 + row, x + 1, 13 - row});
        }
        canvas.FillRect(right ? TRect{2, 6, 6, 10} : TRect{10, 6, 14, 10});
    };
    arrow(true);
    list.AddMasked(&glyph, clFuchsia);
    arrow(false);
    list.AddMasked(&glyph, clFuchsia);
    begin(clRed);
    // Two strokes, each two pixels wide, cross here: row 3 fills x 3-4 and 11-12, row 12 fills x
    // 12-13 and 2-3.
    for (int32_t i = 3; i < 13; ++i) {
        canvas.FillRect(TRect{i, i, i + 2, i + 1});
        canvas.FillRect(TRect{15 - i - 1, i, 15 - i + 1, i + 1});
    }
    list.AddMasked(&glyph, clFuchsia);
    // The three information glyphs differ only in the disc's colour; the white dot and stem on top
    // form an "i".
    for (const TColor colour : {clNavy, clTeal, clOlive}) {
        begin(colour);
        Disc(canvas, 8, 8, 6);
        canvas.Brush()->SetColor(clWhite);
        canvas.FillRect(TRect{7, 4, 9, 6});
        canvas.FillRect(TRect{7, 7, 9, 12});
        list.AddMasked(&glyph, clFuchsia);
    }
}

} // namespace

// After making the actions, the constructor searches the forms that exist by now for a component
// named "PopupMenu1". The search goes by name, so renaming that menu would leave it unlinked;
// forms without one are skipped because the cast gives nil.
TPlayerModule::TPlayerModule(TComponent* AOwner) : TDataModule(AOwner)
{
    BuildDesignedState([this] {
        SetName("PlayerModule");
        ImageListForPlayer = new TImageList(this);
        ImageListForPlayer->SetName("ImageListForPlayer");
        AddGlyphs(*ImageListForPlayer);
        ActionListForPlayer = new TActionList(this);
        ActionListForPlayer->SetName("ActionListForPlayer");
        ActionListForPlayer->SetImages(ImageListForPlayer);
        // The caption doubles as the hint, and the module owns the action, which is freed with it.
        const auto action = [this](const char* name, const char* caption, TImageIndex image, const TNotifyEvent& run) {
            auto* made = new TAction(this);
            made->SetName(name);
            made->SetActionList(ActionListForPlayer);
            made->SetCaption(caption);
            made->SetHint(caption);
            made->SetImageIndex(image);
            made->SetOnExecute(run);
            return made;
        };
        ActionGotoNextWorld = action("ActionGotoNextWorld", "Go to Next World", 0,
                                     MakeMethod<&TPlayerModule::ActionGotoNextWorldExecute>(this));
        ActionGotoPreviousWorld = action("ActionGotoPreviousWorld", "Go to Previous World", 1,
                                         MakeMethod<&TPlayerModule::ActionGotoPreviousWorldExecute>(this));
        // The first and last world commands have no glyph in the list, hence image -1.
        ActionGotoFirstWorld = action("ActionGotoFirstWorld", "Go to First World", -1,
                                      MakeMethod<&TPlayerModule::ActionGotoFirstWorldExecute>(this));
        ActionGotoLastWorld = action("ActionGotoLastWorld", "Go to Last World", -1,
                                     MakeMethod<&TPlayerModule::ActionGotoLastWorldExecute>(this));
        ActionAboutPlayer = action("ActionAboutPlayer", "About Player...", 3,
                                   MakeMethod<&TPlayerModule::ActionAboutPlayerExecute>(this));
        ActionProjectInfo = action("ActionProjectInfo", "View Project Informations", 4,
                                   MakeMethod<&TPlayerModule::ActionProjectInfoExecute>(this));
        ActionCurrentWorldInfo = action("ActionCurrentWorldInfo", "View Current World Informations", 5,
                                        MakeMethod<&TPlayerModule::ActionCurrentWorldInfoExecute>(this));
    });
    // The windows made before the module refer to its actions: their menus take them now.
    if (Screen() != nullptr)
        for (int i = 0; i < Screen()->CustomFormCount(); ++i)
            if (auto* menu = dynamic_cast<TPopupMenu*>(Screen()->CustomForms(i)->FindComponent("PopupMenu1")))
                LinkPlayerMenu(menu, this);
}

void TPlayerModule::ActionGotoNextWorldExecute(TObject*)
{
    if (TProject* project = LiveProject())
        project->GotoNextWorld();
}

void TPlayerModule::ActionGotoPreviousWorldExecute(TObject*)
{
    if (TProject* project = LiveProject())
        project->GotoPreviousWorld();
}

void TPlayerModule::ActionGotoFirstWorldExecute(TObject*)
{
    if (TProject* project = LiveProject())
        project->GoToFirstWorld();
}

void TPlayerModule::ActionGotoLastWorldExecute(TObject*)
{
    if (TProject* project = LiveProject())
        project->GotoLastWorld();
}

void TPlayerModule::ActionAboutPlayerExecute(TObject*)
{
    // ShowModal returns only when the box is closed.
    if (PlayerAbout != nullptr)
        PlayerAbout->ShowModal();
}

void TPlayerModule::ActionProjectInfoExecute(TObject*)
{
    // A nil project needs no check here, since ShowInfo returns at once for it. The flag picks the
    // box's mode: false for the project, true for the current world.
    if (ProjectInfo != nullptr)
        ProjectInfo->ShowInfo(vVelmarProject, false);
}

void TPlayerModule::ActionCurrentWorldInfoExecute(TObject*)
{
    if (ProjectInfo != nullptr)
        ProjectInfo->ShowInfo(vVelmarProject, true);
}

} // namespace vx
