/*
 * Binds animated sprites for scripts, from the sprite object down to its animation lists,
 * animations, margins and frames. The plain members are bound directly. Adapters take over where a
 * script's call needs more care: creating margins or an animation, handing on a render record, and
 * returning an item class as a class reference.
 */
#include "script/bindings/GLAnimatedSprite_imp.h"

#include "engine/objects/GLAnimatedSprite.h"
#include "script/bindings/BindingRegistry.h"
#include "script/bindings/GLStage_imp.h"

namespace vx {

namespace {

TClass FrameItemsClassOf(TKrellSelf<TSpriteAnimFrameList> self)
{
    // ItemsClass answers with a descriptor of the item class; its Class member is the TClass that
    // a script can hold as a class reference.
    return self->ItemsClass()->Class;
}

TClass AnimationItemsClassOf(TKrellSelf<TSpriteAnimationList> self)
{
    return self->ItemsClass()->Class;
}

// Margins tell their animation of every change: a script makes them only for an animation.
TSpriteAnimMargins* CreateMarginsOf(TKrellCreation creation, TSpriteAnimation* Animation)
{
    // A creation that already carries an object is refused before anything is allocated, so
    // margins are made only as a new object of exactly this class.
    if (creation.Self != nullptr)
        throw EInvalidOperation("Cannot create an instance of TSpriteAnimMargins");
    return new TSpriteAnimMargins(&Referenced(Animation));
}

// The animation joins aOwner when given, which the engine lets only a list of animations take.
TSpriteAnimation* CreateAnimationOf(TKrellCreation creation, TXCollection* aOwner)
{
    // The order matters: an object already under construction through an inherited Create is
    // returned as it is, and only otherwise is the requested class checked and a new animation
    // made. Without the early return, one script creation could produce two objects.
    if (TSpriteAnimation* self = InheritedCreateSelf<TSpriteAnimation>(creation))
        return self;
    RefuseOtherClass<TSpriteAnimation>(creation);
    return TXCollectionItem::Create<TSpriteAnimation>(aOwner);
}

void BuildListOf(TKrellSelf<TGLAnimatedSprite> self, TRenderContextInfo& rci)
{
    // The engine is given the record that the call object answers with, not rci directly, and the
    // call object stays alive until BuildList has returned.
    TScriptRenderCall call(rci);
    self->BuildList(call.Rci());
}

} // namespace

void RegisterGLAnimatedSprite(TBindingUnit& u)
{
    u.RttiType<TSpriteFrameDimensions>();
    u.RttiType<TSpriteAnimationMode>();
    {
        using C = TSpriteAnimFrame;
        auto& c = u.Class<C>();
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
    }
    {
        using C = TSpriteAnimFrameList;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent); override;");
        c.Method<&FrameItemsClassOf>("class function ItemsClass : TXCollectionItemClass; override;");
    }
    {
        using C = TSpriteAnimMargins;
        auto& c = u.Class<C>();
        c.Method<&CreateMarginsOf>("constructor Create(Animation : TSpriteAnimation);");
        // Without a setter, margins cannot be moved to another animation after their creation.
        c.Property<&C::Owner, nullptr>("Owner", "TSpriteAnimation");
    }
    {
        using C = TSpriteAnimation;
        auto& c = u.Class<C>();
        c.Method<&CreateAnimationOf>("constructor Create(aOwner : TXCollection); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&C::FriendlyDescription>("class function FriendlyDescription : String; override;");
        c.Method<&C::FriendlyName>("class function FriendlyName : String; override;");
        c.Property<&C::LibMaterialCached, nullptr>("LibMaterialCached", "TGLLibMaterial");
    }
    {
        using C = TSpriteAnimationList;
        auto& c = u.Class<C>();
        c.Constructor<TPersistent*>("constructor Create(aOwner : TPersistent); override;");
        c.Method<&AnimationItemsClassOf>("class function ItemsClass : TXCollectionItemClass; override;");
    }
    {
        using C = TGLAnimatedSprite;
        auto& c = u.Class<C>();
        c.Constructor<TComponent*>("constructor Create(AOwner : TComponent); override;");
        c.Destructor("destructor Destroy; override;");
        c.Method<&BuildListOf>("procedure BuildList(var rci : TRenderContextInfo); override;");
        c.Method<&C::DoProgress>("procedure DoProgress(const progressTime : TProgressTimes); override;");
        c.Method<&C::NextFrame>("procedure NextFrame;");
    }
}

void GLAnimatedSprite_impInitialization()
{
    RunBindingUnit("GLAnimatedSprite_imp", RegisterGLAnimatedSprite);
}

void GLAnimatedSprite_impFinalization()
{
    FinishBindingUnit("GLAnimatedSprite_imp");
}

} // namespace vx
