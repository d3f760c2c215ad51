/*
 * Builds a small modal box with a picture, two lines of text and a closing button, laid out in
 * code by the constructor. The picture is drawn while the form is made, so it needs no image file.
 * The version text set there is only a first value: FormShow, hooked to OnShow, replaces it when
 * the box is shown.
 */
#include "player/EVelmaraxPlayerAbout.h"

namespace vx {

TPlayerAbout* PlayerAbout = nullptr;

namespace {

// The picture above the texts: a lit ball on a white ground.
void DrawEmblem(TPicture& picture)
{
    TBitmap emblem;
    emblem.SetPixelFormat(pf32bit);
    emblem.SetSize(96, 96);
    TCanvas& canvas = *emblem.Canvas();
    canvas.Brush()->SetColor(clWhite);
    canvas.FillRect(TRect{0, 0, 96, 96});
    // Rings from the rim inwards, each lighter and nearer the light at the top left.
    for (int32_t ring = 0; ring < 8; ++ring) {
        // Ring 0 has radius 40 about (48, 48) and colour 0x804000; ring 7 has radius 5 about (34,
        // 34) and colour 0xF0CCA8. Each ring lies inside the one before, so painting must go from
        // the outside in.
        canvas.Brush()->SetColor(static_cast<TColor>(0x804000 + ring * 0x101418));
        const int32_t r = 40 - ring * 5;
        const int32_t c = 48 - ring * 2;
        for (int32_t dy = -r; dy <= r; ++dy) {
            // Finds the widest dx still inside the circle: r = 5 and dy = 3 give 4, a run of 9
            // pixels.
            int32_t dx = 0;
            while ((dx + 1) * (dx + 1) + dy * dy <= r * r)
                ++dx;
            canvas.FillRect(TRect{c - dx, c + dy, c + dx + 1, c + dy + 1});
        }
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
        // The modal result ends ShowModal, so the button needs no click handler.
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
