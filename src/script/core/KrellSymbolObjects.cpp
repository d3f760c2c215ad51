// The symbol table's part that needs script objects and class records: routine values and member look-ups.
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

// Each routine row from fromId on starts with an integer in its value slot, the position of its
// script code, and ends with a delegate object in that slot. Rows that already hold an object are
// skipped, so the method can run again after more routines were added. A fromId below 1 starts at
// row 1.
void TKrellSymbolTable::CreateDelegates(int32_t fromId)
{
    TKrellClassList& classes = *EngineCore->ClassList;
    TKrellClassRec* delegateClass = classes.FindClass("TKrellDelegate");
    if (delegateClass == nullptr)
        throw TKrellScriptFailure("Class \"Delegate\" not imported");
    for (int32_t id = std::max(fromId, 1); id <= Card; ++id) {
        if (Rec(id).Knd != KindSUB || Rec(id).Addr == nullptr)
            continue;
        const Variant& value = *Rec(id).Addr;
        if (value.VType == varMachineObject)
            continue;
        const int32_t code = IsEmptyOrNull(value) ? 0 : value.AsInteger();
        std::unique_ptr<TKrellMethodDefinition> definition;
        if (code == 0) {
            // A routine without a script body: the methods of its class of that name call its library routine.
            if (TKrellClassRec* owner = classes.GetClassById(Rec(id).Level)) {
                const std::string name = GetName(id);
                for (int32_t i = 0; i < owner->Members.Count(); ++i) {
                    TKrellMemberRec* m = owner->Members.GetRecord(i);
                    if (m->Kind != mkMethod || !TextEquals(m->GetName(), name))
                        continue;
                    // One definition is made at the first matching member and serves every further
                    // match. The members keep a bare pointer to it, while ownership goes to the
                    // delegate below through release(). With no match the delegate gets a null
                    // definition.
                    if (!definition) {
                        definition = std::make_unique<TKrellMethodDefinition>(nullptr, false, nullptr, GetCount(id),
                                                                              nullptr, GetName(GetRoutineNameId(id)));
                        definition->BindExternal(*EngineCore, id);
                    }
                    m->Definition = definition.get();
                }
            }
        }
        auto* delegate = new TKrellDelegate(EngineCore, id, code, definition.release());
        delegate->Name = GetName(id);
        ScriptObjectToVariant(CreateDelegateObject(delegateClass, delegate), *Rec(id).Addr);
    }
}

TKrellMemberRec* TKrellSymbolTable::FindMember(int32_t id, int32_t mode)
{
    TKrellScriptObject* object = nullptr;
    bool fromAncestor = false;
    return FindMemberEx(id, mode, object, fromAncestor);
}

// A negative id names a host definition, whose class comes from its owner (class record 0 when it
// has none). A positive id must hold a live object, whose own class record is searched. All failed
// look-ups return null with object either null or the live object that was asked, so callers can
// tell the two apart.
TKrellMemberRec* TKrellSymbolTable::FindMemberEx(int32_t id, int32_t mode, TKrellScriptObject*& object,
                                                 bool& fromAncestor)
{
    object = nullptr;
    fromAncestor = false;
    if (id == 0)
        return nullptr;
    TKrellClassList& classes = *EngineCore->ClassList;
    const TKrellClassRec* classRec = nullptr;
    if (id < 0) {
        const TKrellDefinition* d = GlobalDefinitionList->GetRecordByIndex(-id);
        if (d->Owner == nullptr)
            classRec = classes.GetRecord(0);
        else if (auto* owner = dynamic_cast<TKrellClassDefinition*>(d->Owner))
            classRec = owner->FindClassRec(*EngineCore);
    } else {
        const Variant* value = DerefVariant(GetAddress(id));
        if (value->VType != varMachineObject)
            return nullptr;
        object = static_cast<TKrellScriptObject*>(value->VPointer);
        // The value holds a bare pointer: the object is followed only while the scripter holds it.
        if (!EngineCore->ScriptObjects->IsLiveObject(object)) {
            object = nullptr;
            return nullptr;
        }
        classRec = object->ClassRec;
    }
    if (classRec == nullptr)
        return nullptr;
    const bool ignoreCase = EngineCore->Code.UpCase;
    const int32_t nameIndex = GetNameIndex(id);
    TKrellMemberRec* m = classRec->FindMemberEx(nameIndex, mode, ignoreCase, fromAncestor);
    // The constructor can be named after its class or as "New": when neither is a member name
    // itself, the search is repeated for the Create name. A real member called "New" therefore
    // wins over the constructor.
    if (m == nullptr) {
        const std::string& name = GetNameList()[nameIndex];
        if (TextEquals(name, classRec->Name) || TextEquals(name, "New"))
            m = classRec->FindMemberEx(CreateNameIndex, mode, ignoreCase, fromAncestor);
    }
    if (m != nullptr)
        m->CheckAccess();
    return m;
}

TKrellScriptObject* TKrellSymbolTable::RefObject(int32_t id) const
{
    const Variant* value = DerefVariant(GetAddress(id));
    // The value holds a bare pointer: it is followed only while the scripter holds the object it was made for.
    if (!EngineCore->ScriptObjects->IsLiveReference(*value)) {
        EngineCore->DumpAll();
        throw TKrellScriptFailure("Incompatible types");
    }
    return static_cast<TKrellScriptObject*>(value->VPointer);
}

Variant* TKrellSymbolTable::RefSlot(int32_t id, bool write) const
{
    const TKrellProperty* property = nullptr;
    return RefSlot(id, write, property);
}

// The address alone does not identify an object, since a new object may be allocated where a freed
// one was; the serial tells them apart. A changed class record, member name or property count also
// makes the remembered slot stale.
inline bool TKrellSymbolTable::TRefSlotCache::Answers(const TKrellScriptObject& object, const Variant& value,
                                               int32_t nameIndex) const
{
    return Object == &object && Serial == VariantObjectSerial(value) && ClassRec == object.ClassRec &&
           NameIndex == nameIndex && PropertyCount == object.Properties.Count();
}

Variant* TKrellSymbolTable::CachedRefSlot(int32_t id) const
{
    int32_t declaredType = 0;
    return CachedRefSlot(id, declaredType);
}

// A fast path that answers only from the cache: null means "not known here", not "no such member",
// and the caller has to go through RefSlot. Unlike RefObject it raises nothing for a dead
// reference.
Variant* TKrellSymbolTable::CachedRefSlot(int32_t id, int32_t& declaredType) const
{
    declaredType = 0;
    if (id <= 0 || static_cast<size_t>(id) >= refSlots_.size())
        return nullptr;
    const Variant* value = DerefVariant(Rec(id).Addr);
    // The liveness test first: a freed object's address and serial stay in the entry's value.
    if (!EngineCore->ScriptObjects->IsLiveReference(*value))
        return nullptr;
    const TRefSlotCache& cache = refSlots_[static_cast<size_t>(id)];
    if (!cache.Answers(*static_cast<const TKrellScriptObject*>(value->VPointer), *value, GetNameIndex(id)))
        return nullptr;
    declaredType = cache.DeclaredType;
    return cache.Slot;
}

// Finds the storage of a member named by a reference row. Null means that the storage cannot be
// handed out directly (host object, host property, method accessor), and GetValue, SetValue and
// ClearValue then go through the object by name. property tells SetValue which declared type the
// value has to fit.
Variant* TKrellSymbolTable::RefSlot(int32_t id, bool write, const TKrellProperty*& property) const
{
    TKrellScriptObject* object = RefObject(id);
    property = nullptr;
    const int32_t nameIndex = GetNameIndex(id);
    TRefSlotCache* cache = nullptr;
    if (id > 0) {
        if (refSlots_.size() <= static_cast<size_t>(id))
            refSlots_.resize(records_.size());
        cache = &refSlots_[static_cast<size_t>(id)];
        if (cache->Answers(*object, *DerefVariant(Rec(id).Addr), nameIndex)) {
            property = cache->Property;
            return cache->Slot;
        }
    }
    if (object->ClassRec == nullptr || object->HasHostDefinition())
        return nullptr;
    TKrellProperty* p = object->FindProperty(nameIndex);
    property = p;
    if (p == nullptr) {
        TKrellMemberRec* m = object->ClassRec->FindMember(nameIndex, 0, true);
        if (m == nullptr)
            throw TKrellScriptFailure("Property \"" + GetName(id) + "\" not found");
        // Until an object writes the member, reads come from the class's own slot. The first write
        // gives the object a property of its own, started from that slot, so other objects keep
        // reading the class's value.
        if (!write)
            return DerefVariant(GetAddress(m->Id));
        p = object->AddProperty(nameIndex, DerefVariant(GetAddress(m->Id)), m);
    }
    property = p;
    if (p->Member != nullptr)
        p->Member->CheckAccess();
    if (p->GetDefinition() != nullptr || (p->Member != nullptr && p->Member->ViaHostProperty != 0))
        return nullptr;
    const TKrellMemberRec* m = p->Member;
    // Members with accessors are not cached, as their slot depends on reading or writing. Private
    // ones with an owner are not cached either: a cache hit returns before CheckAccess, which has
    // to run at each use of them.
    if (cache != nullptr && p->ReadId() == 0 && p->WriteId() == 0 &&
        (m == nullptr || m->Id == 0 || m->Owner == nullptr || (m->Flags & mfPrivate) == 0)) {
        *cache = TRefSlotCache{object,
                               VariantObjectSerial(*DerefVariant(Rec(id).Addr)),
                               object->ClassRec,
                               nameIndex,
                               object->Properties.Count(),
                               p->ValuePtr,
                               p,
                               p->DeclaredTypeId()};
        return p->ValuePtr;
    }
    const int32_t accessor = write ? p->WriteId() : p->ReadId();
    // A property that is read through an accessor and has no writer.
    if (write && accessor == 0 && p->Member != nullptr && p->Member->Kind == mkProperty && p->ReadId() != 0)
        throw TKrellScriptFailure("Cannot write read-only property " + GetName(id));
    if (accessor == 0)
        return p->ValuePtr;
    // An accessor that is a field is served straight from that field's slot, while property still
    // names the outer property. For an accessor that is a method the result is null, so that it
    // gets called.
    const TKrellMemberRec* field = object->ClassRec->FindMemberById(accessor);
    if (field == nullptr || field->Kind != mkField)
        return nullptr;
    TKrellProperty* f = object->FindProperty(field->GetNameIndex());
    return f != nullptr ? f->ValuePtr : nullptr;
}

} // namespace vx
