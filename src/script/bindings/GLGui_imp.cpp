/*
 * Opens the skinned GUI layouts to scripts, with their component and element lists and the record
 * and array types they draw with. Calls that take an index, a new child or a stream go through
 * adapters that look at the argument before the engine gets it, while plain setters and queries
 * are bound directly. Items and lists have their own creation functions, which can refuse a
 * creation before an object is made. RenderToArea converts between the script's dynamic array and
 * the engine's fixed block.
 */
#include "script/bindings/GLGui_imp.h"

#include "engine/objects/GLGui.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vx {

namespace {

// An element or component made by a script joins only a list of its own kind (or none).
template <class T> T* CreateItemOf(TKrellCreation creation, TCollection* Collection)
{
    // A non-null answer is already the object to return, so neither the checks below nor a second
    // allocation run.
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    RefuseOtherClass<T>(creation);
    // The item's class must be the list's item class or descend from it, and a nil collection
    // skips the test. Testing before the allocation matters, as the constructor is given the
    // collection and a refused item must not get into it.
    if (Collection != nullptr && !T::StaticClass()->InheritsFrom(Collection->ItemClass()))
        throw EInvalidCast();
    return new T(Collection);
}

// Lists follow the same steps as items but without a class test on the owner: any persistent
// object, or nil, is passed on.
template <class T> T* CreateListOf(TKrellCreation creation, TPersistent* AOwner)
{
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    RefuseOtherClass<T>(creation);
    return new T(AOwner);
}

// What a persistent copies itself into: the destination takes the source when it knows it, else the assignment
// error names both classes.
void AssignToOf(TKrellSelf<TPersistent> self, TPersistent* Dest)
{
    // The roles are reversed: Dest does the copying and self is the source.
    Referenced(Dest).Assign(self.Self);
}

void AddChildOf(TKrellSelf<TGLBaseGuiObject> self, TGLBaseSceneObject* AChild)
{
    // The check comes before AddChild, so a refused child leaves the tree as it was.
    CheckNewParent(*self.Self, Referenced(AChild));
    self->AddChild(AChild);
}

void InsertOf(TKrellSelf<TGLBaseGuiObject> self, int32_t AIndex, TGLBaseSceneObject* AChild)
{
    // Insert changes the parent just as AddChild does, so it needs the same check.
    CheckNewParent(*self.Self, Referenced(AChild));
    self->Insert(AIndex, AChild);
}

template <class L> void CheckIndex(const L& list, int32_t index)
{
    // A list of three takes 0, 1 and 2; an empty list refuses each index.
    if (index < 0 || index >= list.Count())
        detail::RaiseListIndex(index);
}

// Writing an item copies the value into the item at that place, as a collection does.
template <class L, class I> I* GetItemOf(TKrellSelf<L> self, int32_t index)
{
    CheckIndex(*self.Self, index);
    return self->Items(index);
}

template <class L, class I> void SetItemOf(TKrellSelf<L> self, int32_t index, I* Val)
{
    // The index is checked first, so a wrong index is reported even when Val is nil.
    CheckIndex(*self.Self, index);
    // Only the contents are copied: the list keeps its own item, and Val stays a separate object.
    self->Items(index)->Assign(&Referenced(Val));
}

TPersistent* ElementListOwnerOf(TKrellSelf<TGLGuiElementList> self)
{
    return self->GetOwner();
}

TPersistent* ComponentListOwnerOf(TKrellSelf<TGLGuiComponentList> self)
{
    return self->GetOwner();
}

TGLGuiComponent* FindItemOf(TKrellSelf<TGLGuiComponentList> self, const std::string& name)
{
    return self->FindItem(name);
}

void AddGuiComponentOf(TKrellSelf<TGLGuiLayout> self, TGLBaseSceneObject* Component)
{
    self->AddGuiComponent(&Referenced(Component));
}

void RemoveGuiComponentOf(TKrellSelf<TGLGuiLayout> self, TGLBaseSceneObject* Component)
{
    self->RemoveGuiComponent(&Referenced(Component));
}

void NotifyChangeOf(TKrellSelf<TGLGuiLayout> self, TObject* Sender)
{
    // Sender is passed on as it is, nil included, unlike the object arguments of the other layout
    // adapters.
    self->NotifyChange(Sender);
}

// One adapter covers the layout's four stream methods; the method to call is chosen at
// registration.
template <void (TGLGuiLayout::*F)(TStream*)> void StreamOf(TKrellSelf<TGLGuiLayout> self, TStream* Stream)
{
    (self.Self->*F)(&Referenced(Stream));
}

template <void (TGLGuiLayout::*F)(const std::string&)> void FileOf(TKrellSelf<TGLGuiLayout> self, const std::string& FN)
{
    (self.Self->*F)(FN);
}

// The engine's draw result is a block of one rectangle per alignment; scripts hold it as a dynamic array. What
// the script's array holds goes in (up to the block's size), and the whole block comes back.
void RenderToAreaOf(TKrellSelf<TGLGuiComponent> self, float X1, float Y1, float X2, float Y2,
                    std::vector<TGUIRect>& Res, bool Refresh, float Scale)
{
    // Value-initialised, so alignments the script's array does not reach start from a defined
    // state.
    TGUIDrawResult block{};
    // The smaller size bounds the copy: two rectangles fill the first two places, an empty array
    // fills none, and entries past the block's size are left out.
    std::copy_n(Res.begin(), std::min(Res.size(), block.size()), block.begin());
    self->RenderToArea(X1, Y1, X2, Y2, block, Refresh, Scale);
    // Whatever length it came with, the array leaves with exactly as many rectangles as the block
    // has. If RenderToArea throws, this is not reached and the script's array stays unchanged.
    Res.assign(block.begin(), block.end());
}

constexpr const char* cAssignOverride = "procedure Assign(Source : TPersistent); override;";
constexpr const char* cAssignToOverride = "procedure AssignTo(Dest : TPersistent); override;";

} // namespace

void RegisterGLGui(TBindingUnit& u)
{
    u.RttiType<TGUIAlignments>();
    // Dynamic in scripts, although the engine's block has a fixed size, because RenderToAreaOf
    // takes a vector.
    u.DynamicArrayType("TGUIDrawResult", "TGUIRect");
    u.Alias("TGLGuiElementName", "String");
    u.Alias("TGLGuiComponentName", "String");
    {
        using C = TGLBaseGuiObject;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Method<&AddChildOf>("procedure AddChild(AChild : TGLBaseSceneObject); override;");
        c.Method<&InsertOf>("procedure Insert(AIndex : Integer; AChild : TGLBaseSceneObject); override;");
        c.Property<&C::Width, &C::SetWidth>("Width", "Single");
        c.Property<&C::Height, &C::SetHeight>("Height", "Single");
        c.Property<&C::Left, &C::SetLeft>("Left", "Single");
        c.Property<&C::Top, &C::SetTop>("Top", "Single");
        c.Property<&C::RecursiveVisible, nullptr>("RecursiveVisible", "Boolean");
    }
    u.Record<TGUIRect>("TGUIRect")
        .Field("X1", "TGLFloat", &TGUIRect::X1)
        .Field("Y1", "TGLFloat", &TGUIRect::Y1)
        .Field("X2", "TGLFloat", &TGUIRect::X2)
        .Field("Y2", "TGLFloat", &TGUIRect::Y2)
        .Field("XTiles", "TGLFloat", &TGUIRect::XTiles)
        .Field("YTiles", "TGLFloat", &TGUIRect::YTiles);
    {
        using C = TGLGuiElement;
        auto& c = u.Class<C>();
        // Bound as a method instead of through Constructor, so that the class and collection
        // checks of CreateItemOf run.
        c.Method<&CreateItemOf<C>>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&AssignToOf>(cAssignToOverride);
    }
    {
        using C = TGLGuiElementList;
        auto& c = u.Class<C>();
        c.Method<&CreateListOf<C>>("constructor Create(AOwner : TPersistent);");
        c.Method<&C::AddNew>("function AddNew : TGLGuiElement;");
        c.Method<&ElementListOwnerOf>("function GetOwner : TPersistent; override;");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&AssignToOf>(cAssignToOverride);
        // Default lets a script write list[0]; assigning to it goes to SetItemOf, which copies.
        c.IndexedProperty<&GetItemOf<C, TGLGuiElement>, &SetItemOf<C, TGLGuiElement>>(
            "Property Items[index : Integer]:TGLGuiElement; Default;");
    }
    {
        using C = TGLGuiComponent;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf<C>>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::GetOwnerList>("function GetOwnerList : TGLGuiComponentList;");
        c.Method<&C::Assign>(cAssignOverride);
        c.Method<&AssignToOf>(cAssignToOverride);
        // The defaults for Refresh and Scale exist only in this text; the adapter takes all seven
        // arguments.
        c.Method<&RenderToAreaOf>("Procedure RenderToArea(X1,Y1,X2,Y2 : TGLFloat; Var Res : TGUIDrawResult; "
                                  "Refresh : Boolean = True; Scale : TGLFloat = 1);");
        // Owner and GetOwnerList use the same engine method and so give the same answer.
        c.Property<&C::GetOwnerList, nullptr>("Owner", "TGLGuiComponentList");
    }
    {
        using C = TGLGuiComponentList;
        auto& c = u.Class<C>();
        c.Method<&CreateListOf<C>>("constructor Create(AOwner : TPersistent);");
        c.Method<&FindItemOf>("function FindItem(name : TGLGuiComponentName) : TGLGuiComponent;");
        c.Method<&ComponentListOwnerOf>("function GetOwner : TPersistent; override;");
        c.IndexedProperty<&GetItemOf<C, TGLGuiComponent>, &SetItemOf<C, TGLGuiComponent>>(
            "Property Items[index : Integer]:TGLGuiComponent; Default;");
    }
    {
        using C = TGLGuiLayout;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&AddGuiComponentOf>("procedure AddGuiComponent(Component : TGLBaseSceneObject);");
        c.Method<&C::Clear>("procedure Clear;");
        c.Method<&C::Invalidate>("procedure Invalidate;");
        c.Method<&FileOf<&C::LoadFromFile>>("procedure LoadFromFile(FN : String);");
        c.Method<&StreamOf<&C::LoadFromStream>>("procedure LoadFromStream(Stream : TStream);");
        c.Method<&FileOf<&C::LoadItemsFromFile>>("procedure LoadItemsFromFile(FN : String);");
        c.Method<&StreamOf<&C::LoadItemsFromStream>>("procedure LoadItemsFromStream(Stream : TStream);");
        c.Method<&NotifyChangeOf>("procedure NotifyChange(Sender : TObject); override;");
        c.Method<&RemoveGuiComponentOf>("procedure RemoveGuiComponent(Component : TGLBaseSceneObject);");
        c.Method<&FileOf<&C::SaveItemsToFile>>("procedure SaveItemsToFile(FN : String);");
        c.Method<&StreamOf<&C::SaveItemsToStream>>("procedure SaveItemsToStream(Stream : TStream);");
        c.Method<&FileOf<&C::SaveToFile>>("procedure SaveToFile(FN : String);");
        c.Method<&StreamOf<&C::SaveToStream>>("procedure SaveToStream(Stream : TStream);");
    }
    u.Routine<&IsInRect>("function IsInRect(const R : TGUIRect; X, Y : Single) : Boolean;");
    u.Routine<&IsGuiLayoutFile>("function IsGuiLayoutFile(const FileName : String) : Boolean;");
    u.Routine<&IsGuiLayoutItemsFile>("function IsGuiLayoutItemsFile(const FileName : String) : Boolean;");
}

void GLGui_impInitialization()
{
    RunBindingUnit("GLGui_imp", RegisterGLGui);
}

void GLGui_impFinalization()
{
    FinishBindingUnit("GLGui_imp");
}

} // namespace vx
