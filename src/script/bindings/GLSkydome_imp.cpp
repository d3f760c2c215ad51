/*
 * Offers the sky domes to scripts: the bands and stars, their collections, and the plain and the
 * earth dome. Wrappers stand where a script's value needs a check first: new items are matched to
 * their collection, assigned items are resolved, and star counts are limited. BuildList is
 * declared for scripts but is answered with an exception in each class that has it, because it
 * needs a render context that no script holds. The remaining methods go straight to the engine.
 */
#include "script/bindings/GLSkydome_imp.h"

#include "engine/terrain/GLSkydome.h"
#include "script/bindings/BindingRegistry.h"

#include <string>

namespace vx {

namespace {

// Only a render the engine runs may hand the engine a render context, and none lends its record to a script.
void BuildListOf(TKrellSelf<TObject>, TRenderContextInfo&)
{
    // Self is a plain TObject so that this one refusal serves the band, the bands and both domes.
    // The parameters have no names because nothing reads them.
    throw EInvalidOperation("Invalid render context");
}

// Stars need a refusal of their own, since their BuildList has the additional twinkle parameter.
void StarsBuildListOf(TKrellSelf<TSkyDomeStars>, TRenderContextInfo&, bool)
{
    throw EInvalidOperation("Invalid render context");
}

// An item made by a script goes only into a collection of its kind of items.
template <class T> T* CreateItemOf(TKrellCreation creation, TCollection* collection)
{
    // An object returned here is used as it is, so the collection is checked only when a new item
    // is about to be made.
    if (T* self = InheritedCreateSelf<T>(creation))
        return self;
    // Accepted are collections whose item class is T or an ancestor of T, and a null collection,
    // which gives an item without an owner. The test comes before the allocation, so a refusal
    // creates nothing.
    if (collection != nullptr && !T::StaticClass()->InheritsFrom(collection->ItemClass()))
        throw EInvalidCast();
    return new T(collection);
}

// Shared by the Items setters of both collections. The value is resolved to an object first, so
// SetItems runs only when that succeeds.
template <class L, class T> void SetItemOf(TKrellSelf<L> self, int32_t index, T* value)
{
    self->SetItems(index, &Referenced(value));
}

// A star count sizes the collection the engine grows, so it is checked against the most stars a dome holds.
constexpr int32_t cMaxRandomStars = 1 << 20;

void CheckStarCount(int32_t nb)
{
    // Both ends are allowed: 0 and 1,048,576 pass, while -1 and 1,048,577 raise ERangeError.
    if (nb < 0 || nb > cMaxRandomStars)
        throw ERangeError();
}

void AddRandomStarsOf(TKrellSelf<TSkyDomeStars> self, int32_t nb, TColor color, bool limitToTopDome)
{
    // Checked before the engine is called, so a refused count leaves the stars unchanged.
    CheckStarCount(nb);
    self->AddRandomStars(nb, color, limitToTopDome);
}

// Its name differs from AddRandomStarsOf so that each can be given as a template argument without
// a cast; scripts see both as overloads of AddRandomStars.
void AddRandomStarsRangeOf(TKrellSelf<TSkyDomeStars> self, int32_t nb, const TVector3b& ColorMin,
                           const TVector3b& ColorMax, float Magnitude_min, float Magnitude_max, bool limitToTopDome)
{
    CheckStarCount(nb);
    self->AddRandomStars(nb, ColorMin, ColorMax, Magnitude_min, Magnitude_max, limitToTopDome);
}

} // namespace

void RegisterGLSkydome(TBindingUnit& u)
{
    u.RttiType<TSkyDomeOption>();
    u.RttiType<TSkyDomeOptions>();
    u.RttiType<TEarthSkydomeOption>();
    u.RttiType<TEarthSkydomeOptions>();
    {
        using C = TSkyDomeBand;
        auto& c = u.Class<C>();
        // Bound as a method although the text declares a constructor, so that the collection check
        // of CreateItemOf runs; a plain Constructor line would bypass it.
        c.Method<&CreateItemOf<C>>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo);");
    }
    {
        using C = TSkyDomeBands;
        auto& c = u.Class<C>();
        // A collection is created with a component as its owner, whereas its items are created
        // with a collection.
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Method<&C::Add>("function Add : TSkyDomeBand;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TSkyDomeBand;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo);");
        c.Method<&C::NotifyChange>("procedure NotifyChange;");
        c.IndexedProperty<&C::Items, &SetItemOf<C, TSkyDomeBand>, &C::Count>(
            "Property Items[index : Integer]:TSkyDomeBand; Default;");
    }
    {
        using C = TSkyDomeStar;
        auto& c = u.Class<C>();
        c.Method<&CreateItemOf<C>>("constructor Create(Collection : TCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
    }
    {
        using C = TSkyDomeStars;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent);");
        c.Method<&C::Add>("function Add : TSkyDomeStar;");
        c.Method<&C::FindItemID>("function FindItemID(ID : Integer) : TSkyDomeStar;");
        // The two AddRandomStars lines share a script name and are told apart by their parameters:
        // a single colour here, a colour range and a magnitude range in the next.
        c.Method<&AddRandomStarsOf>("procedure AddRandomStars(const nb : Integer; const color : TColor; const "
                                    "limitToTopDome : Boolean = False); overload;");
        c.Method<&AddRandomStarsRangeOf>(
            "procedure AddRandomStars(const nb : Integer; const ColorMin, ColorMax: TVector3b; const Magnitude_min, "
            "Magnitude_max: Single; const limitToTopDome : Boolean = False); overload;");
        c.Method<&StarsBuildListOf>("procedure BuildList(var rci : TRenderContextInfo; twinkle : Boolean);");
        c.Method<&C::LoadStarsFile>("procedure LoadStarsFile(const starsFileName : String);");
        c.IndexedProperty<&C::Items, &SetItemOf<C, TSkyDomeStar>, &C::Count>(
            "Property Items[index : Integer]:TSkyDomeStar; Default;");
    }
    {
        using C = TGLSkyDome;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        // Registered although it throws, so a script that calls it gets the invalid-context error
        // instead of an unknown name.
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    }
    {
        using C = TGLEarthSkyDome;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::Assign>("procedure Assign(Source : TPersistent); override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
    }
}

void GLSkydome_impInitialization()
{
    RunBindingUnit("GLSkydome_imp", RegisterGLSkydome);
}

void GLSkydome_impFinalization()
{
    FinishBindingUnit("GLSkydome_imp");
}

} // namespace vx
