// The object inspector's property editors: the editor protocol and its bases, the program-wide registry that
// chooses an editor for a property, the grid's own editors by type kind, and the property categories.
//
// An inspector row holds one editor. The editor edits one property of every selected instance: it reads the
// first and writes them all. A program's editor derives from one of the bases and is registered with
// RegisterPropertyEditor from its library's start-up routine; the inspector asks its editor-class event first,
// then the registry, then takes its own editor for the property's type kind.
#pragma once

#include "rtl/Classes.h"
#include "rtl/SystemObject.h"
#include "rtl/TypInfo.h"
#include "rtl/graphics/Graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TStrings;
class TELPropEditor;

// What a row offers, by meaning.
enum TELPropAttr : uint8_t {
    praValueList,             // a drop-down of FillValueList
    praSubProperties,         // expandable sub-rows
    praDialog,                // the row offers Edit (an ellipsis button)
    praMultiSelect,           // the row stays when several objects are selected
    praSortList,              // the value list is sorted before it is shown
    praReadOnly,              // the text cannot be typed
    praVolatileSubProperties, // sub-rows are built again whenever the value changes
    praOwnerDrawValues,       // the value and the list entries are painted by the editor
    praComponentRef,          // the value is a reference to a component
};
using TELPropAttributes = TSet<TELPropAttr>;

// What an editor tells the inspector it serves.
class TELPropEditorHost {
public:
    virtual ~TELPropEditorHost() = default;
    // The editor changed a value itself (a picked entry, an edit action).
    virtual void EditorModified(TELPropEditor* editor) = 0;
    // The component whose owner tree component-reference editors offer, or nil.
    virtual TComponent* EditorRoot() { return nullptr; }
};

// One sub-row an editor builds: either an editor made by the editor itself, or a published property of other
// instances, whose editor the inspector chooses as for a row of its own.
struct TELSubProp {
    std::unique_ptr<TELPropEditor> Editor;
    std::vector<TObject*> Instances;
    const TPropInfo* Prop = nullptr;
};

// The editor protocol with the base behaviour: value text "(Unknown)", no value list, multi-select.
class TELPropEditor : public TObject {
    VX_CLASS(TELPropEditor, TObject)
public:
    TELPropEditor();
    ~TELPropEditor() override;

    // Binds the editor to the property of the instances (at least one); the inspector does this once.
    void Bind(TELPropEditorHost* host, std::vector<TObject*> instances, const TPropInfo* prop);

    // The operations, in the order of their slots.
    virtual std::string ValueText();
    virtual void SetValueText(const std::string& value);
    virtual TELPropAttributes Attributes();
    virtual void FillValueList(TStrings* list);
    virtual void GetSubProps(std::vector<TELSubProp>& subProps);
    virtual std::string PropName();
    virtual bool AllEqual();
    virtual void Edit();
    virtual void MeasureListEntryHeight(const std::string& value, TCanvas* canvas, int32_t& height);
    virtual void MeasureListEntryWidth(const std::string& value, TCanvas* canvas, int32_t& width);
    virtual void PaintListEntry(const std::string& value, TCanvas* canvas, const TRect& rect, bool selected);
    virtual void PaintValue(TCanvas* canvas, const TRect& rect, bool selected);
    virtual void PaintValueText(TCanvas* canvas, const TRect& rect, const std::string& text);

    // What the editor knows of its property.
    const TPropInfo* Prop() const { return prop_; }
    const TTypeInfo* PropTypeInfo() const { return prop_ != nullptr ? prop_->PropType : nullptr; }
    const std::string& PropTypeName() const;
    TTypeKind PropTypeKind() const { return prop_ != nullptr ? prop_->PropType->Kind : tkUnknown; }
    // The class of a class-typed property, else nil.
    TClass PropClass() const;
    bool HasSetter() const { return prop_ != nullptr && prop_->HasSetter; }
    int InstanceCount() const { return static_cast<int>(instances_.size()); }
    TObject* Instance(int index) const { return instances_[static_cast<size_t>(index)]; }
    const std::vector<TObject*>& Instances() const { return instances_; }
    TELPropEditorHost* Host() const { return host_; }

    // Tells the inspector that the editor changed a value itself.
    void Modified();

    // A handle that windows an editor opens keep: it reads nil once the editor is gone.
    std::weak_ptr<TELPropEditor*> WeakHandle() const { return self_; }

protected:
    // The property's value of every instance through the property's accessors.
    int64_t GetOrdValue(int index = 0) const;
    void SetOrdValue(int64_t value);
    long double GetFloatValue(int index = 0) const;
    void SetFloatValue(long double value);
    std::string GetStrValue(int index = 0) const;
    void SetStrValue(const std::string& value);
    TObject* GetObjValue(int index = 0) const;
    void SetObjValue(TObject* value);

private:
    TELPropEditorHost* host_ = nullptr;
    std::vector<TObject*> instances_;
    const TPropInfo* prop_ = nullptr;
    std::shared_ptr<TELPropEditor*> self_;
};
using TELPropEditorClass = TClass;

// Object-valued property: "(" + type name + ")", the object's published properties as sub-rows.
class TELPropEditorForClass : public TELPropEditor {
    VX_CLASS(TELPropEditorForClass, TELPropEditor)
public:
    std::string ValueText() override;
    TELPropAttributes Attributes() override;
    void GetSubProps(std::vector<TELSubProp>& subProps) override;
    bool AllEqual() override;
};

// The string of the first instance; setting writes every instance.
class TELPropEditorForString : public TELPropEditor {
    VX_CLASS(TELPropEditorForString, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    bool AllEqual() override;
};

// An integer shown and set as decimal text.
class TELPropEditorForInteger : public TELPropEditor {
    VX_CLASS(TELPropEditorForInteger, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    bool AllEqual() override;
};

// A component reference: the components of the root's owner tree as values, the referenced component's
// properties as sub-rows.
class TELPropEditorForComponent : public TELPropEditor {
    VX_CLASS(TELPropEditorForComponent, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    TELPropAttributes Attributes() override;
    void FillValueList(TStrings* list) override;
    void GetSubProps(std::vector<TELSubProp>& subProps) override;
    bool AllEqual() override;

protected:
    // The component of the root's tree with that name (ignoring case) and of the property's class, or nil.
    TComponent* FindComponent(const std::string& name);
};

// ---- The grid's own editors by type kind ----

// Enumerations and Boolean: the names in declaration order.
class TELEnumPropEditor : public TELPropEditor {
    VX_CLASS(TELEnumPropEditor, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    TELPropAttributes Attributes() override;
    void FillValueList(TStrings* list) override;
    bool AllEqual() override;
};

// Sets: "[a,b]" and one Boolean sub-row per element.
class TELSetPropEditor : public TELPropEditor {
    VX_CLASS(TELSetPropEditor, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    TELPropAttributes Attributes() override;
    void GetSubProps(std::vector<TELSubProp>& subProps) override;
    bool AllEqual() override;
};

// One element of a set: "True" when the set holds it.
class TELSetElementPropEditor : public TELPropEditor {
    VX_CLASS(TELSetElementPropEditor, TELPropEditor)
public:
    void BindElement(int32_t element) { element_ = element; }
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    TELPropAttributes Attributes() override;
    void FillValueList(TStrings* list) override;
    std::string PropName() override;
    bool AllEqual() override;

private:
    int32_t element_ = 0;
};

class TELInt64PropEditor : public TELPropEditor {
    VX_CLASS(TELInt64PropEditor, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    bool AllEqual() override;
};

class TELCharPropEditor : public TELPropEditor {
    VX_CLASS(TELCharPropEditor, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    bool AllEqual() override;
};

// Floats through FloatToStr and StrToFloat.
class TELFloatPropEditor : public TELPropEditor {
    VX_CLASS(TELFloatPropEditor, TELPropEditor)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    bool AllEqual() override;
};

// TColor: the colour names, and the colour dialog as edit action.
class TELColorPropEditor : public TELPropEditorForInteger {
    VX_CLASS(TELColorPropEditor, TELPropEditorForInteger)
public:
    std::string ValueText() override;
    void SetValueText(const std::string& value) override;
    TELPropAttributes Attributes() override;
    void FillValueList(TStrings* list) override;
    void Edit() override;
};

// Method types: the name of the handler's published method, read-only.
class TELMethodPropEditor : public TELPropEditor {
    VX_CLASS(TELMethodPropEditor, TELPropEditor)
public:
    std::string ValueText() override;
    TELPropAttributes Attributes() override;
    bool AllEqual() override;
};

// ---- Registry ----

// Records an editor for properties of propertyType on instances of objectClass (nil: any class) named
// propertyName ("": any name). A record equal in all four fields replaces the old one in place.
void RegisterPropertyEditor(const TTypeInfo* propertyType, TClass objectClass, const std::string& propertyName,
                            TELPropEditorClass editorClass);
// The registered editor for the property on an instance of instanceClass, by the registry's rule; nil when no
// record matches.
TELPropEditorClass FindPropertyEditor(const TTypeInfo* propertyType, TClass instanceClass,
                                      const std::string& propertyName);
// The grid's own editor for the type's kind.
TELPropEditorClass DefaultPropertyEditor(const TTypeInfo* propertyType);
// The registered editor, else the grid's own.
TELPropEditorClass ChoosePropertyEditor(const TTypeInfo* propertyType, TClass instanceClass,
                                        const std::string& propertyName);
// An editor of that class bound to the property of the instances.
std::unique_ptr<TELPropEditor> CreatePropertyEditor(TELPropEditorClass editorClass, TELPropEditorHost* host,
                                                    std::vector<TObject*> instances, const TPropInfo* prop);
// The records, in registration order.
struct TELPropEditorRecord {
    const TTypeInfo* PropertyType;
    TClass ObjectClass;
    std::string PropertyName;
    TELPropEditorClass EditorClass;
};
const std::vector<TELPropEditorRecord>& PropertyEditorRecords();
// Forgets every record (the forms layer's finalisation, and tests).
void ClearPropertyEditors();

// ---- Categories ----

// A category holds filters: property types, or an object class with property-name patterns (each "*" matching
// any run of characters). Registering into an unknown category creates it at the end of the list.
void RegisterPropCategory(const std::string& name, std::initializer_list<const TTypeInfo*> propertyTypes);
void RegisterPropCategory(const std::string& name, const std::vector<const TTypeInfo*>& propertyTypes);
void RegisterPropCategory(const std::string& name, TClass objectClass, std::initializer_list<const char*> patterns);
void RegisterPropCategory(const std::string& name, TClass objectClass, const std::vector<std::string>& patterns);
// The platform's control categories, on TControl.
void RegisterStandardCategories();
// The categories in list order, and the names of those the property of an instance of instanceClass stands in,
// in list order ("Miscellaneous" when none).
std::vector<std::string> PropCategoryNames();
std::vector<std::string> PropertyCategories(TClass instanceClass, const TPropInfo* prop);
inline constexpr const char* sMiscellaneousCategory = "Miscellaneous";
// Whether name matches the pattern, ignoring case.
bool MatchPropNamePattern(const std::string& pattern, const std::string& name);
void ClearPropCategories();

} // namespace vx
