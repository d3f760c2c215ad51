// A component with a published picture, as the engine's picture images are streamed: the picture fuzz target reads
// pictures' "Data" into it, and its seed writer writes the data out of it.
#pragma once

#include "rtl/Classes.h"
#include "rtl/graphics/Graphics.h"

namespace vx {

class TFuzzPictureHolder : public TComponent {
    VX_CLASS(TFuzzPictureHolder, TComponent)
public:
    explicit TFuzzPictureHolder(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Picture", &TFuzzPictureHolder::GetPicture, &TFuzzPictureHolder::SetPicture);
    }
    TPicture* GetPicture() { return &FPicture; }
    void SetPicture(TPicture* value) { FPicture.Assign(value); }

private:
    TPicture FPicture;
};

} // namespace vx
