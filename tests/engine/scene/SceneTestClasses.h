// The node, behaviour, effect and scene classes the scene tests build their trees from.
#pragma once

#include "engine/scene/GLStage.h"
#include "rtl/ClassesFiler.h"

#include <string>
#include <vector>

namespace vx::scenetest {

// A node publishing its placement as drawable objects do.
class TTestNode : public TGLBaseSceneObject {
    VX_CLASS(TTestNode, TGLBaseSceneObject)
public:
    explicit TTestNode(TComponent* AOwner) : TGLBaseSceneObject(AOwner) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Direction", &TTestNode::Direction, &TTestNode::SetDirection);
        p.Property("PitchAngle", &TTestNode::GetPitchAngle, &TTestNode::SetPitchAngle);
        p.Property("Position", &TTestNode::Position, &TTestNode::SetPosition);
        p.Property("RollAngle", &TTestNode::GetRollAngle, &TTestNode::SetRollAngle);
        p.Property("Scale", &TTestNode::Scale, &TTestNode::SetScale);
        p.Property("ShowAxes", &TTestNode::ShowAxes, &TTestNode::SetShowAxes).Default(0);
        p.Property("TurnAngle", &TTestNode::GetTurnAngle, &TTestNode::SetTurnAngle);
        p.Property("Up", &TTestNode::Up, &TTestNode::SetUp);
        p.Property("Visible", &TTestNode::Visible, &TTestNode::SetVisible).Default(1);
    }
};

// A node its parent never writes.
class TUnsavedNode : public TTestNode {
    VX_CLASS(TUnsavedNode, TTestNode)
public:
    explicit TUnsavedNode(TComponent* AOwner) : TTestNode(AOwner) {}
    bool CanSaved() const override { return false; }
};

// A behaviour carrying one Integer, recording its progression steps in a shared log.
class TTestBehaviour : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TTestBehaviour, TGLBehaviour)
public:
    static std::string FriendlyName() { return "Test behaviour"; }
    void WriteToFiler(TWriter& writer) override
    {
        inherited::WriteToFiler(writer);
        writer.WriteInteger(value);
    }
    void ReadFromFiler(TReader& reader) override
    {
        inherited::ReadFromFiler(reader);
        value = reader.ReadInteger();
    }
    void DoProgress(const TProgressTimes&) override
    {
        if (log != nullptr)
            log->push_back("behaviour of " + GetOwnerObject()->Name());
    }
    int32_t value = 0;
    std::vector<std::string>* log = nullptr;
};

// Only one per collection.
class TUniqueBehaviour : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TUniqueBehaviour, TGLBehaviour)
public:
    static std::string FriendlyName() { return "Unique behaviour"; }
    static bool UniqueItem() { return true; }
};

class TTestPostEffect : public TGLObjectPostEffect {
    VX_XCOLLECTION_ITEM(TTestPostEffect, TGLObjectPostEffect)
public:
    static std::string FriendlyName() { return "Test post effect"; }
    void WriteToFiler(TWriter& writer) override
    {
        inherited::WriteToFiler(writer);
        writer.WriteString(text);
    }
    void ReadFromFiler(TReader& reader) override
    {
        inherited::ReadFromFiler(reader);
        text = reader.ReadString();
    }
    std::string text;
};

// A behaviour whose archive cannot be written.
class TFailingBehaviour : public TGLBehaviour {
    VX_XCOLLECTION_ITEM(TFailingBehaviour, TGLBehaviour)
public:
    static std::string FriendlyName() { return "Failing behaviour"; }
    void WriteToFiler(TWriter&) override { throw EWriteError("Stream write error"); }
};

// Counts the notifications that reach the scene while it is not updating.
class TProbeStage : public TGLStage {
    VX_CLASS(TProbeStage, TGLStage)
public:
    explicit TProbeStage(TComponent* AOwner) : TGLStage(AOwner) {}
    void NotifyChange(TObject* Sender) override
    {
        if (!IsUpdating())
            ++notifications;
        inherited::NotifyChange(Sender);
    }
    int notifications = 0;
};

// Registers the classes above for streams; repeated calls change nothing.
inline void RegisterSceneTestClasses()
{
    RegisterClasses({TTestNode::StaticClass(), TUnsavedNode::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TTestBehaviour>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TUniqueBehaviour>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TTestPostEffect>());
    RegisterXCollectionItemClass(XCollectionItemClassOf<TFailingBehaviour>());
}

} // namespace vx::scenetest
