// The class table of a scripter: one class record per class, record, enumeration, interface, array type and
// namespace that a script declares or touches, with its members. Host classes are imported on demand from the
// global definition list. Names are compared through the scripter's name list: a name is its index there.
#pragma once

#include "rtl/SystemObject.h"
#include "script/core/KrellRunTime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {

class TKrellEngineCore;
class TKrellClassRec;
class TKrellClassList;
class TKrellDefinition;
class TKrellClassDefinition;
class TKrellScriptObject;
struct TTypeInfo;
class TStream;
class TKrellMemberPool;
using TKrellGUID = std::array<uint8_t, 16>;

// Member kinds.
enum : int32_t { mkField = 1, mkNestedClass = 2, mkConstant = 3, mkMethod = 4, mkProperty = 6 };
// Member and class flags.
enum : uint8_t { mfDefault = 1, mfPrivate = 4, mfStatic = 8, mfVirtual = 0x20 };
// Class flag of a namespace.
inline constexpr uint8_t cfNamespace = 8;

// The index of a name in the scripter's name list (entered when new) and of its upper-cased spelling.
int32_t UpperNameIndexOf(int32_t nameIndex, TKrellEngineCore& scripter);

// One member of one class.
class TKrellMemberRec : public TObject {
public:
    TKrellMemberRec(int32_t id, TKrellClassRec* owner);

    TKrellEngineCore* GetScripter() const;
    // The symbol table's name of Id; empty without an owner.
    std::string GetName() const;
    int32_t GetNameIndex() const;
    bool IsStatic() const { return (Flags & mfStatic) != 0; }
    bool HasDefinition() const { return Definition != nullptr; }
    // Reads the compiled form: ids (above 0) moved by idOffset, the code address (above 0) by codeOffset; the
    // upper-cased name comes from the symbol table's name of Id.
    void LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset);
    // Refuses a private member used while running outside its class hierarchy: PC goes to the member's
    // declaration and "Undeclared identifier %s" is raised with its name.
    void CheckAccess() const;

    int32_t Id;
    int32_t ReadId = 0;
    int32_t WriteId = 0;
    int32_t Address = 0;
    uint8_t Flags = 0;
    int32_t Kind = 0;
    TKrellDefinition* Definition = nullptr;
    int32_t UpperNameIndex = 0;
    TKrellClassRec* Owner;
    uint8_t DeclaredByScript;
    uint8_t ViaHostProperty = 0;
    int32_t Extra = 0;
    // A method named Initialize: the class's initializer.
    uint8_t ClassInitializer = 0;
    // Declared in a unit's implementation part.
    uint8_t UnitImplementation = 0;
    // The pool that holds the record (nil for one made by new); FreeMemberRec gives its room back there.
    TKrellMemberPool* Pool = nullptr;
};

// Room for member records in blocks, each twice the one before (or as large as asked for): an import of thousands
// of host members takes a few blocks, not one allocation per member. Room given back is taken again first. The pool
// outlives every record it holds (the class list that owns it frees its classes first).
class TKrellMemberPool {
public:
    TKrellMemberPool() = default;
    TKrellMemberPool(const TKrellMemberPool&) = delete;
    TKrellMemberPool& operator=(const TKrellMemberPool&) = delete;

    // A new record of the pool.
    TKrellMemberRec* Make(int32_t id, TKrellClassRec* owner);
    // Room for that many more records in one block, when the blocks have less.
    void Reserve(size_t more);
    void Give(TKrellMemberRec* record);

private:
    struct TSlot {
        alignas(TKrellMemberRec) unsigned char Bytes[sizeof(TKrellMemberRec)];
    };
    std::vector<std::unique_ptr<TSlot[]>> blocks_;
    size_t used_ = 0;
    size_t capacity_ = 0;
    std::vector<TSlot*> free_;
};

// Destroys a member record and frees its room, in its pool or from the heap.
void FreeMemberRec(TKrellMemberRec* record);

// Counts the changes to the members and ancestors of every class of every scripter: what a look-up of a member
// found holds while the count stays the same.
uint64_t KrellMemberChanges();
void NoteKrellMemberChange();

// An index from int32 keys to int32 values in one array (open addressing): no block per entry, so a class with
// thousands of members is indexed and freed without thousands of allocations. Never walked.
class TKrellIntIndex {
public:
    // The value under key; nil when none.
    const int32_t* Find(int32_t key) const;
    // Enters key with value unless key is there; true when entered.
    bool TryEmplace(int32_t key, int32_t value);
    // Sets the value under key, entering key when new.
    void Assign(int32_t key, int32_t value);
    // The same, giving the value that key had before; absent when key was new.
    int32_t Exchange(int32_t key, int32_t value, int32_t absent);
    void Reserve(size_t total);
    void Clear();
    size_t Size() const { return size_; }

private:
    struct TSlot {
        int32_t Key = 0;
        int32_t Value = 0;
        bool Used = false;
    };
    size_t SlotOf(int32_t key) const;
    void Grow(size_t slots);

    std::vector<TSlot> slots_;
    size_t size_ = 0;
    // 64 less the number of bits of a slot index.
    int shift_ = 64;
};

// The members of a class, keyed by the name index under which each was added; owns them. Exact keys and
// upper-case names are indexed: a key look-up answers the last member added under it, an upper-case look-up
// the first in list order.
class TKrellMemberList {
public:
    explicit TKrellMemberList(TKrellClassRec* owner) : Owner(owner) {}
    ~TKrellMemberList();
    TKrellMemberList(const TKrellMemberList&) = delete;
    TKrellMemberList& operator=(const TKrellMemberList&) = delete;

    TKrellMemberRec* Add(int32_t key, TKrellMemberRec* member);
    // Room for that many more members without growing the tables on the way.
    void Reserve(int32_t more);
    int32_t Count() const { return static_cast<int32_t>(members_.size()); }
    TKrellMemberRec* GetRecord(int32_t i) const;
    int32_t GetKey(int32_t i) const;
    // The last member added under key; nil when none.
    TKrellMemberRec* Find(int32_t key) const;
    // Every member under key, in list order.
    std::vector<int32_t> PositionsOf(int32_t key) const;
    // The positions of the members under one key as a chain: the last added (-1 when none), and from a position the
    // one added before it under the same key (-1 at the first).
    int32_t LastPositionOf(int32_t key) const;
    int32_t PreviousOfSameKey(int32_t position) const { return previousOfKey_[static_cast<size_t>(position)]; }
    // Position of the first member whose UpperNameIndex matches; -1 when none and for an index of 0 or less.
    int32_t IndexOfUpperName(int32_t upperNameIndex) const;
    // The member of that name in the owner class or its ancestors (each next ancestor found by its AncestorName):
    // in each class the exact key first, then (ignoreCase) the first of the same upper-cased name.
    int32_t FindId(const std::string& name, bool ignoreCase) const;
    TKrellMemberRec* FindMember(const std::string& name, bool ignoreCase) const;
    // Removes and frees the first member that FindMember finds.
    void RemoveMember(const std::string& name, bool ignoreCase);
    // Reads an Int32 count and that many compiled members, each keyed by the name of its Id.
    void LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset);
    // The member with that Id in the owner class or its ancestors (by Ancestor); nil when none.
    TKrellMemberRec* FindMemberById(int32_t id) const;
    // The first nested class (kind 2) of that upper-cased name; nil when none.
    TKrellMemberRec* FindNestedByUpperName(int32_t upperNameIndex) const;
    bool HasNestedClassId(int32_t id) const { return nestedIds_.contains(id); }
    void Delete(int32_t i);
    // Removes and frees every member the predicate picks, keeping the others in order, in one pass.
    void RemoveIf(const std::function<bool(const TKrellMemberRec&)>& pick);
    // Gives a member of this list another Id.
    void SetMemberId(TKrellMemberRec* member, int32_t id);

    TKrellClassRec* Owner;

private:
    void Reindex();
    // Enters the member at position (the last of the list) in the indexes.
    void Index(int32_t position);

    std::vector<int32_t> keys_;
    std::vector<TKrellMemberRec*> members_;
    // Per position, the previous position under the same key.
    std::vector<int32_t> previousOfKey_;
    TKrellIntIndex lastByKey_;
    TKrellIntIndex firstByUpper_;
    TKrellIntIndex firstById_;
    TKrellIntIndex firstNestedByUpper_;
    std::unordered_multiset<int32_t> nestedIds_;
};

// One class.
class TKrellClassRec : public TObject {
public:
    explicit TKrellClassRec(TKrellEngineCore* scripter);

    // ---- look-ups
    // The exact key, else (ignoreCase) the first member of the same upper-cased name.
    TKrellMemberRec* FindOwnMember(int32_t nameIndex, bool ignoreCase) const;
    // Mode 0: own class, then up the Ancestor chain; 1: ancestors only; 2: own class only; others: nil.
    TKrellMemberRec* FindMember(int32_t nameIndex, int32_t mode, bool ignoreCase) const;
    TKrellMemberRec* FindMemberEx(int32_t nameIndex, int32_t mode, bool ignoreCase, bool& fromAncestor) const;
    // The ids of the overloads of a method: mode 2 own methods under exactly that key, 1 the ancestor's (re-resolved
    // from AncestorName), 0 own ones or else the ancestor's.
    void FindMethodIds(int32_t nameIndex, int32_t mode, TKrellIds& ids);
    int32_t FindNestedClassId(int32_t nameIndex) const;
    bool HasNestedClassId(int32_t id) const { return Members.HasNestedClassId(id); }
    TKrellMemberRec* FindMemberById(int32_t id) const { return Members.FindMemberById(id); }
    // Operator methods: the method of exactly that name with a positive id and two parameters (one for the unary
    // form) whose types are exactly the given ones, else (binary) the first declared whose parameter types accept
    // them; 0 when none.
    int32_t FindBinaryOperator(const std::string& name, int32_t leftType, int32_t rightType) const;
    int32_t FindUnaryOperator(const std::string& name, int32_t type) const;

    // ---- class facts
    // The nearest host class definition along the Ancestor chain; nil for purely scripted classes.
    TKrellClassDefinition* GetHostDefinition() const;
    bool HasHostDefinition() const { return GetHostDefinition() != nullptr; }
    TClass GetHostClass() const;
    bool IsNamespace() const { return (Flags & cfNamespace) != 0; }
    bool InheritsFromId(int32_t classId) const;
    std::string GetName() const { return Name; }

    // ---- adding script members; each returns the member
    TKrellMemberRec* AddField(int32_t id, uint8_t flags);
    TKrellMemberRec* AddMethod(int32_t id, uint8_t flags);
    // The existing member under the key, if any.
    TKrellMemberRec* AddProperty(int32_t id, uint8_t flags);
    // The existing nested class under the key, if any.
    TKrellMemberRec* AddNestedClass(int32_t id, uint8_t flags);
    void RemoveMemberById(int32_t id);

    // ---- adding members for host definitions (the definitions' Import)
    TKrellMemberRec* AddHostMethod(TKrellDefinition* definition);
    TKrellMemberRec* AddHostField(TKrellDefinition* definition);
    TKrellMemberRec* AddHostRecordField(TKrellDefinition* definition);
    TKrellMemberRec* AddHostProperty(TKrellDefinition* definition);
    TKrellMemberRec* AddHostConstant(TKrellDefinition* definition);
    TKrellMemberRec* AddHostVariable(TKrellDefinition* definition);
    TKrellMemberRec* AddHostObject(TKrellDefinition* definition);
    TKrellMemberRec* AddVirtualObject(TKrellDefinition* definition);
    TKrellMemberRec* AddHostInterfaceVar(TKrellDefinition* definition);
    // A published property of the host class: kind 6, Id 0, served through the host's type information.
    TKrellMemberRec* AddPublishedProperty(const std::string& name);
    // Reads the compiled form of a class: names, ids, kind, members and initialisation positions.
    void LoadFromStream(TStream& stream, int32_t idOffset, int32_t codeOffset);

    int32_t NameIndex = 0;
    int32_t UpperNameIndex = 0;
    TKrellClassRec* Ancestor = nullptr;
    TKrellScriptObject* ClassObject = nullptr;
    std::string Name;
    std::string OwnerName;
    std::string AncestorName;
    TKrellEngineCore* Scripter;
    // The pool of the class list that holds the record, where its host members are made; nil outside a list.
    TKrellMemberPool* MemberPool = nullptr;
    int32_t ClassId = 0;
    int32_t ModuleIndex = 0;
    uint8_t Flags = 0;
    TKrellMemberList Members{this};
    uint8_t Kind = 0;
    uint8_t InlineData = 0;
    TKrellClassRec* Owner = nullptr;
    TKrellClassDefinition* HostDefinition = nullptr;
    TKrellIds InitPositions;
    int32_t CompiledTag = 0;
    int32_t ElementType = 0;
    const TTypeInfo* TypeInfo = nullptr;
    uint8_t HasHandlers = 0;
    uint8_t IsStaticArray = 0;
    uint8_t IsSet = 0;
    // A static array declared by a script (a generated record holding the bounds L1..Ln, H1..Hn and the element
    // storage fItems): its number of dimensions, which gives its elements a direct path; 0 for other classes.
    int32_t ScriptArrayRank = 0;
    // The type its elements are declared of (a symbol id), while it is compiled.
    int32_t ScriptArrayElementType = 0;
    // The name indexes of L1..Ln and fItems, found at the first element access.
    std::vector<int32_t> ScriptArrayNames;

private:
    TKrellMemberRec* AddScriptMember(int32_t id, uint8_t flags, int32_t kind);
    // Members of values that a scripter-local definition gives get a symbol entry of their own.
    TKrellMemberRec* AddHostValue(TKrellDefinition* definition, int32_t symbolKind, int32_t memberKind);
};

// The class records of a scripter, keyed by ClassId. Record 0 is the global namespace "NonameNamespace".
class TKrellClassList {
public:
    explicit TKrellClassList(TKrellEngineCore* scripter);
    ~TKrellClassList();
    TKrellClassList(const TKrellClassList&) = delete;
    TKrellClassList& operator=(const TKrellClassList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(records_.size()); }
    TKrellClassRec* GetRecord(int32_t i) const;
    TKrellClassRec* AddClass(int32_t classId, const std::string& name, const std::string& ownerName,
                             const std::string& ancestorName, uint8_t flags, uint8_t kind, bool withUpperName);
    TKrellClassRec* GetClassById(int32_t classId) const;
    // The newest record of that name (ignoring case), else the host class of that name imported with its owner
    // and registered parents, else the same for the name's type alias; nil when none.
    TKrellClassRec* FindClass(const std::string& name);
    // Only the records already present.
    bool HasClass(const std::string& name) const;
    // The record of the instance's class or of its nearest parent that a record or registration knows.
    TKrellClassRec* FindClassForInstance(const TObject* instance);
    TKrellClassRec* FindByHostClass(TClass classRef) const;
    // Nested classes along a path of namespaces from the global namespace.
    TKrellClassRec* FindClassInNamespaces(const std::vector<std::string>* namespacePath, const std::string& name);
    // The newest interface class (host kind 4) of that GUID; nil when none.
    TKrellClassRec* FindInterfaceClass(const TKrellGUID& guid) const;
    // FindMember (nameIndex, mode, ignoring case) on the class of that id; nil when there is no such class.
    TKrellMemberRec* FindMemberOfClass(int32_t classId, int32_t nameIndex, int32_t mode) const;
    // The member of that id in any class, the newest class first.
    TKrellMemberRec* FindMemberByIdInAll(int32_t id) const;
    // Reads one compiled class record and enters it under its class id.
    TKrellClassRec* LoadClass(TStream& stream, int32_t idOffset, int32_t codeOffset);
    // Drops the records from count on (never the global namespace).
    void Truncate(int32_t count);
    // The run baseline: the records present when a run starts.
    void SetBaseline();
    // Deletes the records added since the baseline (host classes imported while running), with the objects of
    // those classes that the host does not own and every reference the list and the scripter keep to them. A
    // record whose class a host-owned object still has stays, with the records it refers to.
    void RestoreBaseline();
    // Drops every class that scripts declared: the nested classes of the global namespace declared by a script,
    // the namespace's own script members and those past the predefined ids, and its initialisation positions.
    void RemoveScriptClasses();
    // The class dump "ClassList.dmp": each class with its ancestor, owner and members by kind.
    void Dump(const std::string& fileName) const;
    // Makes the class objects of the records from fromIndex on and resolves their ancestors and owners by name;
    // fills the references to the predefined classes.
    void LinkClasses(int32_t fromIndex);
    // The script object holding the values of a class's static members, bound to their symbol slots; the class
    // id becomes a TYPE entry referring to it.
    void CreateClassObject(TKrellClassRec* classRec);
    // Imports definitions first..count-1 of a list, then the published properties of the host classes: of every
    // one when first is 0, else of those this call added.
    void ImportDefinitions(const class TKrellDefinitionList& list, int32_t count, int32_t first = 0);
    // The record of a host class definition, as its FindClassRec finds it. While definitions are imported the
    // record found last is remembered with its definition: the members of one class follow each other, and a record
    // found then stays the one found until the import ends (records are only added meanwhile).
    TKrellClassRec* HostClassRecord(TKrellClassDefinition* definition);

    TKrellEngineCore* Scripter;
    int32_t Baseline = 0;
    TKrellClassRec* DelegateClass = nullptr;
    TKrellClassRec* ObjectClass = nullptr;
    TKrellClassRec* BooleanClass = nullptr;
    TKrellClassRec* StringClass = nullptr;
    TKrellClassRec* NumberClass = nullptr;
    TKrellClassRec* DateClass = nullptr;
    TKrellClassRec* FunctionClass = nullptr;
    TKrellClassRec* ArrayClass = nullptr;
    TKrellClassRec* ActiveXObjectClass = nullptr;

private:
    // Deletes these records (never the global namespace) and what refers to them; the others keep their order.
    void DeleteRecords(std::unordered_set<const TKrellClassRec*> doomed);
    void Reindex();
    TKrellClassRec* FindExisting(const std::string& name) const;
    void Enter(TKrellClassRec* record);
    TKrellClassRec* ImportHostClass(TKrellClassDefinition* definition);
    void AddPublishedProperties(TKrellClassRec* record);

    // Holds the host members of the classes; freed after them.
    TKrellMemberPool memberPool_;
    std::vector<TKrellClassRec*> records_;
    // What HostClassRecord found last while definitions are imported.
    bool importing_ = false;
    const TKrellClassDefinition* foundDefinition_ = nullptr;
    TKrellClassRec* foundRecord_ = nullptr;
    std::unordered_map<int32_t, int32_t> byId_;
    std::unordered_map<std::string, std::vector<int32_t>> byUpperName_;
};

} // namespace vx
