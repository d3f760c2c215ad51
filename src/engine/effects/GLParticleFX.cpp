/*
 * Creates, stores and frees particles, and keeps the links between managers, effects and renderers
 * consistent. A manager stamps each new particle with an ID and a time and hands it to its list,
 * which owns it from then on and writes or restores it with its concrete class. Links between a
 * manager and its effects or renderer are plain pointers held on both sides, so they are changed
 * through the setters, which update both ends. An effect read from an archive holds just a manager
 * name until Loaded looks it up. The start-up routine registers the classes so that they can be
 * found by name, and the finalization routine takes them out again.
 */
#include "engine/effects/GLParticleFX.h"

#include "engine/effects/EngineEffectsUnitSections.h"
#include "engine/scene/GLManager.h"
#include "rtl/MainLoop.h"

#include <algorithm>

namespace vx {

// ---- TGLParticle ----

void TGLParticle::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    // This leading 0 is the format version that ReadFromFiler checks. The fields carry no tags, so
    // both methods must keep the same order and sizes; a changed layout needs a new version
    // number.
    writer->WriteInteger(0);
    writer->WriteInteger(id_);
    writer->Write(Position.data(), sizeof Position);
    writer->Write(Velocity.data(), sizeof Velocity);
    writer->WriteFloat(CreationTime);
}

void TGLParticle::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    id_ = reader->ReadInteger();
    reader->Read(Position.data(), sizeof Position);
    reader->Read(Velocity.data(), sizeof Velocity);
    CreationTime = static_cast<double>(reader->ReadFloat());
}

// ---- TGLParticleList ----

TGLParticleList::TGLParticleList() : items_(std::make_unique<TPersistentObjectList>())
{
    items_->SetGrowthDelta(64);
}

TGLParticleList::~TGLParticleList()
{
    // The list holds plain pointers and owns the objects behind them, so the particles are freed
    // here while the list still exists.
    items_->Clean();
}

void TGLParticleList::WriteToFiler(TVirtualWriter* writer)
{
    inherited::WriteToFiler(writer);
    writer->WriteInteger(0);
    items_->WriteToFiler(writer);
}

void TGLParticleList::ReadFromFiler(TVirtualReader* reader)
{
    inherited::ReadFromFiler(reader);
    int32_t version = reader->ReadInteger();
    if (version != 0)
        RaiseFilerException(version);
    // The item list's archive, read into a new list that replaces the particles only once it is whole. Only
    // particle classes are created.
    auto broken = [this](const std::string& why) { throw EFilerException(ClassName() + " : " + why); };
    // Holds ownership during reading: if a later entry throws, the particles read so far are freed
    // and items_ is still untouched.
    std::vector<std::unique_ptr<TGLParticle>> read;
    // A second version number, belonging to the nested item list; the one checked above belongs to
    // this class.
    version = reader->ReadInteger();
    if (version != 0)
        vx::RaiseFilerException(TPersistentObjectList::StaticClass(), version);
    reader->ReadListBegin();
    std::vector<TClass> classes;
    while (!reader->EndOfList()) {
        TClass cls = nullptr;
        switch (reader->NextValue()) {
        case vaFalse:
        case vaTrue:
            // An entry that starts with a boolean carries no object. Both values are consumed so
            // that the reader stands at the next entry, and continue bypasses the creation below,
            // where cls would be null.
            reader->ReadBoolean();
            reader->ReadInteger();
            read.emplace_back();
            continue;
        case vaString:
        case vaLString:
        case vaWString:
        case vaUTF8String: {
            const std::string name = reader->ReadString();
            cls = GetClass(name);
            if (cls == nullptr || !cls->InheritsFrom(TGLParticle::StaticClass()) || !cls->CanCreate())
                broken(name + " is not a particle class");
            // A class is named at its first use and referred to by its position afterwards. After
            // the names A and B, for example, index 1 means B, so names must be appended in
            // reading order.
            classes.push_back(cls);
            break;
        }
        case vaInt8:
        case vaInt16:
        case vaInt32: {
            const int32_t index = reader->ReadInteger();
            // The index comes from the archive, so it is checked before it is used: with two
            // classes known, 0 and 1 pass while -1 and 2 raise.
            if (index < 0 || index >= static_cast<int32_t>(classes.size()))
                broken("class index " + IntToStr(index) + " out of range");
            cls = classes[static_cast<size_t>(index)];
            break;
        }
        default:
            broken("broken particle list");
        }
        std::unique_ptr<TGLParticle> particle(static_cast<TGLParticle*>(cls->Create()));
        // Bound before its fields are read, so Manager() already answers the owner while a
        // descendant class reads its own data.
        particle->SetManager(owner_);
        particle->ReadFromFiler(reader);
        read.push_back(std::move(particle));
    }
    reader->ReadListEnd();
    // Everything has been read by now. The old particles go first, then each new one is released
    // from its unique_ptr, which makes items_ its sole owner.
    items_->Clean();
    items_->RequiredCapacity(static_cast<int>(read.size()));
    for (auto& particle : read)
        items_->Add(particle.release());
}

int TGLParticleList::AddItem(TGLParticle* aItem)
{
    aItem->SetManager(owner_);
    return items_->Add(aItem);
}

void TGLParticleList::RemoveAndFreeItem(TGLParticle* aItem)
{
    // A particle that is not in this list is left alone, neither freed nor unbound.
    const int index = items_->IndexOf(aItem);
    if (index < 0)
        return;
    if (aItem->Manager() == owner_)
        aItem->SetManager(nullptr);
    delete aItem;
    // The slot is emptied rather than removed, so the indices of the other particles hold while a
    // caller walks the list. ItemCount still counts it until Pack.
    items_->SetItems(index, nullptr);
}

int TGLParticleList::IndexOfItem(TGLParticle* aItem) const
{
    return items_->IndexOf(aItem);
}

void TGLParticleList::Pack()
{
    items_->Pack();
}

// ---- TGLParticleFXManager ----

TGLParticleFXManager::TGLParticleFXManager(TComponent* aOwner)
    : TGLCadencedComponent(aOwner), particles_(std::make_unique<TGLParticleList>())
{
    // Must precede the first AddItem or read, since both copy the list's owner into the particle.
    particles_->SetOwner(this);
    RegisterManager(this);
}

TGLParticleFXManager::~TGLParticleFXManager()
{
    SetCadencer(nullptr);
    // A deletion queued by DoProgress must not run on a manager that has already been destroyed by
    // other means.
    if (freePosted_)
        MainLoop().RemovePosted(this);
    // ManagerGone makes the effect call RemoveUserEffect, which erases it from users_ during this
    // loop. Going backwards keeps the remaining indices valid, and the inner test covers a call
    // that removes more than one entry.
    for (int i = static_cast<int>(users_.size()) - 1; i >= 0; --i)
        if (i < static_cast<int>(users_.size()))
            users_[static_cast<size_t>(i)]->ManagerGone(this, opRemove);
    users_.clear();
    DeRegisterManager(this);
    SetRenderer(nullptr);
}

void TGLParticleFXManager::Publish(TPublisher& p)
{
    using C = TGLParticleFXManager;
    p.Property("Renderer", &C::Renderer, &C::SetRenderer);
    p.Property("OnCreateParticle", &C::OnCreateParticle);
}

TGLParticle* TGLParticleFXManager::CreateParticle()
{
    TClass cls = ParticlesClass();
    // Guards the static_cast below against a ParticlesClass override that answers an unrelated
    // class.
    Assert(cls->InheritsFrom(TGLParticle::StaticClass()), cls->Name() + " is not a particle class");
    auto* particle = static_cast<TGLParticle*>(cls->Create());
    particle->id_ = nextID_;
    ++nextID_;
    // Without a cadencer CreationTime keeps its default of 0.
    if (Cadencer() != nullptr)
        particle->CreationTime = Cadencer()->CurrentTime();
    particles_->AddItem(particle);
    // Fired last, so the handler sees a particle that has its ID, time and manager and is already
    // in the list. The handler must not free it, because the pointer is still returned to the
    // caller.
    if (OnCreateParticle)
        OnCreateParticle(this, particle);
    return particle;
}

void TGLParticleFXManager::CreateParticles(int nbParticles)
{
    if (nbParticles <= 0)
        return;
    // Reserves room for the whole batch at once. With 10 slots in use and 5 particles wanted,
    // capacity for 15 is requested; freed slots not yet packed count among the 10.
    particles_->RequiredCapacity(particles_->ItemCount() + nbParticles);
    for (int i = 0; i < nbParticles; ++i)
        CreateParticle();
}

int TGLParticleFXManager::ParticleCount()
{
    return particles_->ItemCount();
}

void TGLParticleFXManager::DoProgress(const TProgressTimes& progressTime)
{
    inherited::DoProgress(progressTime);
    // Freeing here would pull the manager from under the cadencer's step: it leaves the cadencer now and goes
    // once the step is over.
    if (AutoFreeWhenEmpty && particles_->ItemCount() == 0 && !freePosted_) {
        freePosted_ = true;
        SetCadencer(nullptr);
        // The second argument tags the queued call with this manager, which lets the destructor
        // withdraw it through RemovePosted.
        MainLoop().Post([this] { delete this; }, this);
    }
}

void TGLParticleFXManager::NotifyChange(TObject*)
{
    if (renderer_ != nullptr)
        renderer_->StructureChanged();
}

void TGLParticleFXManager::SetRenderer(TGLParticleFXRenderer* value)
{
    if (renderer_ == value)
        return;
    if (renderer_ != nullptr)
        renderer_->RemoveManager(this);
    renderer_ = value;
    if (renderer_ != nullptr)
        renderer_->AddManager(this);
}

void TGLParticleFXManager::AddUserEffect(TGLParticleFXEffect* anEffect)
{
    // Each effect is kept once, so the single erase in RemoveUserEffect is enough to forget it.
    if (std::find(users_.begin(), users_.end(), anEffect) == users_.end())
        users_.push_back(anEffect);
}

void TGLParticleFXManager::RemoveUserEffect(TGLParticleFXEffect* anEffect)
{
    auto found = std::find(users_.begin(), users_.end(), anEffect);
    if (found != users_.end())
        users_.erase(found);
}

namespace {

bool IsBlending(TBlendingMode mode)
{
    return mode == bmTransparency || mode == bmAdditive;
}

void SetBlendFunction(TBlendingMode mode)
{
    if (mode == bmTransparency)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

// From mode "from" to mode "to": nothing when equal; between two blending modes the function changes; a
// non-blending target switches blending off, a blending target after a non-blending one switches it on.
void SwitchBlending(TBlendingMode from, TBlendingMode to)
{
    // Example: from bmAdditive to bmTransparency only the blend function changes and GL_BLEND
    // stays enabled; swapping the arguments undoes it.
    if (from == to)
        return;
    if (IsBlending(from)) {
        if (IsBlending(to))
            SetBlendFunction(to);
        else
            glDisable(GL_BLEND);
    } else if (IsBlending(to)) {
        SetBlendFunction(to);
        glEnable(GL_BLEND);
    }
}

} // namespace

void TGLParticleFXManager::SwitchToOwnBlending()
{
    // Without a renderer both modes are the same and nothing is switched. RestoreRendererBlending
    // computes the same pair and swaps it, so neither mode may change between the two calls.
    const TBlendingMode rendererMode = renderer_ != nullptr ? renderer_->BlendingMode() : blendingMode_;
    SwitchBlending(rendererMode, blendingMode_);
}

void TGLParticleFXManager::RestoreRendererBlending()
{
    const TBlendingMode rendererMode = renderer_ != nullptr ? renderer_->BlendingMode() : blendingMode_;
    SwitchBlending(blendingMode_, rendererMode);
}

// ---- TGLParticleFXEffect ----

TGLParticleFXEffect::~TGLParticleFXEffect()
{
    // Takes the effect out of the manager's user list, which would otherwise keep a pointer to a
    // destroyed object.
    SetManager(nullptr);
}

void TGLParticleFXEffect::Publish(TPublisher& p)
{
    using C = TGLParticleFXEffect;
    p.Property("Manager", &C::Manager, &C::SetManager);
    p.Property("EffectScale", &C::EffectScale, &C::SetEffectScale);
}

void TGLParticleFXEffect::WriteToFiler(TWriter& writer)
{
    // Version 1 adds EffectScale after the name; ReadFromFiler still accepts version 0, which ends
    // at the name.
    writer.WriteInteger(1);
    writer.WriteString(manager_ != nullptr ? manager_->GetNamePath() : std::string());
    writer.WriteFloat(effectScale_);
}

void TGLParticleFXEffect::ReadFromFiler(TReader& reader)
{
    const int32_t version = reader.ReadInteger();
    Assert(version == 0 || version == 1, cUnknownArchiveVersion + IntToStr(version));
    managerName_ = reader.ReadString();
    // The old binding is dropped at once, and the new one waits for Loaded, as the named manager
    // may not exist yet at this point.
    SetManager(nullptr);
    if (version > 0)
        effectScale_ = static_cast<float>(reader.ReadFloat());
}

void TGLParticleFXEffect::Loaded()
{
    inherited::Loaded();
    if (!managerName_.empty()) {
        TComponent* found = FindManager(TGLParticleFXManager::StaticClass(), managerName_);
        if (found != nullptr)
            SetManager(static_cast<TGLParticleFXManager*>(found));
        // Cleared whether or not a manager was found, so a failed lookup leaves the effect unbound
        // and is not repeated.
        managerName_.clear();
    }
}

void TGLParticleFXEffect::SetManager(TGLParticleFXManager* value)
{
    if (manager_ == value)
        return;
    // Leaves the old manager before joining the new one, so the effect is never in two user lists.
    if (manager_ != nullptr)
        manager_->RemoveUserEffect(this);
    manager_ = value;
    if (manager_ != nullptr)
        manager_->AddUserEffect(this);
}

void TGLParticleFXEffect::ManagerGone(TGLParticleFXManager* aManager, TOperation operation)
{
    // Calls about another manager or another operation are ignored. For a match,
    // SetManager(nullptr) also removes this effect from the dying manager's list, which its
    // destructor loop allows for.
    if (operation == opRemove && aManager == manager_)
        SetManager(nullptr);
}

// ---- Unit start-up ----

void GLParticleFXInitialization()
{
    // Reading a particle list resolves class names through GetClass, so this has to run before
    // such an archive is read. The source effect goes into the separate registry of collection
    // items.
    RegisterClasses({TGLParticle::StaticClass(), TGLParticleList::StaticClass(), TGLParticleFXEffect::StaticClass(),
                     TGLParticleFXRenderer::StaticClass(), TGLCustomPFXManager::StaticClass(),
                     TGLPolygonPFXManager::StaticClass(), TGLLifeColoredPFXManager::StaticClass(),
                     TGLCustomSpritePFXManager::StaticClass(), TGLPointLightPFXManager::StaticClass(),
                     TGLBaseSpritePFXManager::StaticClass()});
    RegisterXCollectionItemClass(XCollectionItemClassOf<TGLSourcePFXEffect>());
}

void GLParticleFXFinalization()
{
    // Undoes the start-up registrations, so a class added to one list must be added to the other.
    UnregisterXCollectionItemClass(XCollectionItemClassOf<TGLSourcePFXEffect>());
    for (TClass cls :
         {TGLParticle::StaticClass(), TGLParticleList::StaticClass(), TGLParticleFXEffect::StaticClass(),
          TGLParticleFXRenderer::StaticClass(), TGLCustomPFXManager::StaticClass(), TGLPolygonPFXManager::StaticClass(),
          TGLLifeColoredPFXManager::StaticClass(), TGLCustomSpritePFXManager::StaticClass(),
          TGLPointLightPFXManager::StaticClass(), TGLBaseSpritePFXManager::StaticClass()})
        UnRegisterClass(cls);
}

} // namespace vx
