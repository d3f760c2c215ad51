// A component with one published property of every kind the inspector edits, for the editor and grid tests.
#pragma once

#include "rtl/Classes.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <string>

namespace vx {

enum TPkMode { pkmOff, pkmOn, pkmAuto, pkmManual };
// The names are matched to the enumerators by position, so both lists must be kept in the same
// order.
VX_ENUM_TYPE(TPkMode, "pkmOff", "pkmOn", "pkmAuto", "pkmManual")
enum TPkOption { pkoAlpha, pkoBeta, pkoGamma };
VX_ENUM_TYPE(TPkOption, "pkoAlpha", "pkoBeta", "pkoGamma")
using TPkOptions = TSet<TPkOption>;
VX_SET_TYPE(TPkOptions, TPkOption)

class TPkChild : public TPersistent {
    VX_CLASS(TPkChild, TPersistent)
public:
    // Both properties are bound straight to the fields, so an edit runs no setter.
    static void Publish(TPublisher& p)
    {
        p.Property("Depth", &TPkChild::Depth);
        p.Property("Label", &TPkChild::Label);
    }
    int32_t Depth = 3;
    std::string Label = "inner";
};

// The fields are public so that tests can also change values without the setters, and so without
// the inspector noticing.
class TPkThing : public TComponent {
    VX_CLASS(TPkThing, TComponent)
public:
    explicit TPkThing(TComponent* owner) : TComponent(owner) {}
    ~TPkThing() override
    {
        // Withdraws the request made in SetLink; otherwise the linked component would later notify
        // a destroyed object.
        if (Link != nullptr)
            Link->RemoveFreeNotification(this);
    }
    static void Publish(TPublisher& p)
    {
        // Reads take the field directly, writes go through SetCount and may throw.
        p.Property("Count", &TPkThing::Count, &TPkThing::SetCount);
        p.Property("Big", &TPkThing::Big);
        p.Property("Letter", &TPkThing::Letter);
        p.Property("Ratio", &TPkThing::Ratio);
        p.Property("Caption", &TPkThing::Caption);
        p.Property("Mode", &TPkThing::Mode);
        p.Property("Flag", &TPkThing::Flag);
        p.Property("Options", &TPkThing::Options);
        // The explicit type name makes this a TColor property and not a plain integer one.
        p.Property("Color", &TPkThing::Color).Type("TColor");
        // A null setter makes the property read-only: the reference cannot be replaced, though the
        // child's own properties can be edited.
        p.Property("Child", &TPkThing::GetChild, nullptr);
        p.Property("Link", &TPkThing::GetLink, &TPkThing::SetLink);
        p.Property("Fixed", &TPkThing::GetFixed, nullptr);
        p.Property("OnChange", &TPkThing::OnChange);
        p.Method<&TPkThing::ThingChanged>("ThingChanged");
    }

    int32_t Count = 0;
    int64_t Big = 0;
    char Letter = 'x';
    double Ratio = 0.5;
    std::string Caption;
    TPkMode Mode = pkmOff;
    bool Flag = false;
    TPkOptions Options;
    TColor Color = clRed;
    TPkChild ChildObject;
    TComponent* Link = nullptr;
    TNotifyEvent OnChange;

    // A negative count is refused with this message.
    void SetCount(int32_t value)
    {
        // The check comes before the assignment, so a refused value leaves Count as it was.
        if (value < 0)
            throw Exception("Count must not be negative");
        Count = value;
    }
    // The child is a member and lives exactly as long as this object. The cast lets a const getter
    // hand it out for editing.
    TPkChild* GetChild() const { return const_cast<TPkChild*>(&ChildObject); }
    TComponent* GetLink() const { return Link; }
    void SetLink(TComponent* value)
    {
        // The old link is released before the new one is registered, so at most one component
        // holds a request from here. Null is allowed on either side.
        if (Link != nullptr)
            Link->RemoveFreeNotification(this);
        Link = value;
        if (Link != nullptr)
            Link->FreeNotification(this);
    }
    std::string GetFixed() const { return "fixed"; }
    void ThingChanged(TObject*) {}

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // The component is being destroyed, so the pointer is cleared at once; removals of other
        // components leave the link alone.
        if (operation == opRemove && component == Link)
            Link = nullptr;
    }
};

} // namespace vx
