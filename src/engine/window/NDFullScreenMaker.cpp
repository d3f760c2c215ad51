#include "engine/window/NDFullScreenMaker.h"

#include "rtl/ClassesFiler.h"

namespace vx {

namespace {
constexpr int32_t kBlockVersion = 1001;
constexpr int kFilerBuffer = 4096;
} // namespace

void TNDFullScreenStore::Publish(TPublisher& p)
{
    using E = TNDFullScreenStore;
    p.Property("StayOnTop", &E::StayOnTop);
    p.Property("HideTaskBar", &E::HideTaskBar);
}

void TNDFullScreenStore::SetDefaults()
{
    HideTaskBar = false;
    StayOnTop = true;
}

void TNDFullScreenStore::SaveToStream(TStream* aStream)
{
    if (aStream == nullptr)
        return;
    TWriter writer(*aStream, kFilerBuffer);
    writer.WriteInteger(kBlockVersion);
    writer.WriteBoolean(HideTaskBar);
    writer.WriteBoolean(StayOnTop);
    writer.FlushBuffer();
}

void TNDFullScreenStore::LoadFromStream(TStream* aStream)
{
    if (aStream == nullptr)
        return;
    TReader reader(*aStream, kFilerBuffer);
    reader.ReadInteger();
    const bool hideTaskBar = reader.ReadBoolean();
    const bool stayOnTop = reader.ReadBoolean();
    HideTaskBar = hideTaskBar;
    StayOnTop = stayOnTop;
}

} // namespace vx
