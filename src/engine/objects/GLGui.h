// The skin of the in-scene window controls: a GUI layout names groups of pieces of one skin picture (the
// texture of its material), a "component" per control look, and within each the "elements", a rectangle of the
// picture and where it goes in a control (a corner, an edge, the centre or a whole border). Controls register
// with the layout they are dressed by and hear of its changes.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLCoordinates.h"
#include "rtl/ClassesPersistent.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBaseSceneObject;
class TGLCustomBitmapFont;
class TGLMaterial;

// Where an element goes in a control.
enum TGUIAlignments {
    GLAlTopLeft,
    GLAlTop,
    GLAlTopRight,
    GLAlLeft,
    GLAlCenter,
    GLAlRight,
    GLAlBottomLeft,
    GLAlBottom,
    GLAlBottomRight,
    GLAlBorder
};
VX_ENUM_TYPE(TGUIAlignments, "GLAlTopLeft", "GLAlTop", "GLAlTopRight", "GLAlLeft", "GLAlCenter", "GLAlRight",
             "GLAlBottomLeft", "GLAlBottom", "GLAlBottomRight", "GLAlBorder")

// A piece of the skin picture: its corners in picture pixels, its scale on screen (for a border: the border
// widths in picture pixels, and in Z their screen scale) and its place.
class TGLGuiElement : public TCollectionItem {
    VX_CLASS(TGLGuiElement, TCollectionItem)
public:
    explicit TGLGuiElement(TCollection* collection);
    ~TGLGuiElement() override;
    static void Publish(TPublisher& p);

    void Assign(TPersistent* source) override;
    std::string GetDisplayName() const override { return name_; }

    TGLCoordinates2* TopLeft() const { return topLeft_.get(); }
    void SetTopLeft(TGLCoordinates2* value) { topLeft_->Assign(value); }
    TGLCoordinates2* BottomRight() const { return bottomRight_.get(); }
    void SetBottomRight(TGLCoordinates2* value) { bottomRight_->Assign(value); }
    TGLCoordinates2* Scale() const { return scale_.get(); }
    void SetScale(TGLCoordinates2* value) { scale_->Assign(value); }
    TGUIAlignments Align() const { return align_; }
    void SetAlign(TGUIAlignments value) { align_ = value; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }

private:
    std::unique_ptr<TGLCoordinates2> topLeft_;
    std::unique_ptr<TGLCoordinates2> bottomRight_;
    std::unique_ptr<TGLCoordinates2> scale_;
    TGUIAlignments align_ = GLAlTopLeft;
    std::string name_;
};

class TGLGuiElementList : public TOwnedCollection {
    VX_CLASS(TGLGuiElementList, TOwnedCollection)
public:
    explicit TGLGuiElementList(TPersistent* AOwner) : TOwnedCollection(AOwner, TGLGuiElement::StaticClass()) {}

    TGLGuiElement* AddNew() { return static_cast<TGLGuiElement*>(Add()); }
    TGLGuiElement* Items(int index) const { return static_cast<TGLGuiElement*>(TCollection::Items(index)); }
    // From another element list: a copy of each of its elements is appended.
    void Assign(TPersistent* source) override;
};

// The pieces that dress one kind of control.
class TGLGuiComponent : public TCollectionItem {
    VX_CLASS(TGLGuiComponent, TCollectionItem)
public:
    explicit TGLGuiComponent(TCollection* collection);
    ~TGLGuiComponent() override;
    static void Publish(TPublisher& p);

    // Appends the source's elements and takes its name.
    void Assign(TPersistent* source) override;
    std::string GetDisplayName() const override { return name_; }

    TGLGuiElementList* Elements() const { return elements_.get(); }
    void SetElements(TGLGuiElementList* value) { elements_->Assign(value); }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& value) { name_ = value; }

private:
    std::unique_ptr<TGLGuiElementList> elements_;
    std::string name_;
};

class TGLGuiComponentList : public TOwnedCollection {
    VX_CLASS(TGLGuiComponentList, TOwnedCollection)
public:
    explicit TGLGuiComponentList(TPersistent* AOwner) : TOwnedCollection(AOwner, TGLGuiComponent::StaticClass()) {}

    TGLGuiComponent* Add() { return static_cast<TGLGuiComponent*>(TCollection::Add()); }
    TGLGuiComponent* Items(int index) const { return static_cast<TGLGuiComponent*>(TCollection::Items(index)); }
    // The first component of exactly that name (letter case counts); nil for an empty name or when none is.
    TGLGuiComponent* FindItem(const std::string& name) const;
};

class TGLGuiLayout : public TGLUpdateAbleComponent {
    VX_CLASS(TGLGuiLayout, TGLUpdateAbleComponent)
public:
    explicit TGLGuiLayout(TComponent* AOwner);
    ~TGLGuiLayout() override;
    static void Publish(TPublisher& p);

    // Deletes the components, last first, and tells the controls.
    void Clear();
    // The owner as any update-able component tells it, then every registered control, last first.
    void NotifyChange(TObject* Sender) override;
    void Invalidate() { NotifyChange(this); }

    // A control dressed by this layout: the two hear of each other's removal.
    void AddGuiComponent(TGLBaseSceneObject* control);
    void RemoveGuiComponent(TGLBaseSceneObject* control);
    int GuiComponentCount() const { return static_cast<int>(controls_.size()); }

    TGLCustomBitmapFont* BitmapFont() const { return bitmapFont_; }
    void SetBitmapFont(TGLCustomBitmapFont* value);
    TGLMaterial* Material() const { return material_.get(); }
    void SetMaterial(TGLMaterial* value);
    TGLGuiComponentList* GuiComponents() const { return guiComponents_.get(); }
    void SetGuiComponents(TGLGuiComponentList* value);
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& value) { fileName_ = value; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::vector<TGLBaseSceneObject*> controls_;
    TGLCustomBitmapFont* bitmapFont_ = nullptr;
    std::unique_ptr<TGLGuiComponentList> guiComponents_;
    std::unique_ptr<TGLMaterial> material_;
    std::string fileName_;
};

} // namespace vx
