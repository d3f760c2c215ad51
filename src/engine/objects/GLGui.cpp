#include "engine/objects/GLGui.h"

#include "engine/objects/GLBitmapFont.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"

#include <algorithm>

namespace vx {

// ---- TGLGuiElement ----

TGLGuiElement::TGLGuiElement(TCollection* collection)
    : TCollectionItem(collection), topLeft_(std::make_unique<TGLCoordinates2>(this, TVector{0, 0, 0, 0}, csPoint2D)),
      bottomRight_(std::make_unique<TGLCoordinates2>(this, TVector{0, 0, 0, 0}, csPoint2D)),
      scale_(std::make_unique<TGLCoordinates2>(this, TVector{1, 1, 0, 0}, csVector))
{}

TGLGuiElement::~TGLGuiElement() = default;

void TGLGuiElement::Publish(TPublisher& p)
{
    using E = TGLGuiElement;
    p.Property("TopLeft", &E::TopLeft, &E::SetTopLeft);
    p.Property("BottomRight", &E::BottomRight, &E::SetBottomRight);
    p.Property("Scale", &E::Scale, &E::SetScale);
    p.Property("Align", &E::Align, &E::SetAlign).NoDefault();
    p.Property("Name", &E::Name, &E::SetName);
}

void TGLGuiElement::Assign(TPersistent* source)
{
    if (auto* element = dynamic_cast<TGLGuiElement*>(source)) {
        topLeft_->Assign(element->topLeft_.get());
        bottomRight_->Assign(element->bottomRight_.get());
        scale_->Assign(element->scale_.get());
        align_ = element->align_;
        name_ = element->name_;
        return;
    }
    TCollectionItem::Assign(source);
}

void TGLGuiElementList::Assign(TPersistent* source)
{
    if (auto* list = dynamic_cast<TGLGuiElementList*>(source)) {
        // A list assigned to itself would grow while it is read.
        const int count = list->Count();
        for (int i = 0; i < count; ++i)
            AddNew()->Assign(list->Items(i));
        return;
    }
    TOwnedCollection::Assign(source);
}

// ---- TGLGuiComponent ----

TGLGuiComponent::TGLGuiComponent(TCollection* collection)
    : TCollectionItem(collection), elements_(std::make_unique<TGLGuiElementList>(this))
{}

TGLGuiComponent::~TGLGuiComponent() = default;

void TGLGuiComponent::Publish(TPublisher& p)
{
    using C = TGLGuiComponent;
    p.Property("Elements", &C::Elements, &C::SetElements);
    p.Property("Name", &C::Name, &C::SetName);
}

void TGLGuiComponent::Assign(TPersistent* source)
{
    if (auto* component = dynamic_cast<TGLGuiComponent*>(source)) {
        elements_->Assign(component->elements_.get());
        name_ = component->name_;
        return;
    }
    TCollectionItem::Assign(source);
}

TGLGuiComponent* TGLGuiComponentList::FindItem(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name() == name)
            return Items(i);
    return nullptr;
}

// ---- TGLGuiLayout ----

TGLGuiLayout::TGLGuiLayout(TComponent* AOwner)
    : TGLUpdateAbleComponent(AOwner), guiComponents_(std::make_unique<TGLGuiComponentList>(this)),
      material_(std::make_unique<TGLMaterial>(this))
{}

TGLGuiLayout::~TGLGuiLayout()
{
    // Removal notifications still to come must find nothing to tell.
    controls_.clear();
    guiComponents_->Clear();
}

void TGLGuiLayout::Publish(TPublisher& p)
{
    using L = TGLGuiLayout;
    p.Property("BitmapFont", &L::BitmapFont, &L::SetBitmapFont);
    p.Property("Material", &L::Material, &L::SetMaterial);
    p.Property("GuiComponents", &L::GuiComponents, &L::SetGuiComponents);
    p.Property("FileName", &L::FileName, &L::SetFileName);
}

void TGLGuiLayout::SetBitmapFont(TGLCustomBitmapFont* value)
{
    if (value == bitmapFont_)
        return;
    if (bitmapFont_)
        bitmapFont_->RemoveFreeNotification(this);
    bitmapFont_ = value;
    if (bitmapFont_)
        bitmapFont_->FreeNotification(this);
}

void TGLGuiLayout::SetMaterial(TGLMaterial* value)
{
    material_->Assign(value);
}

void TGLGuiLayout::SetGuiComponents(TGLGuiComponentList* value)
{
    guiComponents_->Assign(value);
}

void TGLGuiLayout::Clear()
{
    for (int i = guiComponents_->Count(); i-- > 0;)
        guiComponents_->Delete(i);
    NotifyChange(this);
}

void TGLGuiLayout::NotifyChange(TObject* Sender)
{
    TGLUpdateAbleComponent::NotifyChange(Sender);
    // A control may leave the layout while it hears of the change.
    for (size_t i = controls_.size(); i-- > 0;) {
        if (i < controls_.size())
            controls_[i]->NotifyChange(this);
    }
}

void TGLGuiLayout::AddGuiComponent(TGLBaseSceneObject* control)
{
    if (control == nullptr || std::find(controls_.begin(), controls_.end(), control) != controls_.end())
        return;
    control->FreeNotification(this);
    controls_.push_back(control);
}

void TGLGuiLayout::RemoveGuiComponent(TGLBaseSceneObject* control)
{
    if (control == nullptr)
        return;
    std::erase(controls_, control);
    control->RemoveFreeNotification(this);
}

void TGLGuiLayout::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == opRemove) {
        if (AComponent == bitmapFont_)
            bitmapFont_ = nullptr;
        // Compared as components: the class part of a control being destroyed is gone by now.
        std::erase_if(controls_,
                      [AComponent](TGLBaseSceneObject* c) { return static_cast<TComponent*>(c) == AComponent; });
    }
    if (!ComponentState().Contains(csDestroying))
        NotifyChange(this);
    TGLUpdateAbleComponent::Notification(AComponent, Operation);
}

} // namespace vx
