// The two full-screen settings a project stores for the player: whether the presentation window stays on top and
// whether the desktop's task bar is hidden.
#pragma once

#include "rtl/Classes.h"

namespace vx {

class TNDFullScreenStore : public TPersistent {
    VX_CLASS(TNDFullScreenStore, TPersistent)
public:
    TNDFullScreenStore() { SetDefaults(); }
    ~TNDFullScreenStore() override = default;
    static void Publish(TPublisher& p);

    void SetDefaults();
    // The block: block version 1001, HideTaskBar, StayOnTop, as component-stream values. Nil changes nothing.
    void SaveToStream(TStream* aStream);
    // The block version is read and not compared.
    void LoadFromStream(TStream* aStream);

    bool StayOnTop = true;
    bool HideTaskBar = false;
};

} // namespace vx
