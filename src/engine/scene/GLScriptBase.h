// Script items that scene components can keep: TGLScriptBase holds a script's text and description inside an
// XCollection, TGLScripts is that collection, and TGLScriptLibrary a component that owns one and stores it in its
// component stream. The system runs its scripts through the world's script host; these classes are kept so that
// streams naming them can be read, and for descendants that implement a script kind.
#pragma once

#include "engine/base/XCollection.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStrings.h"

#include <memory>
#include <string>

namespace vx {

// The base of script items. It names no item kind of its own (FriendlyName is left to descendants), so only
// descendants are created.
class TGLScriptBase : public TXCollectionItem {
    VX_XCOLLECTION_ITEM(TGLScriptBase, TXCollectionItem)
public:
    TGLScriptBase();
    ~TGLScriptBase() override;
    static void Publish(TPublisher& p);

    // The item's data, then Text and Description; the error list is not copied.
    void Assign(TPersistent* source) override;
    // The item's data, Integer 0 (archive version), the text with CR LF after every line, the description.
    void WriteToFiler(TWriter& writer) override;
    void ReadFromFiler(TReader& reader) override;

    // Hears of components of the owning library coming and going; nothing to do here.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

    TStringList* Text() const { return text_.get(); }
    // Copies the lines of value.
    void SetText(TStringList* value);
    const std::string& Description() const { return description_; }
    void SetDescription(const std::string& value) { description_ = value; }

protected:
    // Messages of the last run of the script, for descendants that run one.
    TStringList* Errors() const { return errors_.get(); }

private:
    std::unique_ptr<TStringList> text_;
    std::string description_;
    std::unique_ptr<TStringList> errors_;
};

// An XCollection of script items.
class TGLScripts : public TXCollection {
    VX_CLASS(TGLScripts, TXCollection)
public:
    explicit TGLScripts(TPersistent* aOwner = nullptr) : TXCollection(aOwner) {}

    TXCollectionItemClass ItemsClass() const override { return XCollectionItemClassOf<TGLScriptBase>(); }
    // True for TGLScriptBase and its descendants, whatever else the item classes say.
    bool CanAdd(TXCollectionItemClass aClass) const override;

    TGLScriptBase* Items(int index) const { return static_cast<TGLScriptBase*>(TXCollection::Items(index)); }
    TGLScriptBase* operator[](int index) const { return Items(index); }
};

// A component owning a collection of script items, stored in its stream as the binary property "ScriptsData"
// when it holds at least one item.
class TGLScriptLibrary : public TComponent {
    VX_CLASS(TGLScriptLibrary, TComponent)
public:
    explicit TGLScriptLibrary(TComponent* AOwner);
    ~TGLScriptLibrary() override;
    static void Publish(TPublisher& p);

    // Passed on to every item in order, then handled as any component does.
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TGLScripts* Scripts() const { return scripts_.get(); }

protected:
    void DefineProperties(TFiler* filer) override;
    void Loaded() override;

private:
    void ReadScriptsData(TStream& stream);
    void WriteScriptsData(TStream& stream);

    std::unique_ptr<TGLScripts> scripts_;
};

} // namespace vx
