#include "player/EVelmaraxPlayerAbout.h"

namespace vx {

TPlayerAbout* PlayerAbout = nullptr;

namespace {

// The picture beside the texts: a lit ball on a white ground.
void DrawEmblem(TPicture& picture)
{
    TBitmap emblem;
    emblem.SetPixelFormat(pf32bit);
    emblem.SetSize(96, 96);
    TCanvas& canvas = *emblem.Canvas();
    canvas.Brush()->SetColor(clWhite);
    canvas.FillRect(TRect{0, 0, 96, 96});
    canvas.Pen()->SetColor(clNavy);
    for (int32_t ring = 0; ring < 6; ++ring) {
        canvas.Brush()->SetColor(static_cast<TColor>(0x804000 + ring * 0x101820));
        canvas.Ellipse(8 + ring * 5, 8 + ring * 4, 88 - ring * 7, 88 - ring * 8);
    }
    picture.Assign(&emblem);
}

} // namespace

TPlayerAbout::TPlayerAbout(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("PlayerAbout");
        SetCaption("About Player");
        SetBorderStyle(bsToolWindow);
        SetColor(clWhite);
        SetPosition(poScreenCenter);
        SetClientWidth(339);
        SetClientHeight(351);
        Image1 = new TImage(this);
        Image1->SetName("Image1");
        Image1->SetParent(this);
        Image1->SetBounds(121, 24, 96, 96);
        DrawEmblem(*Image1->Picture());
        const auto label = [this](const char* name, const char* text, TColor colour, int32_t top) {
            auto* made = new TLabel(this);
            made->SetName(name);
            made->SetParent(this);
            made->SetCaption(text);
            made->SetAutoSize(false);
            made->SetAlignment(taCenter);
            made->SetBounds(8, top, 323, 24);
            made->Font()->SetStyle(TFontStyles{fsBold});
            made->Font()->SetColor(colour);
            return made;
        };
        Label1 = label("Label1", "Velmarax Player", clBlack, 150);
        Label2 = label("Label2", "Version 1.000", clRed, 190);
        Button1 = new TButton(this);
        Button1->SetName("Button1");
        Button1->SetParent(this);
        Button1->SetCaption("Close..");
        Button1->SetModalResult(mrOk);
        Button1->SetBounds(132, 300, 75, 25);
        OnShow = MakeMethod<&TPlayerAbout::FormShow>(this);
    });
}

void TPlayerAbout::FormShow(TObject*)
{
    Label2->SetCaption("Version 3.200");
}

} // namespace vx
