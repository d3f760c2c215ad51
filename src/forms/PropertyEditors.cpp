/*
 * Turns properties described by run-time type information into editable text, sub-rows, value
 * lists and painted cells, and decides which editor and which categories a property gets.
 * ChoosePropertyEditor searches the registered records and falls back to a choice by type kind;
 * CreatePropertyEditor then makes the object and binds it, which has to happen before values are
 * read or written. Editors show the first instance's value, and AllEqual tells whether the others
 * agree with it. The registry and the category list are program-wide and keep their contents until
 * cleared.
 */
#include "forms/PropertyEditors.h"

#include "forms/Controls.h"
#include "forms/FormsDialogs.h"

#include <algorithm>

namespace vx {

// ---- TELPropEditor ----

TELPropEditor::TELPropEditor() : self_(std::make_shared<TELPropEditor*>(this)) {}

// Holders of WeakHandle may have locked it into a shared pointer that outlives the editor, so the
// pointee is set to nil here. A holder therefore has to test both that the lock succeeds and that
// the pointer it yields is not nil.
TELPropEditor::~TELPropEditor()
{
    *self_ = nullptr;
}

// The editor keeps plain pointers to the host, the instances and the property and frees none of
// them, so they must outlive its use. The non-empty list matters because the value readers default
// to index 0 and Instance does no range check.
void TELPropEditor::Bind(TELPropEditorHost* host, std::vector<TObject*> instances, const TPropInfo* prop)
{
    Assert(!instances.empty() && prop != nullptr, "A property editor needs a property and an instance");
    host_ = host;
    instances_ = std::move(instances);
    prop_ = prop;
}

std::string TELPropEditor::ValueText()
{
    return "(Unknown)";
}

// Text given to an editor that does not override this is dropped without an error.
void TELPropEditor::SetValueText(const std::string&) {}

TELPropAttributes TELPropEditor::Attributes()
{
    return {praMultiSelect};
}

void TELPropEditor::FillValueList(TStrings*) {}

void TELPropEditor::GetSubProps(std::vector<TELSubProp>&) {}

std::string TELPropEditor::PropName()
{
    return prop_ != nullptr ? prop_->Name : std::string();
}

// The base knows no value type and cannot compare, so it claims agreement just for a single
// instance. With two or more, PaintValue then draws an empty cell until a derived class supplies a
// real comparison.
bool TELPropEditor::AllEqual()
{
    return instances_.size() <= 1;
}

void TELPropEditor::Edit() {}

void TELPropEditor::MeasureListEntryHeight(const std::string&, TCanvas*, int32_t&) {}

void TELPropEditor::MeasureListEntryWidth(const std::string&, TCanvas*, int32_t&) {}

void TELPropEditor::PaintListEntry(const std::string& value, TCanvas* canvas, const TRect& rect, bool)
{
    if (canvas == nullptr)
        return;
    // The background is filled first so that the text drawn before in this cell does not show
    // through; the text then starts one unit inside the top left corner.
    canvas->FillRect(rect);
    canvas->TextRect(rect, rect.Left + 1, rect.Top + 1, value);
}

void TELPropEditor::PaintValue(TCanvas* canvas, const TRect& rect, bool)
{
    // Differing values are painted as blank rather than as the first instance's value. Both calls
    // and the painting are virtual, so a derived editor can change the text, the comparison or the
    // drawing separately.
    PaintValueText(canvas, rect, AllEqual() ? ValueText() : std::string());
}

void TELPropEditor::PaintValueText(TCanvas* canvas, const TRect& rect, const std::string& text)
{
    if (canvas == nullptr)
        return;
    canvas->FillRect(rect);
    canvas->TextRect(rect, rect.Left + 1, rect.Top + 1, text);
}

const std::string& TELPropEditor::PropTypeName() const
{
    // The result is a reference, so the unbound case needs a string that lives on after the call.
    static const std::string none;
    return prop_ != nullptr ? prop_->PropType->Name : none;
}

TClass TELPropEditor::PropClass() const
{
    return prop_ != nullptr && prop_->PropType->Kind == tkClass ? prop_->PropType->ClassType : nullptr;
}

// Meant for changes the editor starts itself, as the colour dialog does. The setters below do not
// call it, so an Edit override has to do so after writing; without a host it does nothing.
void TELPropEditor::Modified()
{
    if (host_ != nullptr)
        host_->EditorModified(this);
}

int64_t TELPropEditor::GetOrdValue(int index) const
{
    return GetOrdProp(Instance(index), prop_);
}

// Writes the same value to every instance in list order. An exception from one property setter
// leaves the loop, so instances before it have the new value and those after it keep the old one.
// The float, string and object setters work the same way.
void TELPropEditor::SetOrdValue(int64_t value)
{
    for (TObject* obj : instances_)
        SetOrdProp(obj, prop_, value);
}

long double TELPropEditor::GetFloatValue(int index) const
{
    return GetFloatProp(Instance(index), prop_);
}

void TELPropEditor::SetFloatValue(long double value)
{
    for (TObject* obj : instances_)
        SetFloatProp(obj, prop_, value);
}

std::string TELPropEditor::GetStrValue(int index) const
{
    return GetStrProp(Instance(index), prop_);
}

void TELPropEditor::SetStrValue(const std::string& value)
{
    for (TObject* obj : instances_)
        SetStrProp(obj, prop_, value);
}

TObject* TELPropEditor::GetObjValue(int index) const
{
    return GetObjectProp(Instance(index), prop_);
}

void TELPropEditor::SetObjValue(TObject* value)
{
    for (TObject* obj : instances_)
        SetObjectProp(obj, prop_, value);
}

namespace {

// Whether every instance gives the first one's value.
template <class F> bool AllAgree(const TELPropEditor& editor, F value)
{
    // Index 0 is read without a check, which relies on Bind having refused an empty list. A single
    // instance agrees with itself without any comparison, and values need just an == operator; a
    // floating-point NaN in several instances counts as differing.
    auto first = value(0);
    for (int i = 1; i < editor.InstanceCount(); ++i)
        if (!(value(i) == first))
            return false;
    return true;
}

// The published properties of the objects as sub-rows; nil objects give none.
void AddObjectSubProps(const std::vector<TObject*>& objects, std::vector<TELSubProp>& subProps)
{
    if (objects.empty() || objects[0] == nullptr)
        return;
    // One property list is used for all the objects, so they must share exactly the same class. A
    // nil or a differing class anywhere in the list yields no sub-rows at all, not a partial set.
    for (TObject* obj : objects)
        if (obj == nullptr || obj->ClassType() != objects[0]->ClassType())
            return;
    for (const TPropInfo* p : GetPropList(objects[0]->ClassType())) {
        TELSubProp sub;
        // Editor stays empty here, which tells the inspector to choose one itself from Prop and
        // Instances.
        sub.Instances = objects;
        sub.Prop = p;
        subProps.push_back(std::move(sub));
    }
}

} // namespace

// ---- TELPropEditorForClass ----

std::string TELPropEditorForClass::ValueText()
{
    return "(" + PropTypeName() + ")";
}

TELPropAttributes TELPropEditorForClass::Attributes()
{
    return {praSubProperties, praMultiSelect, praReadOnly};
}

// Moves one level down: the objects held by the property become the instances of the sub-rows, so
// editing a sub-row changes those objects and not the reference to them.
void TELPropEditorForClass::GetSubProps(std::vector<TELSubProp>& subProps)
{
    std::vector<TObject*> objects;
    for (int i = 0; i < InstanceCount(); ++i)
        objects.push_back(GetObjValue(i));
    AddObjectSubProps(objects, subProps);
}

// Compares object identity, so two separate objects with equal contents count as different.
bool TELPropEditorForClass::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetObjValue(i); });
}

// ---- TELPropEditorForString ----

std::string TELPropEditorForString::ValueText()
{
    return GetStrValue();
}

void TELPropEditorForString::SetValueText(const std::string& value)
{
    SetStrValue(value);
}

bool TELPropEditorForString::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetStrValue(i); });
}

// ---- TELPropEditorForInteger ----

std::string TELPropEditorForInteger::ValueText()
{
    return IntToStr(GetOrdValue());
}

void TELPropEditorForInteger::SetValueText(const std::string& value)
{
    int64_t v = StrToInt64(value);
    const TTypeInfo* t = PropTypeInfo();
    // The bounds are checked before anything is written, so a refused number leaves every instance
    // as it was. With bounds 0 and 255, "300" raises the error naming both limits. Types of
    // another kind skip the check.
    if (t->Kind == tkInteger && (v < t->MinValue || v > t->MaxValue))
        throw EPropertyError("Value must be between " + IntToStr(t->MinValue) + " and " + IntToStr(t->MaxValue));
    SetOrdValue(v);
}

bool TELPropEditorForInteger::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetOrdValue(i); });
}

// ---- TELPropEditorForComponent ----

namespace {

TComponent* TopOwner(TComponent* c)
{
    // Climbs until a component has no owner; nil in gives nil out.
    while (c != nullptr && c->Owner() != nullptr)
        c = c->Owner();
    return c;
}

// Visits every component the root owns, and those they own, each before what it owns.
template <class F> void ForEachOwned(TComponent* root, F&& visit)
{
    if (root == nullptr)
        return;
    // The root itself is not visited, just what lies below it. The count is read again on each
    // pass, and visit must not add or remove components, since that would shift the indexes.
    for (int i = 0; i < root->ComponentCount(); ++i) {
        TComponent* c = root->Components(i);
        visit(c);
        ForEachOwned(c, visit);
    }
}

TComponent* EditorRootOf(TELPropEditor& editor)
{
    // The host's root wins when it names one. Otherwise the first instance's topmost owner is
    // used; an instance that is no component gives nil, and the walk over owned components then
    // finds nothing.
    if (editor.Host() != nullptr)
        if (TComponent* root = editor.Host()->EditorRoot())
            return root;
    return TopOwner(dynamic_cast<TComponent*>(editor.Instance(0)));
}

} // namespace

std::string TELPropEditorForComponent::ValueText()
{
    // A nil reference and an object that is not a component both show as empty text, which
    // SetValueText reads back as nil.
    auto* c = dynamic_cast<TComponent*>(GetObjValue());
    return c != nullptr ? c->Name() : std::string();
}

TComponent* TELPropEditorForComponent::FindComponent(const std::string& name)
{
    TComponent* found = nullptr;
    TClass cls = PropClass();
    ForEachOwned(EditorRootOf(*this), [&](TComponent* c) {
        // The walk cannot stop early, so the test on found keeps the first match in visiting order
        // when several components share a name. A component of the wrong class is passed over,
        // letting a later one with the same name match.
        if (found == nullptr && SameText(c->Name(), name) && (cls == nullptr || c->InheritsFrom(cls)))
            found = c;
    });
    return found;
}

void TELPropEditorForComponent::SetValueText(const std::string& value)
{
    // Empty text clears the reference and must be handled before the search, which could otherwise
    // match a component that has no name.
    if (value.empty()) {
        SetObjValue(nullptr);
        return;
    }
    TComponent* c = FindComponent(value);
    if (c == nullptr)
        throw EPropertyError("Invalid property value");
    SetObjValue(c);
}

TELPropAttributes TELPropEditorForComponent::Attributes()
{
    TELPropAttributes a{praMultiSelect, praComponentRef};
    if (HasSetter())
        a = a + TELPropAttributes{praValueList, praSortList};
    else
        a.Include(praReadOnly);
    // Sub-rows are offered just when all instances refer to the same component. They are volatile
    // because choosing another component replaces the object whose properties they show.
    if (GetObjValue() != nullptr && AllEqual())
        a = a + TELPropAttributes{praSubProperties, praVolatileSubProperties};
    return a;
}

void TELPropEditorForComponent::FillValueList(TStrings* list)
{
    TClass cls = PropClass();
    ForEachOwned(EditorRootOf(*this), [&](TComponent* c) {
        // Unnamed components are left out because their empty text would mean nil when set. The
        // class test is the same as in FindComponent, so each name listed can be found again.
        if (!c->Name().empty() && (cls == nullptr || c->InheritsFrom(cls)))
            list->Add(c->Name());
    });
}

void TELPropEditorForComponent::GetSubProps(std::vector<TELSubProp>& subProps)
{
    std::vector<TObject*> objects;
    for (int i = 0; i < InstanceCount(); ++i)
        objects.push_back(GetObjValue(i));
    AddObjectSubProps(objects, subProps);
}

bool TELPropEditorForComponent::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetObjValue(i); });
}

// ---- Own editors by type kind ----

namespace {

// A type with a base, such as a subrange, has its names looked up on that base; a type without one
// stands for itself.
const TTypeInfo* EnumBase(const TTypeInfo* t)
{
    return t->BaseType != nullptr ? t->BaseType : t;
}

} // namespace

std::string TELEnumPropEditor::ValueText()
{
    return GetEnumName(PropTypeInfo(), GetOrdValue());
}

void TELEnumPropEditor::SetValueText(const std::string& value)
{
    const TTypeInfo* t = PropTypeInfo();
    int v = GetEnumValue(t, value);
    // The ordinal found for the name must lie within this type's own bounds. That also covers a
    // subrange, where a name may belong to the base enumeration and still be outside the
    // property's range.
    if (v < t->MinValue || v > t->MaxValue)
        throw EPropertyError("Invalid property value");
    SetOrdValue(v);
}

TELPropAttributes TELEnumPropEditor::Attributes()
{
    return {praMultiSelect, praValueList, praSortList};
}

void TELEnumPropEditor::FillValueList(TStrings* list)
{
    const TTypeInfo* t = PropTypeInfo();
    for (int64_t v = t->MinValue; v <= t->MaxValue; ++v)
        list->Add(GetEnumName(t, v));
}

bool TELEnumPropEditor::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetOrdValue(i); });
}

std::string TELSetPropEditor::ValueText()
{
    return SetToString(PropTypeInfo(), GetOrdValue(), true);
}

void TELSetPropEditor::SetValueText(const std::string& value)
{
    // The text replaces the whole set in every instance, unlike an element sub-row, which changes
    // one bit and leaves the others.
    SetOrdValue(StringToSet(PropTypeInfo(), value));
}

TELPropAttributes TELSetPropEditor::Attributes()
{
    return {praMultiSelect, praSubProperties, praReadOnly};
}

void TELSetPropEditor::GetSubProps(std::vector<TELSubProp>& subProps)
{
    const TTypeInfo* element = PropTypeInfo()->CompType;
    if (element == nullptr)
        return;
    for (int64_t v = element->MinValue; v <= element->MaxValue; ++v) {
        auto editor = std::make_unique<TELSetElementPropEditor>();
        // Each element editor is bound to the same property and instances as the set itself, and
        // then told its bit. An element type running from 0 to 2 gives three sub-rows, in
        // ascending order.
        editor->Bind(Host(), Instances(), Prop());
        editor->BindElement(static_cast<int32_t>(v));
        TELSubProp sub;
        sub.Editor = std::move(editor);
        subProps.push_back(std::move(sub));
    }
}

bool TELSetPropEditor::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetOrdValue(i); });
}

std::string TELSetElementPropEditor::ValueText()
{
    // The shift is done before the &, so this picks out bit number element_. A set value of 5
    // (binary 101) gives "True" for elements 0 and 2 and "False" for element 1.
    return (GetOrdValue() >> element_ & 1) != 0 ? "True" : "False";
}

void TELSetElementPropEditor::SetValueText(const std::string& value)
{
    // The text is decoded before the loop, so an unknown word raises the error with no instance
    // changed.
    bool on;
    if (SameText(value, "True"))
        on = true;
    else if (SameText(value, "False"))
        on = false;
    else
        throw EPropertyError("Invalid property value");
    // Each instance's own bits are read and written back, because SetOrdValue would give them all
    // one mask and lose their differences. Turning on element 1 makes instances holding 1 and 4
    // hold 3 and 6; turning off element 2 makes them 1 and 0.
    for (int i = 0; i < InstanceCount(); ++i) {
        int64_t bits = GetOrdValue(i);
        bits = on ? bits | (int64_t(1) << element_) : bits & ~(int64_t(1) << element_);
        SetOrdProp(Instance(i), Prop(), bits);
    }
}

TELPropAttributes TELSetElementPropEditor::Attributes()
{
    return {praMultiSelect, praValueList, praSortList};
}

void TELSetElementPropEditor::FillValueList(TStrings* list)
{
    list->Add("False");
    list->Add("True");
}

std::string TELSetElementPropEditor::PropName()
{
    // The row is titled with the element's name instead of the property's, which all the sibling
    // rows share.
    return GetEnumName(EnumBase(PropTypeInfo()->CompType), element_);
}

bool TELSetElementPropEditor::AllEqual()
{
    // Just this element's bit is compared. Sets 1 and 3 differ as a whole but agree on element 0,
    // so that sub-row still shows a value.
    return AllAgree(*this, [this](int i) { return GetOrdValue(i) >> element_ & 1; });
}

std::string TELInt64PropEditor::ValueText()
{
    return IntToStr(GetOrdValue());
}

void TELInt64PropEditor::SetValueText(const std::string& value)
{
    SetOrdValue(StrToInt64(value));
}

bool TELInt64PropEditor::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetOrdValue(i); });
}

// A character shows as itself when printable, else as "#" and its code; both forms are read back.
std::string TELCharPropEditor::ValueText()
{
    int64_t c = GetOrdValue();
    // The bounds leave out the space, which would look like an empty cell: it shows as "#32".
    // Codes from 127 up also take the "#" form.
    if (c > 32 && c < 127)
        return std::string(1, static_cast<char>(c));
    return "#" + IntToStr(c);
}

void TELCharPropEditor::SetValueText(const std::string& value)
{
    const TTypeInfo* t = PropTypeInfo();
    int64_t c;
    // Length is tested first, so a lone "#" is the character itself and "5" is the digit with code
    // 53, not code 5. "#65" sets the character shown as "A". The unsigned cast keeps bytes above
    // 127 from turning negative and failing the range check.
    if (value.size() == 1)
        c = static_cast<unsigned char>(value[0]);
    else if (value.size() > 1 && value[0] == '#')
        c = StrToInt64(value.substr(1));
    else
        throw EPropertyError("Invalid property value");
    if (c < t->MinValue || c > t->MaxValue)
        throw EPropertyError("Invalid property value");
    SetOrdValue(c);
}

bool TELCharPropEditor::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetOrdValue(i); });
}

std::string TELFloatPropEditor::ValueText()
{
    long double v = GetFloatValue();
    // Accessors deliver long double, so the value is narrowed to its stored precision before
    // formatting. A single holding 0.1 is about 0.1000000015 when widened to double, digits the
    // property never meant to hold.
    if (PropTypeInfo()->FloatType == ftSingle)
        return FloatToStr(static_cast<float>(v));
    return FloatToStr(static_cast<double>(v));
}

void TELFloatPropEditor::SetValueText(const std::string& value)
{
    SetFloatValue(StrToFloat(value));
}

bool TELFloatPropEditor::AllEqual()
{
    return AllAgree(*this, [this](int i) { return GetFloatValue(i); });
}

std::string TELColorPropEditor::ValueText()
{
    return ColorToString(static_cast<TColor>(GetOrdValue()));
}

void TELColorPropEditor::SetValueText(const std::string& value)
{
    // Replaces the integer editor's version, so the inherited check against the type's bounds does
    // not run for colours.
    SetOrdValue(StringToColor(value));
}

TELPropAttributes TELColorPropEditor::Attributes()
{
    return {praMultiSelect, praValueList, praDialog};
}

void TELColorPropEditor::FillValueList(TStrings* list)
{
    for (const TIdentMapEntry& e : ColorIdentMap())
        list->Add(e.Name);
}

void TELColorPropEditor::Edit()
{
    TColorDialog dialog(nullptr);
    dialog.SetColor(static_cast<TColor>(GetOrdValue()));
    // Cancelling returns before the write, so neither the instances nor the host notice. After OK
    // the colour goes to every instance first, and the host is told afterwards so that it reads
    // the new value.
    if (!dialog.Execute())
        return;
    SetOrdValue(dialog.Color());
    Modified();
}

std::string TELMethodPropEditor::ValueText()
{
    TMethod m = GetMethodProp(Instance(0), Prop());
    // The target may have been destroyed while the property still refers to it, so its liveness is
    // tested before the call through m.Data. Unassigned and stale handlers both show as empty
    // text.
    if (m.Code == nullptr || m.Data == nullptr || !IsLiveInstance(m.Data))
        return std::string();
    return m.Data->MethodName(m.Code);
}

TELPropAttributes TELMethodPropEditor::Attributes()
{
    return {praMultiSelect, praReadOnly};
}

bool TELMethodPropEditor::AllEqual()
{
    return AllAgree(*this, [this](int i) {
        TMethod m = GetMethodProp(Instance(i), Prop());
        // Code and target must both match: the same method on two different objects counts as two
        // values.
        return std::pair(m.Code, m.Data);
    });
}

// ---- Registry ----

namespace {

std::vector<TELPropEditorRecord>& Records()
{
    // Built on first use, so start-up code in other source files can register editors whatever
    // order static objects are initialised in.
    static std::vector<TELPropEditorRecord> records;
    return records;
}

bool IsClassType(const TTypeInfo* t)
{
    return t != nullptr && t->Kind == tkClass && t->ClassType != nullptr;
}

// Both class types and a derived from b.
bool ClassTypeDerives(const TTypeInfo* a, const TTypeInfo* b)
{
    return IsClassType(a) && IsClassType(b) && a->ClassType->InheritsFrom(b->ClassType);
}

bool RecordMatches(const TELPropEditorRecord& r, const TTypeInfo* type, TClass instanceClass, const std::string& name)
{
    // Types match by identity of their type record, and class types also by inheritance. A record
    // made for a base class therefore serves properties of derived classes, while an integer type
    // needs its own record.
    if (r.PropertyType != type && !ClassTypeDerives(type, r.PropertyType))
        return false;
    // A record tied to a class needs an instance class to compare with, so a nil instanceClass
    // matches just the records open to any class.
    if (r.ObjectClass != nullptr && (instanceClass == nullptr || !instanceClass->InheritsFrom(r.ObjectClass)))
        return false;
    return r.PropertyName.empty() || SameText(r.PropertyName, name);
}

} // namespace

void RegisterPropertyEditor(const TTypeInfo* propertyType, TClass objectClass, const std::string& propertyName,
                            TELPropEditorClass editorClass)
{
    Assert(propertyType != nullptr && editorClass != nullptr && editorClass->InheritsFrom(TELPropEditor::StaticClass()),
           "RegisterPropertyEditor needs a property type and an editor class");
    // A repeated registration keeps its old position and does not become the newest, which matters
    // because FindPropertyEditor prefers later records. The name is compared here with case,
    // though matching ignores case.
    for (TELPropEditorRecord& r : Records())
        if (r.PropertyType == propertyType && r.ObjectClass == objectClass && r.PropertyName == propertyName &&
            r.EditorClass == editorClass)
            return;
    Records().push_back({propertyType, objectClass, propertyName, editorClass});
}

TELPropEditorClass FindPropertyEditor(const TTypeInfo* propertyType, TClass instanceClass,
                                      const std::string& propertyName)
{
    const std::vector<TELPropEditorRecord>& records = Records();
    const TELPropEditorRecord* choice = nullptr;
    // Runs from the newest record to the oldest, so between equally specific records the later
    // registration stays chosen. The pointer into the vector holds because nothing is registered
    // during the search.
    for (size_t i = records.size(); i-- > 0;) {
        const TELPropEditorRecord& r = records[i];
        if (!RecordMatches(r, propertyType, instanceClass, propertyName))
            continue;
        if (choice == nullptr) {
            choice = &r;
            continue;
        }
        // An older record takes over if it names a class or a property where the current choice
        // names none, or if its type is closer to the property's. Say record 0 names "Caption" and
        // record 1, for the same type, names nothing: the loop picks record 1 first, then record 0
        // replaces it for Caption, while other properties keep record 1.
        bool namesClass = r.ObjectClass != nullptr && choice->ObjectClass == nullptr;
        bool namesProp = !r.PropertyName.empty() && choice->PropertyName.empty();
        bool narrowerType = choice->PropertyType != propertyType && r.PropertyType != choice->PropertyType &&
                            ClassTypeDerives(r.PropertyType, choice->PropertyType);
        if (namesClass || namesProp || narrowerType)
            choice = &r;
    }
    return choice != nullptr ? choice->EditorClass : nullptr;
}

TELPropEditorClass DefaultPropertyEditor(const TTypeInfo* propertyType)
{
    if (propertyType == nullptr)
        return TELPropEditor::StaticClass();
    // Tested by type identity ahead of the switch, since the kind alone cannot tell a colour from
    // other types of that kind.
    if (propertyType == FindTypeInfo("TColor"))
        return TELColorPropEditor::StaticClass();
    switch (propertyType->Kind) {
    case tkEnumeration:
        return TELEnumPropEditor::StaticClass();
    case tkSet:
        return TELSetPropEditor::StaticClass();
    case tkInteger:
        return TELPropEditorForInteger::StaticClass();
    case tkInt64:
        return TELInt64PropEditor::StaticClass();
    case tkChar:
    case tkWChar:
        return TELCharPropEditor::StaticClass();
    case tkFloat:
        return TELFloatPropEditor::StaticClass();
    case tkString:
    case tkLString:
    case tkWString:
        return TELPropEditorForString::StaticClass();
    case tkClass:
        // Components are a special case of class types and must be tested first: they are
        // references picked from a list, while other objects get the read-only class editor with
        // sub-rows.
        if (propertyType->ClassType != nullptr && propertyType->ClassType->InheritsFrom(TComponent::StaticClass()))
            return TELPropEditorForComponent::StaticClass();
        return TELPropEditorForClass::StaticClass();
    case tkMethod:
        return TELMethodPropEditor::StaticClass();
    default:
        return TELPropEditor::StaticClass();
    }
}

TELPropEditorClass ChoosePropertyEditor(const TTypeInfo* propertyType, TClass instanceClass,
                                        const std::string& propertyName)
{
    TELPropEditorClass found = FindPropertyEditor(propertyType, instanceClass, propertyName);
    return found != nullptr ? found : DefaultPropertyEditor(propertyType);
}

std::unique_ptr<TELPropEditor> CreatePropertyEditor(TELPropEditorClass editorClass, TELPropEditorHost* host,
                                                    std::vector<TObject*> instances, const TPropInfo* prop)
{
    Assert(editorClass != nullptr && editorClass->InheritsFrom(TELPropEditor::StaticClass()),
           "Not a property editor class");
    // The new object is owned as a TObject until the cast has succeeded, so a failure on the way
    // still frees it. Ownership then passes to the typed pointer, with nothing that can throw
    // between the release and the new owner.
    std::unique_ptr<TObject> made(editorClass->Create());
    auto* editor = dynamic_cast<TELPropEditor*>(made.get());
    Assert(editor != nullptr, "Not a property editor class");
    made.release();
    std::unique_ptr<TELPropEditor> result(editor);
    result->Bind(host, std::move(instances), prop);
    return result;
}

const std::vector<TELPropEditorRecord>& PropertyEditorRecords()
{
    return Records();
}

void ClearPropertyEditors()
{
    Records().clear();
}

// ---- Categories ----

namespace {

// Takes one of two forms: Type alone, or ObjectClass together with Pattern. A set Type decides by
// itself and the other fields are not looked at.
struct TCategoryFilter {
    const TTypeInfo* Type = nullptr;
    TClass ObjectClass = nullptr;
    std::string Pattern;
};

struct TCategory {
    std::string Name;
    std::vector<TCategoryFilter> Filters;
};

std::vector<TCategory>& Categories()
{
    static std::vector<TCategory> categories;
    return categories;
}

TCategory& CategoryNamed(const std::string& name)
{
    // Names are matched without case, and the spelling of the first registration is kept. The
    // returned reference lasts until another category is added, because growing the vector can
    // move its elements.
    for (TCategory& c : Categories())
        if (SameText(c.Name, name))
            return c;
    Categories().push_back({name, {}});
    return Categories().back();
}

bool FilterMatches(const TCategoryFilter& f, TClass instanceClass, const TPropInfo* prop)
{
    // The type must be the very same one; unlike in the editor registry, a derived class type does
    // not match.
    if (f.Type != nullptr)
        return prop->PropType == f.Type;
    return instanceClass != nullptr && instanceClass->InheritsFrom(f.ObjectClass) &&
           MatchPropNamePattern(f.Pattern, prop->Name);
}

} // namespace

bool MatchPropNamePattern(const std::string& pattern, const std::string& name)
{
    // "*" matches any run of characters; after a mismatch the last "*" takes one more character.
    std::string p = LowerCase(pattern);
    std::string n = LowerCase(name);
    size_t pi = 0, ni = 0, star = std::string::npos, resume = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = ni;
        } else if (pi < p.size() && p[pi] == n[ni]) {
            ++pi;
            ++ni;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may consist of "*" alone, each matching
    // nothing. In the "ShowHint" case this skips the final "*" and the result is true.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

void RegisterPropCategory(const std::string& name, std::initializer_list<const TTypeInfo*> propertyTypes)
{
    RegisterPropCategory(name, std::vector<const TTypeInfo*>(propertyTypes));
}

void RegisterPropCategory(const std::string& name, const std::vector<const TTypeInfo*>& propertyTypes)
{
    TCategory& c = CategoryNamed(name);
    for (const TTypeInfo* t : propertyTypes) {
        Assert(t != nullptr, "RegisterPropCategory needs a property type");
        c.Filters.push_back({t, nullptr, {}});
    }
}

void RegisterPropCategory(const std::string& name, TClass objectClass, std::initializer_list<const char*> patterns)
{
    std::vector<std::string> list(patterns.begin(), patterns.end());
    RegisterPropCategory(name, objectClass, list);
}

void RegisterPropCategory(const std::string& name, TClass objectClass, const std::vector<std::string>& patterns)
{
    // Checked before the category is looked up, so a failed check adds no empty category.
    // FilterMatches later calls InheritsFrom with this class.
    Assert(objectClass != nullptr, "RegisterPropCategory needs an object class");
    TCategory& c = CategoryNamed(name);
    for (const std::string& p : patterns)
        c.Filters.push_back({nullptr, objectClass, p});
}

void RegisterStandardCategories()
{
    // A property may fall into several categories: ParentBiDiMode is in Locale by name and in
    // Visual through "Parent*". Calling this again adds duplicate filters but no new categories,
    // and lookups give the same result.
    TClass control = TControl::StaticClass();
    RegisterPropCategory("Drag, Drop and Docking", control, {"*Drag*", "*Dock*"});
    RegisterPropCategory("Help and Hints", control, {"Help*", "*Hint*"});
    RegisterPropCategory("Layout", control,
                         {"Left", "Top", "Width", "Height", "Align", "Anchors", "Constraints", "AutoSize", "Client*"});
    RegisterPropCategory("Linkage", control, {"*Menu", "Action"});
    RegisterPropCategory("Locale", control, {"BiDiMode", "ParentBiDiMode"});
    RegisterPropCategory("Input", control,
                         {"Enabled", "TabStop", "TabOrder", "On*Key*", "On*Mouse*", "OnClick", "OnDblClick"});
    RegisterPropCategory("Visual", control, {"Visible", "Color", "Font", "Caption", "Cursor", "Parent*"});
}

std::vector<std::string> PropCategoryNames()
{
    std::vector<std::string> names;
    for (const TCategory& c : Categories())
        names.push_back(c.Name);
    return names;
}

std::vector<std::string> PropertyCategories(TClass instanceClass, const TPropInfo* prop)
{
    std::vector<std::string> names;
    for (const TCategory& c : Categories())
        for (const TCategoryFilter& f : c.Filters)
            if (FilterMatches(f, instanceClass, prop)) {
                names.push_back(c.Name);
                // One matching filter is enough; going on could list the same category twice.
                break;
            }
    // The fallback name is added just to this result, so PropCategoryNames does not list it unless
    // someone registers a category of that name.
    if (names.empty())
        names.push_back(sMiscellaneousCategory);
    return names;
}

void ClearPropCategories()
{
    Categories().clear();
}

} // namespace vx
