/*
 * Builds the filter text of the picture dialogs from the formats registered with TPicture, and
 * registers both dialog classes, taking them back in reverse order.
 */
#include "forms/ExtDlgs.h"

#include "forms/FormsUnitSections.h"

namespace vx {

std::string GraphicFilter(TGraphicClass graphicClass)
{
    std::string all;
    std::string each;
    for (const auto& format : TPicture::FileFormats()) {
        if (graphicClass != nullptr && !format.GraphicClass->InheritsFrom(graphicClass))
            continue;
        const std::string mask = "*." + format.Extension;
        all += (all.empty() ? "" : ";") + mask;
        // Each format adds its own entry with a leading bar, so the list can follow the "All"
        // entry directly.
        each += "|" + format.Description + " (" + mask + ")|" + mask;
    }
    // Without a matching format the filter is empty, not "All ()|".
    if (all.empty())
        return {};
    return "All (" + all + ")|" + all + each;
}

TOpenPictureDialog::TOpenPictureDialog(TComponent* owner) : TOpenDialog(owner)
{
    SetFilter(GraphicFilter(TGraphic::StaticClass()));
}

void ExtDlgsInitialization()
{
    RegisterClass(TOpenPictureDialog::StaticClass());
    RegisterClass(TSavePictureDialog::StaticClass());
}

void ExtDlgsFinalization()
{
    UnRegisterClass(TSavePictureDialog::StaticClass());
    UnRegisterClass(TOpenPictureDialog::StaticClass());
}

} // namespace vx
