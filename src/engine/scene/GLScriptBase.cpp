/*
 * Keeps script items in a collection owned by a component and carries them through component
 * streams. The library opens a filer of its own over the binary property's stream, and the
 * collection and its items then read or write themselves through it. Item values carry no names in
 * that data, so the writing and reading methods must stay in step.
 */
#include "engine/scene/GLScriptBase.h"

#include "engine/scene/EngineSceneUnitSections.h"
#include "rtl/ClassesFiler.h"

#include <array>

namespace vx {

namespace {

// The buffer of the filers that carry the script collection inside the library's stream.
constexpr int ScriptsFilerBufferSize = 16384;

// The classes component streams may name.
std::array<TClass, 3> StreamedClasses()
{
    // Start-up and shut-down both walk this list, so a class added here, with the array size
    // raised, is registered and unregistered alike.
    return {TGLScriptBase::StaticClass(), TGLScripts::StaticClass(), TGLScriptLibrary::StaticClass()};
}

} // namespace

void GLScriptBaseInitialization()
{
    for (TClass c : StreamedClasses())
        RegisterClass(c);
}

void GLScriptBaseFinalization()
{
    for (TClass c : StreamedClasses())
        UnRegisterClass(c);
}

// ---- TGLScriptBase ----

TGLScriptBase::TGLScriptBase() : text_(std::make_unique<TStringList>()), errors_(std::make_unique<TStringList>()) {}

TGLScriptBase::~TGLScriptBase() = default;

void TGLScriptBase::Publish(TPublisher& p)
{
    p.Property("Text", &TGLScriptBase::Text, &TGLScriptBase::SetText);
    p.Property("Description", &TGLScriptBase::Description, &TGLScriptBase::SetDescription);
}

void TGLScriptBase::SetText(TStringList* value)
{
    // The owned list is filled, not replaced, so pointers handed out by Text stay valid.
    text_->Assign(value);
}

void TGLScriptBase::Assign(TPersistent* source)
{
    inherited::Assign(source);
    // A source that is not a script leaves the text and description as they were.
    if (auto* script = dynamic_cast<TGLScriptBase*>(source)) {
        text_->Assign(script->text_.get());
        description_ = script->description_;
    }
}

void TGLScriptBase::WriteToFiler(TWriter& writer)
{
    inherited::WriteToFiler(writer);
    writer.WriteInteger(0);
    writer.WriteString(text_->Text());
    writer.WriteString(description_);
}

void TGLScriptBase::ReadFromFiler(TReader& reader)
{
    inherited::ReadFromFiler(reader);
    const int32_t version = reader.ReadInteger();
    // Checked before the text is read, so an unknown layout raises while text and description are
    // still untouched. A new field needs a new version number, or older data would be misread.
    Assert(version == 0, cUnknownArchiveVersion + IntToStr(version));
    text_->SetText(reader.ReadString());
    description_ = reader.ReadString();
}

void TGLScriptBase::Notification(TComponent*, TOperation) {}

// ---- TGLScripts ----

bool TGLScripts::CanAdd(TXCollectionItemClass aClass) const
{
    return aClass->InheritsFrom(XCollectionItemClassOf<TGLScriptBase>());
}

// ---- TGLScriptLibrary ----

TGLScriptLibrary::TGLScriptLibrary(TComponent* AOwner)
    : TComponent(AOwner), scripts_(std::make_unique<TGLScripts>(this))
{}

TGLScriptLibrary::~TGLScriptLibrary() = default;

void TGLScriptLibrary::Publish(TPublisher& p)
{
    // There is no setter because the collection lives as long as the library; its items travel
    // through DefineProperties.
    p.Property("Scripts", &TGLScriptLibrary::Scripts, nullptr);
}

void TGLScriptLibrary::Notification(TComponent* AComponent, TOperation Operation)
{
    for (int i = 0; i < scripts_->Count(); ++i)
        scripts_->Items(i)->Notification(AComponent, Operation);
    inherited::Notification(AComponent, Operation);
}

void TGLScriptLibrary::DefineProperties(TFiler* filer)
{
    inherited::DefineProperties(filer);
    filer->DefineBinaryProperty(
        "ScriptsData", [this](TStream& stream) { ReadScriptsData(stream); },
        [this](TStream& stream) { WriteScriptsData(stream); }, scripts_->Count() > 0);
}

void TGLScriptLibrary::ReadScriptsData(TStream& stream)
{
    TReader reader(stream, ScriptsFilerBufferSize);
    scripts_->ReadFromFiler(reader);
}

void TGLScriptLibrary::WriteScriptsData(TStream& stream)
{
    TWriter writer(stream, ScriptsFilerBufferSize);
    scripts_->WriteToFiler(writer);
    // Here, not in the writer's destructor, so that a failing stream raises.
    writer.FlushBuffer();
}

void TGLScriptLibrary::Loaded()
{
    inherited::Loaded();
    // Passed on by hand, after the component's own part.
    scripts_->Loaded();
}

} // namespace vx
