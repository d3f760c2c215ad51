// The skin of the in-scene window controls: a GUI layout names groups of pieces of one skin picture (the
// texture of its material), a "component" per control look, and within each the "elements", a rectangle of the
// picture and where it goes in a control (a corner, an edge, the centre or a whole border). Controls register
// with the layout they are dressed by and hear of its changes.
#pragma once

#include "engine/base/BaseClasses.h"
#include "engine/base/GLCoordinates.h"
#include "engine/scene/GLStage.h"
#include "rtl/ClassesPersistent.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TGLBaseSceneObject;
class TGLCustomBitmapFont;
class TGLMaterial;
class TGLGuiComponentList;
class TGLGuiLayout;
class TStream;
namespace detail {
// What the file readers produce before the layout takes it.
struct TGuiItems;
struct TGuiLayoutFile;
} // namespace detail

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

// A rectangle of a control in GUI coordinates (x to the right, y downward, in pixels) and how many times a piece
// repeats across it. A fresh rectangle holds one tile each way, so that a border drawn before any layout shows.
struct TGUIRect {
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    float XTiles = 1, YTiles = 1;
};
// One rectangle per place, in the order of TGUIAlignments.
using TGUIDrawResult = std::array<TGUIRect, 10>;

// Edges included.
bool IsInRect(const TGUIRect& R, float X, float Y);
// By extension, ".GUIx" respectively ".layout", in any letter case.
bool IsGuiLayoutFile(const std::string& fileName);
bool IsGuiLayoutItemsFile(const std::string& fileName);

// A corner of a quad as RenderToArea issues it: texture coordinates and vertex.
struct TGUIVertex {
    float S, T, X, Y;
};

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
    TGLGuiComponentList* GetOwnerList() const;

    // Lays the elements out over the area (when Refresh) and draws them as textured quads with the skin material
    // of the owning layout; the caller has a current context and that material applied.
    void RenderToArea(float X1, float Y1, float X2, float Y2, TGUIDrawResult& Res, bool Refresh = true,
                      float Scale = 1);
    // What RenderToArea does, with the texture size given and the quads' corners handed to emit in drawing order.
    void TessellateArea(float X1, float Y1, float X2, float Y2, TGUIDrawResult& Res, bool Refresh, float Scale,
                        float texWidth, float texHeight, const std::function<void(const TGUIVertex&)>& emit);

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
    TGLBaseSceneObject* GuiComponentControl(int index) const { return controls_[static_cast<size_t>(index)]; }

    TGLCustomBitmapFont* BitmapFont() const { return bitmapFont_; }
    void SetBitmapFont(TGLCustomBitmapFont* value);
    TGLMaterial* Material() const { return material_.get(); }
    void SetMaterial(TGLMaterial* value);
    TGLGuiComponentList* GuiComponents() const { return guiComponents_.get(); }
    void SetGuiComponents(TGLGuiComponentList* value);
    const std::string& FileName() const { return fileName_; }
    // A changed name of an existing file loads it in place of the components, once it read whole as a layout
    // file; a damaged file raises and a foreign one changes nothing, the components staying as they were.
    void SetFileName(const std::string& value);

    // The material whose texture is the skin: the library material Material names, if its library has it, else
    // Material itself.
    TGLMaterial* SkinMaterial() const;

    // The layout file: header, items, skin picture. Loading appends the components; nothing for a nil stream.
    void SaveToStream(TStream* stream);
    void LoadFromStream(TStream* stream);
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);
    // The items alone. A stream that does not read whole raises and leaves the components as they were.
    void SaveItemsToStream(TStream* stream);
    void LoadItemsFromStream(TStream* stream);
    void SaveItemsToFile(const std::string& fileName);
    void LoadItemsFromFile(const std::string& fileName);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Grows whenever a registered control leaves, so that a walk over them can tell the list changed under it.
    uint64_t ControlRemovals() const { return controlRemovals_; }

private:
    uint64_t controlRemovals_ = 0;
    void AppendItems(const detail::TGuiItems& items);
    // A whole layout file: the components (cleared first when asked) and the skin picture; a foreign file only
    // notifies.
    void ApplyLayoutFile(const detail::TGuiLayoutFile& file, bool clearFirst);

    std::vector<TGLBaseSceneObject*> controls_;
    TGLCustomBitmapFont* bitmapFont_ = nullptr;
    std::unique_ptr<TGLGuiComponentList> guiComponents_;
    std::unique_ptr<TGLMaterial> material_;
    std::string fileName_;
    // Drawing the controls looks the skin's name up again only once the library's names changed.
    mutable TGLLibMaterialLookUp skinLookUp_;
};

// The base of the in-scene GUI objects: a rectangle of Width by Height at Left, Top (the position's x and y), and
// whether it shows as a whole, that is, it and all its GUI parents are visible.
class TGLBaseGuiObject : public TGLBaseSceneObject {
    VX_CLASS(TGLBaseGuiObject, TGLBaseSceneObject)
public:
    explicit TGLBaseGuiObject(TComponent* AOwner);

    // An object made visible shows when its parent does (a GUI parent showing, any other parent visible); made
    // invisible, it hides with its GUI children. Without a parent the flag is left as it was.
    void SetVisible(bool aValue) override;
    // The child shows or hides with this object.
    void AddChild(TGLBaseSceneObject* AChild) override;
    void Insert(int AIndex, TGLBaseSceneObject* AChild) override;

    virtual void NotifyHide();
    virtual void NotifyShow();

    bool RecursiveVisible() const { return recursiveVisible_; }
    float Left() const { return Position()->X(); }
    void SetLeft(float value);
    float Top() const { return Position()->Y(); }
    void SetTop(float value);
    float Width() const { return width_; }
    void SetWidth(float value);
    float Height() const { return height_; }
    void SetHeight(float value);

protected:
    bool recursiveVisible_;
    float width_ = 0;
    float height_ = 0;

private:
    void ShowOrHideChild(TGLBaseSceneObject* child);
};

} // namespace vx
