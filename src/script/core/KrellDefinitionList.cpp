// The definition list's indexes, look-ups and registrations (the rest of the unit is KrellDefinitions.cpp).
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellChangeEpoch.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace vx {

namespace {

// Keeps a position list ascending. The look-ups rely on this: they walk from the front to meet the
// lowest position first, or from the back to meet the highest. A position from a reused slot can
// land in the middle, so 5 put into {2, 7} gives {2, 5, 7}.
void InsertSorted(std::vector<int32_t>& positions, int32_t position)
{
    positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

// Finds the entry by binary search, so the list has to be sorted. A position that is not there
// changes nothing. A list that becomes empty stays in its map, and readers of the map have to
// allow for that.
void EraseSorted(std::vector<int32_t>& positions, int32_t position)
{
    auto it = std::lower_bound(positions.begin(), positions.end(), position);
    if (it != positions.end() && *it == position)
        positions.erase(it);
}

// Drops the key only when it leads to that definition: another definition may hold it.
template <class Map, class D> void EraseIfHeld(Map& index, const std::string& key, const D* d)
{
    auto it = index.find(key);
    if (it != index.end() && it->second == d)
        index.erase(it);
}

// Walks the whole index and drops each entry that leads to the definition, whatever its key. This
// serves indexes where a definition may stand under a key that can't be told from its present
// fields. The erase call answers the next iterator, so the loop steps on by itself only past
// entries it keeps.
template <class Map, class D> void EraseAllHeld(Map& index, const D* d)
{
    for (auto it = index.begin(); it != index.end();)
        it = it->second == d ? index.erase(it) : std::next(it);
}

// Classes and RTTI types share ClassIndex and both answer to dkClass in FindDef. Null is allowed
// because a freed slot holds no definition.
bool IsClassKind(const TKrellDefinition* d)
{
    return d != nullptr && (d->Kind == dkClass || d->Kind == dkRTTIType);
}

// Lends the method to the parser for the reading of one header; the name and the other parts are
// found in the method afterwards. The declaration text must be in the method before the call,
// since no text is passed here.
void ParseByMode(TKrellDeclarationParser& parser, TKrellMethodDefinition* method, TKrellHeaderMode mode)
{
    parser.Definition = method;
    // The guard takes the pointer back on every way out, also when the parse throws. AddDeclared
    // frees its unplaced method in that case while the parser lives on, so a pointer left behind
    // would dangle.
    struct TReset {
        TKrellDeclarationParser& P;
        ~TReset() { P.Definition = nullptr; }
    } reset{parser};
    switch (mode) {
    case TKrellHeaderMode::Method:
        parser.ParseMethodHeader();
        break;
    case TKrellHeaderMode::Routine:
        parser.ParseRoutineHeader();
        break;
    case TKrellHeaderMode::Fake:
        parser.ParseFakeHeader();
        break;
    }
}

// Both letter cases are read, so 'b' and 'B' give 11. Anything else throws, which is how
// TextToGUID turns down a text that has the right shape but a wrong digit.
uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    throw EConvertError("'" + std::string(1, c) + "' is not a valid hexadecimal digit");
}

} // namespace

// Writes the braced form with lower-case digits. The first three groups are kept low byte first,
// the last eight bytes in reading order: bytes 00 04 02 00 at the start give "{00020400-". Callers
// that use the text as an index key put it through UpperCaseName first.
std::string GUIDToText(const TKrellGUID& g)
{
    // A byte is promoted to a signed int before a shift, so the top byte is made unsigned first:
    // from 0x80 on it would reach the sign bit.
    const uint32_t d1 = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<uint32_t>(g[3]) << 24);
    const uint32_t d2 = g[4] | (g[5] << 8);
    const uint32_t d3 = g[6] | (g[7] << 8);
    // The text takes 38 characters and its closing zero, 39 bytes in all.
    char text[40];
    std::snprintf(text, sizeof text, "{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}", d1, d2, d3, g[8], g[9],
                  g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

// The reverse of GUIDToText, for either letter case. The shape is checked before a digit is read:
// a length of 38, the braces, and dashes at 9, 14, 19 and 24. The length check comes first in the
// condition and keeps the fixed offsets used here inside the text.
TKrellGUID TextToGUID(const std::string& text)
{
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        throw EConvertError("'" + text + "' is not a valid GUID value");
    // Reads digits from the left, four bits each: "1f" gives 1, then 1 * 16 + 15 = 31. Eight
    // digits just fill the 32 bits.
    auto hex = [&](size_t pos, size_t digits) {
        uint32_t v = 0;
        for (size_t i = 0; i < digits; ++i)
            v = (v << 4) | HexValue(text[pos + i]);
        return v;
    };
    TKrellGUID g{};
    const uint32_t d1 = hex(1, 8), d2 = hex(10, 4), d3 = hex(15, 4);
    // Low byte first, as GUIDToText expects it: 0x00020400 is stored as 00 04 02 00.
    for (int i = 0; i < 4; ++i)
        g[static_cast<size_t>(i)] = static_cast<uint8_t>(d1 >> (8 * i));
    g[4] = static_cast<uint8_t>(d2);
    g[5] = static_cast<uint8_t>(d2 >> 8);
    g[6] = static_cast<uint8_t>(d3);
    g[7] = static_cast<uint8_t>(d3 >> 8);
    // Text offsets of the last eight bytes, two digits each. The step from 22 to 25 passes over
    // the dash at 24.
    const size_t d4[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i)
        g[8 + i] = static_cast<uint8_t>(hex(d4[i], 2));
    return g;
}

// ---- bookkeeping ------------------------------------------------------------------------------------------------

namespace {

// Stamps of all lists from one sequence: a list made where a freed one was never repeats its stamps.
uint64_t NextChangeStamp()
{
    // Atomic, so that lists on different threads can draw stamps without a lock and no two draw
    // the same one. The first stamp is 1.
    static std::atomic<uint64_t> last{0};
    const uint64_t stamp = ++last;
    NoteKrellChangeEpoch();
    return stamp;
}

} // namespace

// The newest list's parser becomes the shared DeclarationParser. When no parser can be made yet,
// Parser stays null and the shared pointer keeps what it had; AddDeclared then decides whether a
// declaration can wait.
TKrellDefinitionList::TKrellDefinitionList(bool threadShared)
    : ThreadShared(threadShared ? 1 : 0), changeStamp_(NextChangeStamp())
{
    Parser = MakeDeclarationParser();
    if (Parser)
        DeclarationParser = Parser.get();
}

// DeclarationParser only borrows a list's parser, so it has to be turned away before this list's
// parser is freed. The test against this covers the global list itself going away: there is then
// no list to fall back on and the pointer becomes null.
TKrellDefinitionList::~TKrellDefinitionList()
{
    // Registrations go on with the global list's parser when a newer list goes away.
    if (DeclarationParser == Parser.get())
        DeclarationParser = GlobalDefinitionList != nullptr && GlobalDefinitionList != this
                                ? GlobalDefinitionList->Parser.get()
                                : nullptr;
    // Clear leaves this index as it is, so it is emptied here.
    ClassRefIndex.Clear();
    Clear();
}

// Frees the definitions and empties the indexes that lead to them, so pointers and positions
// handed out earlier are dead afterwards. The pending declarations have to go too, because they
// point at definitions in items_. The parser is kept, and the list can be filled again. The new
// stamp marks the list as changed.
void TKrellDefinitionList::Clear()
{
    changeStamp_ = NextChangeStamp();
    pending_.clear();
    items_.clear();
    owned_.clear();
    byName_.clear();
    byIndex_.clear();
    byClassRef_.clear();
    unnamedDynArrays_.clear();
    elementsToCome_.clear();
    freeSlots_.clear();
    ClassIndex.Clear();
    ConstantIndex.Clear();
    MethodNameIndex.clear();
    FieldNameIndex.clear();
    RTTITypeNameIndex.clear();
    ConstantNameIndex.clear();
    InterfaceIndex.clear();
}

// The one form of key for members: owner TFoo and name Bar give "TFOO.BAR", no owner gives "BAR".
// Registration, look-up and removal have to build it alike, or an entry would outlive its
// definition.
std::string TKrellDefinitionList::MemberKey(const TKrellDefinition* owner, const std::string& name)
{
    return UpperCaseName(owner != nullptr ? owner->Name + "." + name : name);
}

// Takes ownership, gives the definition its Index and position, and enters it by name, owner, kind
// and class reference. Name, Owner and Kind must be final before the call, since the indexes are
// built from them; a later change of name or class reference goes through Rename or NoteClassRef.
// MethodNameIndex and ConstantNameIndex are not touched here: the callers fill them.
TKrellDefinition* TKrellDefinitionList::Place(std::unique_ptr<TKrellDefinition> definition, bool reuseFreeSlot)
{
    TKrellDefinition* d = definition.get();
    d->List = this;
    d->Index = NextIndex();
    changeStamp_ = NextChangeStamp();
    int32_t position;
    // Reuse keeps the list from growing when objects, constants and record fields come and go. It
    // also parts position from Index: a definition with Index 12 put into slot 5 needs the note
    // byIndex_[12] = 5.
    if (reuseFreeSlot && !freeSlots_.empty()) {
        position = *freeSlots_.begin();
        freeSlots_.erase(freeSlots_.begin());
        items_[static_cast<size_t>(position)] = std::move(definition);
    } else {
        position = static_cast<int32_t>(items_.size());
        items_.push_back(std::move(definition));
    }
    d->Position = position;
    // A definition at the position of its own Index is found there (GetRecordByIndex); only the others are noted.
    if (d->Index != position)
        byIndex_[d->Index] = position;
    d->NameKey = TKrellNameKey(d->Name);
    // A name without lower-case letters serves as its own key. Either way the key must equal
    // UpperCaseName of the name, because the look-ups, Rename and Forget ask with that.
    InsertSorted(byName_[d->NameKey.HasLower ? d->NameKey.Upper : d->Name], position);
    if (d->Owner != nullptr)
        InsertSorted(owned_[d->Owner], position);
    if (IsClassKind(d))
        ClassIndex.Add(position);
    else if (d->Kind == dkConstant)
        ConstantIndex.Add(position);
    // Covers a class that comes with its reference already set. A class that gets it later is
    // entered by NoteClassRef.
    if (d->Kind == dkClass) {
        if (TClass ref = static_cast<TKrellClassDefinition*>(d)->ClassRef)
            InsertSorted(byClassRef_[ref], position);
    }
    return d;
}

TKrellDefinition* TKrellDefinitionList::Add(std::unique_ptr<TKrellDefinition> definition)
{
    return Place(std::move(definition), false);
}

// Changes the class reference of a class and moves its entry in byClassRef_ along. ClassRef should
// be set through here once the class is placed, or FindClassDefByRef would go on answering by the
// old reference. For a class that isn't in this list only the field changes.
void TKrellDefinitionList::NoteClassRef(TKrellClassDefinition* c, TClass classRef)
{
    if (c->ClassRef == classRef)
        return;
    const int32_t position = PositionOf(c);
    // The old entry is found by the old reference, so it has to go before the field is
    // overwritten.
    if (c->ClassRef != nullptr && position >= 0) {
        auto it = byClassRef_.find(c->ClassRef);
        if (it != byClassRef_.end())
            EraseSorted(it->second, position);
    }
    c->ClassRef = classRef;
    if (classRef != nullptr && position >= 0)
        InsertSorted(byClassRef_[classRef], position);
}

// Moves the position from the old name's list to the new one's. The old key is made from d->Name,
// so that field must still hold the name the definition was entered under. Only byName_ follows:
// entries in MethodNameIndex or ConstantNameIndex stay under the old key.
void TKrellDefinitionList::Rename(TKrellDefinition* d, const std::string& name)
{
    const int32_t position = PositionOf(d);
    if (position >= 0) {
        auto it = byName_.find(UpperCaseName(d->Name));
        if (it != byName_.end())
            EraseSorted(it->second, position);
        InsertSorted(byName_[UpperCaseName(name)], position);
    }
    d->Name = name;
    d->NameKey = TKrellNameKey(name);
}

// Answers the list itself, not a copy. Placing or forgetting a member of this owner changes it, so
// a caller that does so while walking needs a copy, as Forget makes. An owner without members gets
// a shared empty list.
const std::vector<int32_t>& TKrellDefinitionList::OwnedBy(const TKrellDefinition* owner) const
{
    static const std::vector<int32_t> none;
    auto it = owned_.find(owner);
    return it != owned_.end() ? it->second : none;
}

int32_t TKrellDefinitionList::PositionOf(const TKrellDefinition* definition) const
{
    // A definition knows its place; one of another list, or one that is gone from here, has none in this list.
    if (definition == nullptr || definition->List != this || definition->Position < 0 ||
        definition->Position >= Count() || items_[static_cast<size_t>(definition->Position)].get() != definition)
        return -1;
    return definition->Position;
}

// A valid position can still answer null, namely when the definition there was removed and its
// slot has not been filled again.
TKrellDefinition* TKrellDefinitionList::GetRecord(int32_t position) const
{
    if (position < 0 || position >= Count())
        throw EListError("List index out of bounds (" + std::to_string(position) + ")");
    return items_[static_cast<size_t>(position)].get();
}

// Looks up by Index, which stays with a definition, not by position. While no slot has been reused
// the two tend to agree, so the slot with that number is tried first.
TKrellDefinition* TKrellDefinitionList::GetRecordByIndex(int32_t index) const
{
    if (index >= 0 && index < Count()) {
        TKrellDefinition* d = items_[static_cast<size_t>(index)].get();
        // The slot may be free or hold a definition with another Index, so the number is checked
        // before the slot is believed.
        if (d != nullptr && d->Index == index)
            return d;
    }
    if (auto it = byIndex_.find(index); it != byIndex_.end())
        return items_[static_cast<size_t>(it->second)].get();
    // An unknown Index is an error here, not a null answer. The hook, when set, is called before
    // the exception leaves.
    if (KrellDefinitionDumpRequest != nullptr)
        KrellDefinitionDumpRequest();
    throw Exception("Error in TDefinitionList.GetRecordByIndex");
}

// Takes a position, not an Index. A freed slot and a definition of another kind both come out of
// the cast as null and throw, so the callers can use the result unchecked.
TKrellClassDefinition* TKrellDefinitionList::ClassAt(int32_t position) const
{
    auto* c = dynamic_cast<TKrellClassDefinition*>(GetRecord(position));
    if (c == nullptr)
        throw Exception("Error in TDefinitionList.GetRecordByIndex");
    return c;
}

// ---- look-ups ---------------------------------------------------------------------------------------------------

TKrellDefinition* TKrellDefinitionList::FindDef(const std::string& name, int32_t kind,
                                                const TKrellDefinition* owner) const
{
    // Constants are found by owner and name in one step, without walking the definitions that
    // share the name. A constant from AddSimpleConstant isn't in this index, so it is not found
    // here.
    if (kind == dkConstant) {
        auto it = ConstantNameIndex.find(MemberKey(owner, name));
        return it != ConstantNameIndex.end() ? it->second : nullptr;
    }
    auto it = byName_.find(UpperCaseName(name));
    if (it == byName_.end())
        return nullptr;
    // Positions ascend, so of several matches, such as overloads, the lowest position is answered.
    // The owner must be the very same definition: null finds only definitions without an owner,
    // and ancestors are not searched.
    for (int32_t position : it->second) {
        TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
        if (d == nullptr || d->Owner != owner)
            continue;
        // A request for dkClass also accepts an RTTI type, dkAny accepts whatever has the name and
        // owner, and other kinds must match exactly.
        if (kind == dkClass ? IsClassKind(d) : (kind == dkAny || d->Kind == kind))
            return d;
    }
    return nullptr;
}

std::vector<TKrellDefinition*> TKrellDefinitionList::FindDefs(const std::string& name, int32_t kind,
                                                              const TKrellDefinition* owner) const
{
    std::vector<TKrellDefinition*> found;
    // For these two kinds the answer has at most one entry, the same one that FindDef gives. Other
    // kinds collect all matches in ascending position, which is how a caller gets at overloads.
    if (kind == dkClass || kind == dkConstant) {
        if (TKrellDefinition* d = FindDef(name, kind, owner))
            found.push_back(d);
        return found;
    }
    auto it = byName_.find(UpperCaseName(name));
    if (it == byName_.end())
        return found;
    for (int32_t position : it->second) {
        TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
        if (d != nullptr && d->Owner == owner && (kind == dkAny || d->Kind == kind))
            found.push_back(d);
    }
    return found;
}

// Asks for several owners in one walk over the definitions of that name. The kind is compared
// exactly: dkAny and the RTTI case of dkClass have no special meaning here. A null among the
// owners matches definitions without an owner.
bool TKrellDefinitionList::HasDefOwnedBy(const std::string& name, int32_t kind,
                                         const std::vector<const TKrellDefinition*>& owners) const
{
    if (owners.empty())
        return false;
    auto it = byName_.find(UpperCaseName(name));
    if (it == byName_.end())
        return false;
    for (int32_t position : it->second) {
        const TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
        if (d != nullptr && d->Kind == kind && std::find(owners.begin(), owners.end(), d->Owner) != owners.end())
            return true;
    }
    return false;
}

// Ignores the owner and answers the class added last under that name. Walking from the back gives
// that, because classes are appended and never put into a freed slot. An RTTI type of the same
// name is passed over.
TKrellClassDefinition* TKrellDefinitionList::FindClassDef(const std::string& name) const
{
    auto it = byName_.find(UpperCaseName(name));
    if (it == byName_.end())
        return nullptr;
    for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
        TKrellDefinition* d = items_[static_cast<size_t>(*p)].get();
        if (d != nullptr && d->Kind == dkClass)
            return static_cast<TKrellClassDefinition*>(d);
    }
    return nullptr;
}

// The highest position is the class noted for that reference that was added last. The list can be
// empty when its classes were forgotten or given another reference, so a found key alone proves
// nothing.
TKrellClassDefinition* TKrellDefinitionList::FindClassDefByRef(TClass classRef) const
{
    auto it = byClassRef_.find(classRef);
    if (classRef == nullptr || it == byClassRef_.end() || it->second.empty())
        return nullptr;
    return static_cast<TKrellClassDefinition*>(items_[static_cast<size_t>(it->second.back())].get());
}

// Sees only methods that were entered in MethodNameIndex: those finished with enterInMethodIndex
// and the standard routines with an owner. The index keeps the first method entered under a key,
// so the first overload is answered.
TKrellMethodDefinition* TKrellDefinitionList::FindMethodDef(const std::string& ownerName, const std::string& name) const
{
    auto it = MethodNameIndex.find(UpperCaseName(ownerName + "." + name));
    return it != MethodNameIndex.end() ? static_cast<TKrellMethodDefinition*>(it->second) : nullptr;
}

// Compares the owner by its name, so properties of any class of that name count, and the highest
// position is answered first. Ancestors are not searched.
TKrellPropertyDefinition* TKrellDefinitionList::FindPropertyDef(const std::string& className,
                                                                const std::string& name) const
{
    auto it = byName_.find(UpperCaseName(name));
    if (it == byName_.end())
        return nullptr;
    for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
        TKrellDefinition* d = items_[static_cast<size_t>(*p)].get();
        if (d != nullptr && d->Kind == dkProperty && d->Owner != nullptr && SameText(d->Owner->Name, className))
            return static_cast<TKrellPropertyDefinition*>(d);
    }
    return nullptr;
}

TKrellRecordFieldDefinition* TKrellDefinitionList::FindRecordFieldDef(const TKrellClassDefinition* record,
                                                                      const std::string& name) const
{
    const int32_t recordPosition = PositionOf(record);
    for (int32_t position : OwnedBy(record)) {
        TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
        if (position > recordPosition && d != nullptr && d->Kind == dkRecordField && SameText(d->Name, name))
            return static_cast<TKrellRecordFieldDefinition*>(d);
    }
    return nullptr;
}

// Adds the fields in ascending position behind whatever the strings hold already. Each definition
// goes along as the object of its line; the list remains its owner, so these pointers end with the
// definition.
void TKrellDefinitionList::GetRecordFields(TStrings& strings, const TKrellClassDefinition* record) const
{
    for (int32_t position : OwnedBy(record)) {
        TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
        if (d != nullptr && d->Kind == dkRecordField)
            strings.AddObject(d->Name, d);
    }
}

// Interfaces are keyed by the upper-case text of their GUID, so the binary value is brought into
// that form first. AddInterfaceType makes its entries the same way.
TKrellClassDefinition* TKrellDefinitionList::FindInterfaceDef(const TKrellGUID& guid) const
{
    auto it = InterfaceIndex.find(UpperCaseName(GUIDToText(guid)));
    return it != InterfaceIndex.end() ? static_cast<TKrellClassDefinition*>(it->second) : nullptr;
}

TKrellRTTITypeDefinition* TKrellDefinitionList::FindRTTITypeDef(const std::string& name) const
{
    auto it = RTTITypeNameIndex.find(UpperCaseName(name));
    return it != RTTITypeNameIndex.end() ? it->second : nullptr;
}

// The index is keyed by name, so a search by type info has to walk it all and compares addresses,
// not names.
TKrellRTTITypeDefinition* TKrellDefinitionList::FindRTTITypeDefByInfo(const TTypeInfo* typeInfo) const
{
    for (const auto& [key, d] : RTTITypeNameIndex)
        if (d->TypeInfo == typeInfo)
            return d;
    return nullptr;
}

TKrellDefinition* TKrellDefinitionList::FindFieldDef(const std::string& className, const std::string& name) const
{
    auto it = FieldNameIndex.find(UpperCaseName(className + "." + name));
    return it != FieldNameIndex.end() ? it->second : nullptr;
}

// The part behind the last dot picks the candidates, and the full name decides between them: for
// "TFoo.Bar" all definitions named BAR are tried until one calls itself TFoo.Bar. Case is ignored
// in both steps.
TKrellDefinition* TKrellDefinitionList::FindByFullName(const std::string& text) const
{
    const size_t dot = text.rfind('.');
    auto it = byName_.find(UpperCaseName(dot == std::string::npos ? text : text.substr(dot + 1)));
    if (it == byName_.end())
        return nullptr;
    for (int32_t position : it->second) {
        TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
        if (d != nullptr && SameText(d->GetFullName(), text))
            return d;
    }
    return nullptr;
}

// Goes through byName_, not ConstantNameIndex, so it also finds what AddSimpleConstant made. The
// owner is ignored, and the constant with the highest position is answered.
TKrellConstantDefinition* TKrellDefinitionList::FindNewestConstant(const std::string& name) const
{
    auto it = byName_.find(UpperCaseName(name));
    if (it == byName_.end())
        return nullptr;
    for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
        TKrellDefinition* d = items_[static_cast<size_t>(*p)].get();
        if (d != nullptr && d->Kind == dkConstant)
            return static_cast<TKrellConstantDefinition*>(d);
    }
    return nullptr;
}

// ---- classes and types ------------------------------------------------------------------------------------------

TKrellClassDefinition* TKrellDefinitionList::NewClass(const std::string& name, TKrellDefinition* owner,
                                                      TKrellClassDefinition* ancestor, TKrellStdRoutine readHandler,
                                                      TKrellStdRoutine writeHandler)
{
    // Classes are appended even when slots are free. FindClassDef depends on that, since it takes
    // the highest position for the latest class.
    auto* c = static_cast<TKrellClassDefinition*>(
        Place(std::make_unique<TKrellClassDefinition>(this, owner, name, ancestor), false));
    // The handlers are owned by the class, so the class has to be placed before them.
    SetHandlers(c, readHandler, writeHandler);
    return c;
}

// A null handler leaves the one the class has. A given handler becomes a nameless static routine
// owned by the class, so Forget removes it together with the class. The parameter count is passed
// as -1.
void TKrellDefinitionList::SetHandlers(TKrellClassDefinition* c, TKrellStdRoutine readHandler,
                                       TKrellStdRoutine writeHandler)
{
    if (readHandler != nullptr)
        c->ReadHandler = AddStdRoutine("", readHandler, -1, c, true);
    if (writeHandler != nullptr)
        c->WriteHandler = AddStdRoutine("", writeHandler, -1, c, true);
}

// An existing class of that name under that owner is handed back as it is, without dfStatic being
// added. Calling this again for the same namespace is therefore harmless and yields the same
// definition.
TKrellClassDefinition* TKrellDefinitionList::AddNamespace(const std::string& name, TKrellDefinition* owner)
{
    if (auto* c = dynamic_cast<TKrellClassDefinition*>(FindDef(name, dkClass, owner)))
        return c;
    TKrellClassDefinition* c = NewClass(name, owner, nullptr, nullptr, nullptr);
    c->Flags |= dfStatic;
    return c;
}

// Finds by name alone. The owner and ancestor are used only for a new class: one that exists keeps
// its own, even when other values are passed. Handlers that are given are set in both cases.
TKrellClassDefinition* TKrellDefinitionList::FindOrAddClass(const std::string& name, TKrellDefinition* owner,
                                                            TKrellClassDefinition* ancestor,
                                                            TKrellStdRoutine readHandler, TKrellStdRoutine writeHandler)
{
    if (TKrellClassDefinition* c = FindClassDef(name)) {
        SetHandlers(c, readHandler, writeHandler);
        return c;
    }
    return NewClass(name, owner, ancestor, readHandler, writeHandler);
}

// Makes a class even when the name is taken. From then on FindClassDef answers this one, while the
// older class stays reachable by its position, Index or pointer.
TKrellClassDefinition* TKrellDefinitionList::AddNewClass(const std::string& name, TKrellDefinition* owner,
                                                         TKrellClassDefinition* ancestor, TKrellStdRoutine readHandler,
                                                         TKrellStdRoutine writeHandler)
{
    return NewClass(name, owner, ancestor, readHandler, writeHandler);
}

TKrellClassDefinition* TKrellDefinitionList::AddClassDef(const std::string& name, TKrellDefinition* owner,
                                                         TKrellClassDefinition* ancestor)
{
    return NewClass(name, owner, ancestor, nullptr, nullptr);
}

// Registers a host class together with its ancestors. The recursion goes up to the first parent
// that is registered, or to the root, and builds on the way back, so each class finds its ancestor
// ready: for C under B under A, the order is A, B, C.
TKrellClassDefinition* TKrellDefinitionList::AddClass(TClass classRef)
{
    TKrellClassDefinition* ancestor = nullptr;
    if (TClass parent = classRef->Parent()) {
        ancestor = FindClassDefByRef(parent);
        if (ancestor == nullptr)
            ancestor = AddClass(parent);
    }
    // A class already known by name is adopted here, for instance one declared before its host
    // class was at hand. It receives the class reference in the next step.
    TKrellClassDefinition* c = FindOrAddClass(classRef->Name(), nullptr, ancestor);
    NoteClassRef(c, classRef);
    c->ClassKind = ckClass;
    // This index hands out the Index of the class, not its position. Forget takes the entry out
    // again.
    ClassRefIndex.Add(classRef, c->Index);
    return c;
}

// A class already registered for this reference only gets its handlers set: owner and classKind
// are then ignored. Otherwise missing parents are made first, as plain classes without an owner or
// handlers, whatever was asked for the class itself.
TKrellClassDefinition* TKrellDefinitionList::AddClassEx(TClass classRef, TKrellDefinition* owner, uint8_t classKind,
                                                        TKrellStdRoutine readHandler, TKrellStdRoutine writeHandler)
{
    if (TKrellClassDefinition* c = FindClassDefByRef(classRef)) {
        SetHandlers(c, readHandler, writeHandler);
        return c;
    }
    TKrellClassDefinition* ancestor = nullptr;
    if (TClass parent = classRef->Parent()) {
        ancestor = FindClassDefByRef(parent);
        if (ancestor == nullptr)
            ancestor = AddClassEx(parent, nullptr, ckClass);
    }
    TKrellClassDefinition* c = FindOrAddClass(classRef->Name(), owner, ancestor, readHandler, writeHandler);
    NoteClassRef(c, classRef);
    c->ClassKind = classKind;
    return c;
}

// Tries a registered record first, then a base type, then the aliases, and takes what is left for
// a class. The record comes first because its size belongs to the single type, while the others
// get their size from the type id.
void TKrellDefinitionList::ElementTypeOf(const std::string& elemTypeName, int32_t& typeId, int32_t& size) const
{
    if (const TKrellClassDefinition* record = FindClassDef(elemTypeName);
        record != nullptr && record->ClassKind == ckRecord) {
        typeId = typeRECORD;
        size = record->RecordSize;
        return;
    }
    typeId = BaseTypeIdOf(elemTypeName);
    // An alias (Longint, DWord) names its base type; the chains are short, the bound only guards a circle.
    std::string name = elemTypeName;
    // A name that leads to another alias takes one round for each step: two aliases to a base type
    // end after two rounds. The loop also stops at a name without an alias.
    for (int32_t hop = 0; typeId < 0 && TypeAliasList != nullptr && hop < 8; ++hop) {
        name = GetTypeAlias(name);
        if (name.empty())
            break;
        typeId = BaseTypeIdOf(name);
    }
    // An unknown name counts as a class. SetElementType depends on this to notice a dynamic array
    // whose element type may still be registered.
    if (typeId < 0)
        typeId = typeCLASS;
    size = KrellTypes().GetSize(typeId);
}

// ClassKind must be set before the call, since only a class already marked ckDynArray is noted for
// a later record.
void TKrellDefinitionList::SetElementType(TKrellClassDefinition* c, const std::string& elemTypeName)
{
    c->ElemTypeName = elemTypeName;
    ElementTypeOf(elemTypeName, c->ElemTypeId, c->ElemSize);
    // A dynamic array's element named before its type is registered: taken as a class for now, and looked at again
    // when a record of that name comes.
    if (c->ClassKind == ckDynArray && c->ElemTypeId == typeCLASS && FindClassDef(elemTypeName) == nullptr)
        elementsToCome_[UpperCaseName(elemTypeName)].push_back(c);
}

TKrellClassDefinition* TKrellDefinitionList::AddDynArrayType(const std::string& name, const std::string& elemTypeName,
                                                             TKrellDefinition* owner)
{
    // Only a dynamic-array type of the same element type is reused: a host class of that name stays untouched.
    if (TKrellClassDefinition* c = FindClassDef(name);
        c != nullptr && c->ClassKind == ckDynArray && SameText(c->ElemTypeName, elemTypeName))
        return c;
    // Reached also when the name belongs to another kind of class or to an array of another
    // element. The new type then stands beside the old one, and FindClassDef answers the new one.
    TKrellClassDefinition* c = NewClass(name, owner, nullptr, DynArrayReadHandler, DynArrayWriteHandler);
    c->ClassKind = ckDynArray;
    SetElementType(c, elemTypeName);
    return c;
}

// Shares one type between the unnamed arrays of one element type, so the cache is keyed by the
// element name and not by the name passed in. A cached type is checked before use, and otherwise a
// type is found or made and the cache entry replaced.
TKrellClassDefinition* TKrellDefinitionList::AddUnnamedDynArrayType(const std::string& name,
                                                                    const std::string& elemTypeName)
{
    const std::string key = UpperCaseName(elemTypeName);
    if (auto it = unnamedDynArrays_.find(key); it != unnamedDynArrays_.end()) {
        // Reused while the element type still means what it meant (a record type may have been registered since).
        TKrellClassDefinition* c = PositionOf(it->second) >= 0 ? it->second : nullptr;
        int32_t typeId = 0;
        int32_t size = 0;
        ElementTypeOf(elemTypeName, typeId, size);
        if (c != nullptr && c->ClassKind == ckDynArray && SameText(c->ElemTypeName, elemTypeName) &&
            c->ElemTypeId == typeId && c->ElemSize == size)
            return c;
    }
    // The name (the number of the type in its program) may be held already by an earlier program's type of another
    // element: two classes of one name would share one class record, and one element type. The new one takes a
    // name of its own.
    std::string unique = name;
    // With name "17" held by an array of another element, "17_1" is tried next, then "17_2". The
    // loop ends at a free name or at an array of the same element, and AddDynArrayType then reuses
    // that array.
    for (int32_t k = 1;; ++k) {
        const TKrellClassDefinition* held = FindClassDef(unique);
        if (held == nullptr || (held->ClassKind == ckDynArray && SameText(held->ElemTypeName, elemTypeName)))
            break;
        unique = name + "_" + std::to_string(k);
    }
    TKrellClassDefinition* c = AddDynArrayType(unique, elemTypeName, nullptr);
    unnamedDynArrays_[key] = c;
    return c;
}

// Makes a new type each time, also when an equal one exists, so two programs don't share it.
TKrellClassDefinition* TKrellDefinitionList::AddNewDynArrayType(const std::string& name,
                                                                const std::string& elemTypeName)
{
    TKrellClassDefinition* c = NewClass(name, nullptr, nullptr, DynArrayReadHandler, DynArrayWriteHandler);
    c->ClassKind = ckDynArray;
    SetElementType(c, elemTypeName);
    return c;
}

// Static arrays are made without read and write handlers. Their element type is settled once:
// SetElementType notes only dynamic arrays for a later record, so a record used as the element has
// to be registered before.
TKrellClassDefinition* TKrellDefinitionList::AddArrayType(const std::string& name, const std::string& elemTypeName,
                                                          int32_t low, int32_t high)
{
    TKrellClassDefinition* c = NewClass(name, nullptr, nullptr, nullptr, nullptr);
    c->ClassKind = ckStaticArray;
    SetElementType(c, elemTypeName);
    c->Low = low;
    c->High = high;
    c->IsStaticArray = 1;
    return c;
}

// Makes or adopts the class of that name as a record, then corrects the dynamic arrays that named
// it too early. An array of TPoint made first counts as an array of classes; once TPoint comes
// with size 8, its element becomes typeRECORD with size 8.
TKrellClassDefinition* TKrellDefinitionList::AddRecordType(const std::string& name, int32_t size,
                                                           TKrellDefinition* owner)
{
    TKrellClassDefinition* c = FindOrAddClass(name, owner, nullptr);
    // Kind and size must be set before the arrays are looked at, because ElementTypeOf reads both
    // from this class.
    c->ClassKind = ckRecord;
    c->RecordSize = size;
    if (auto it = elementsToCome_.find(UpperCaseName(name)); it != elementsToCome_.end()) {
        // The waiting arrays are taken out and their entry is dropped first, so each array is
        // corrected once.
        const std::vector<TKrellClassDefinition*> arrays = std::move(it->second);
        elementsToCome_.erase(it);
        for (TKrellClassDefinition* array : arrays)
            if (PositionOf(array) >= 0 && array->ClassKind == ckDynArray && SameText(array->ElemTypeName, name))
                ElementTypeOf(name, array->ElemTypeId, array->ElemSize);
    }
    return c;
}

// A parent that isn't registered is made on the spot from its name and GUID, under the same owner
// and without a parent of its own. Interfaces further up must therefore be registered before, if
// the chain is to reach them.
TKrellClassDefinition* TKrellDefinitionList::AddInterfaceType(const std::string& name, const TKrellGUID& guid,
                                                              TKrellDefinition* owner, const TKrellGUID& parentGUID,
                                                              const std::string& parentName)
{
    TKrellClassDefinition* parent = nullptr;
    if (!parentName.empty()) {
        parent = FindInterfaceDef(parentGUID);
        if (parent == nullptr)
            parent = AddInterfaceType(parentName, parentGUID, owner, TKrellGUID{}, {});
    }
    TKrellClassDefinition* c = FindOrAddClass(name, owner, parent);
    c->ClassKind = ckInterface;
    c->GUID = guid;
    // The first class entered for a GUID keeps it: emplace doesn't replace an entry.
    InterfaceIndex.emplace(UpperCaseName(GUIDToText(guid)), c);
    return c;
}

// Places the RTTI type and then makes what scripts need to use it by name: an alias, a class, or
// constants. The result is the RTTI definition, not the class of the same name, which FindClassDef
// gives.
TKrellRTTITypeDefinition* TKrellDefinitionList::AddRTTIType(const TTypeInfo* typeInfo)
{
    auto* r = static_cast<TKrellRTTITypeDefinition*>(
        Place(std::make_unique<TKrellRTTITypeDefinition>(this, typeInfo), false));
    switch (r->TypeId) {
    // An integer type becomes another name for INTEGER. The check keeps a second registration from
    // adding the alias again.
    case typeINTEGER:
        if (TypeAliasList->IndexOf(typeInfo->Name) < 0)
            TypeAliasList->AddWithNumber(typeInfo->Name, "INTEGER", typeINTEGER);
        break;
    case typeENUMERATION: {
        TKrellClassDefinition* c = FindOrAddClass(typeInfo->Name, nullptr, nullptr);
        c->ClassKind = ckEnumeration;
        // A subrange has the names in its base type, indexed by the full type's values. For a
        // subrange 1 to 2 of a type with three names, the names at 1 and 2 are registered with
        // these values.
        const TTypeInfo* base = typeInfo->BaseType != nullptr ? typeInfo->BaseType : typeInfo;
        const int64_t count = static_cast<int64_t>(base->EnumNames.size());
        // Each value is entered twice, so that scripts can write it plain or behind its type name:
        // clRed and TColor.clRed. Plain names are shared between types: a constant that exists
        // under the same key gets the later value.
        for (TKrellDefinition* owner : {static_cast<TKrellDefinition*>(nullptr), static_cast<TKrellDefinition*>(c)})
            for (int64_t v = std::max<int64_t>(typeInfo->MinValue, 0); v <= typeInfo->MaxValue && v < count; ++v)
                AddConstant(base->EnumNames[static_cast<size_t>(v)], Variant(static_cast<int32_t>(v)), nullptr, 3, true,
                            owner);
        break;
    }
    case typeSET: {
        // The element type is registered first, so its names exist by the time the set type does.
        if (typeInfo->CompType != nullptr)
            AddRTTIType(typeInfo->CompType);
        TKrellClassDefinition* c = FindOrAddClass(typeInfo->Name, nullptr, nullptr);
        c->IsSet = 1;
        c->SetTypeInfo = typeInfo;
        break;
    }
    case typeINTERFACE: {
        std::string parentName = typeInfo->IntfParent != nullptr ? typeInfo->IntfParent->Name : std::string();
        // Both names stand for the same root interface, and the class is looked up as IUnknown
        // here.
        if (SameText(parentName, "IInterface"))
            parentName = "IUnknown";
        // Unlike in AddInterfaceType, a missing parent is not made: the interface then has no
        // ancestor. As FindOrAddClass uses the parent only for a new class, parents have to be
        // registered before their children.
        TKrellClassDefinition* parent = parentName.empty() ? nullptr : FindClassDef(parentName);
        TKrellClassDefinition* c = FindOrAddClass(typeInfo->Name, nullptr, parent);
        c->ClassKind = ckInterface;
        c->InterfaceTypeInfo = typeInfo;
        if (!typeInfo->Guid.empty())
            c->GUID = TextToGUID(typeInfo->Guid);
        break;
    }
    default:
        break;
    }
    return r;
}

// ---- methods ----------------------------------------------------------------------------------------------------

TKrellMethodDefinition* TKrellDefinitionList::AddDeclared(const TDeclaredMethod& m)
{
    // The common path of the methods registered by declaration text. The method stays outside the
    // list until its header is read, because Place needs the final name; if the parser throws, the
    // method is freed and the list is unchanged.
    auto method = std::make_unique<TKrellMethodDefinition>(this, m.IsStatic, m.Owner, 0, nullptr, std::string());
    method->Declaration = m.Declaration;
    method->ClassRef = m.ClassRef;
    method->IsFake = m.IsFake ? 1 : 0;
    // A double underscore anywhere in the declaration marks the method as indexed.
    if (m.Declaration.find("__") != std::string::npos)
        method->IsIndexed = 1;
    std::unique_ptr<TKrellDeclarationParser> own;
    // Each list reads through its own parser; the shared one serves only callers that name no list.
    TKrellDeclarationParser* parser = Parser.get();
    if (m.OwnParser) {
        own = MakeDeclarationParser();
        parser = own.get();
    }
    if (parser == nullptr) {
        // The compiler brings the parser; until it is started the global list keeps the texts to read then.
        if (this != GlobalDefinitionList)
            throw Exception("No declaration parser: the script compiler is not started");
        // Placed now, so that the caller gets its pointer and the position is fixed. The name is
        // still empty, so name look-ups can't find it until ParsePendingDeclarations has run.
        TKrellMethodDefinition* d = static_cast<TKrellMethodDefinition*>(Place(std::move(method), false));
        if (m.IsStatic)
            d->Flags |= dfStatic;
        // The routine is moved or copied into the entry, because the pointers in m lead to the
        // caller's arguments and end with the call.
        pending_.push_back({d, m.Mode, m.Address != nullptr,
                            m.Given != nullptr   ? std::move(*m.Given)
                            : m.Address != nullptr ? *m.Address
                                                   : TKrellNativeRoutine{},
                            m.EnterInMethodIndex});
        return d;
    }
    // The native routine is bound after the header is read, here and for pending declarations
    // alike. Given is preferred over Address because it can be moved, while Address is const and
    // has to be copied.
    ParseByMode(*parser, method.get(), m.Mode);
    if (m.Given != nullptr)
        method->BindNative(std::move(*m.Given));
    else if (m.Address != nullptr)
        method->BindNative(*m.Address);
    // Set after the parse, so the parser can't overwrite it. ParsePendingDeclarations secures the
    // same by saving the flags.
    if (m.IsStatic)
        method->Flags |= dfStatic;
    auto* d = static_cast<TKrellMethodDefinition*>(Place(std::move(method), false));
    FinishMethod(d, m.EnterInMethodIndex);
    return d;
}

// The work that needs the parsed header, shared by AddDeclared and ParsePendingDeclarations. The
// method must be in the list already, as the index keeps a bare pointer to it. Of several methods
// with one key the first stays indexed.
void TKrellDefinitionList::FinishMethod(TKrellMethodDefinition* method, bool enterInMethodIndex)
{
    if (enterInMethodIndex && method->Owner != nullptr)
        MethodNameIndex.emplace(MemberKey(method->Owner, method->Name), method);
    if (method->IsFake != 0 && method->RoutineKind == rkConstructor) {
        // TFoo.Create(...), TFoo(...) and TFoo.New(...) all construct.
        const std::string className = method->ClassRef != nullptr
                                          ? method->ClassRef->Name()
                                          : (method->Owner != nullptr ? method->Owner->Name : std::string());
        // Each copy is a definition of its own under another name. For a constructor Create of
        // TFoo the list gains TFoo and New, both with the same owner. The copies do not enter
        // MethodNameIndex, so FindMethodDef knows them only if another method put that name there.
        for (const std::string& name : {className, std::string("New")}) {
            std::unique_ptr<TKrellMethodDefinition> copy = method->Clone();
            copy->Name = name;
            // These fields are set by hand on top of what Clone carries over. A field added to the
            // method class that the copies need has to be looked at here too.
            copy->Flags = method->Flags;
            copy->IsInterfaceMethod = method->IsInterfaceMethod;
            copy->InterfaceGUID = method->InterfaceGUID;
            copy->Slot = method->Slot;
            copy->ResultIsDynArray = method->ResultIsDynArray;
            Place(std::move(copy), false);
        }
    }
}

// Reads the declarations that the list had to keep while it had no parser. Without a parser it
// does nothing and they go on waiting, so a call too early is harmless. Afterwards each method has
// its name, its native routine and its index entries, as if it had been parsed at once.
void TKrellDefinitionList::ParsePendingDeclarations()
{
    if (Parser == nullptr)
        return;
    std::vector<TPendingDeclaration> pending;
    // Emptied before the loop, so that no declaration is read twice and an addition to pending_
    // can't disturb the walk.
    pending.swap(pending_);
    for (TPendingDeclaration& p : pending) {
        TKrellMethodDefinition* d = p.Definition;
        const uint8_t flags = d->Flags;
        ParseByMode(*Parser, d, p.Mode);
        // The parser may set flags of its own; those from registration, such as dfStatic, are
        // added back.
        d->Flags |= flags;
        const std::string name = d->Name;
        // The method was entered under an empty name, but the parser has already written the real
        // one. Rename takes the old key from d->Name, so the field is emptied first; otherwise the
        // position would stay listed under the empty name.
        d->Name.clear();
        Rename(d, name);
        if (p.HasAddress)
            d->BindNative(std::move(p.Address));
        FinishMethod(d, p.EnterInMethodIndex);
    }
}

TKrellMethodDefinition* TKrellDefinitionList::AddMethodDecl(const std::string& declaration,
                                                            const TKrellNativeRoutine* address, bool isStatic,
                                                            TKrellDefinition* owner)
{
    // Reads with a parser of its own and enters the method in MethodNameIndex, so a property can
    // name it as an accessor later.
    return AddDeclared({declaration, address, isStatic, owner, nullptr, false, TKrellHeaderMode::Method, true, true});
}

// The owner is found by the class reference, so the class should be registered first. Otherwise
// the method is placed without an owner and does not enter MethodNameIndex.
TKrellMethodDefinition* TKrellDefinitionList::AddMethodOfClass(TClass classRef, const std::string& declaration,
                                                               const TKrellNativeRoutine& address)
{
    return AddDeclared({declaration, &address, false, FindClassDefByRef(classRef), classRef, false,
                        TKrellHeaderMode::Method, true, true});
}

// The address is passed twice: as Address, which shows that there is one, and as Given, which lets
// it be moved out of this by-value argument. A fake constructor also gets its two extra names in
// FinishMethod.
TKrellMethodDefinition* TKrellDefinitionList::AddFakeMethodOfClass(TClass classRef, const std::string& declaration,
                                                                   TKrellNativeRoutine address)
{
    return AddDeclared({declaration, &address, false, FindClassDefByRef(classRef), classRef, true,
                        TKrellHeaderMode::Method, true, true, &address});
}

// A routine has no owner and is static. It is found by its plain name through byName_ and not
// through MethodNameIndex.
TKrellMethodDefinition* TKrellDefinitionList::AddRoutine(const std::string& declaration, TKrellNativeRoutine address)
{
    return AddDeclared(
        {declaration, &address, true, nullptr, nullptr, false, TKrellHeaderMode::Routine, false, false, &address});
}

// Uses the list's own parser and leaves MethodNameIndex alone, unlike AddMethodOfClass. A property
// that names its accessors by text won't find this method; AddProperty takes the method itself
// instead.
TKrellMethodDefinition* TKrellDefinitionList::AddMethod(int32_t classPosition, const std::string& declaration,
                                                        TKrellNativeRoutine address)
{
    TKrellClassDefinition* c = ClassAt(classPosition);
    return AddDeclared(
        {declaration, &address, false, c, c->ClassRef, false, TKrellHeaderMode::Method, false, false, &address});
}

// Differs from AddMethod in the header form that is read and in IsFake, which for a constructor
// brings the extra names of FinishMethod.
TKrellMethodDefinition* TKrellDefinitionList::AddFakeMethod(int32_t classPosition, const std::string& declaration,
                                                            TKrellNativeRoutine address)
{
    TKrellClassDefinition* c = ClassAt(classPosition);
    return AddDeclared(
        {declaration, &address, false, c, c->ClassRef, true, TKrellHeaderMode::Fake, false, false, &address});
}

TKrellMethodDefinition* TKrellDefinitionList::AddInterfaceMethod(const TKrellGUID& guid, const std::string& declaration,
                                                                 int32_t slot)
{
    return AddInterfaceMethodWith(guid, declaration, nullptr, slot);
}

TKrellMethodDefinition* TKrellDefinitionList::AddInterfaceMethod(const TKrellGUID& guid, const std::string& declaration,
                                                                 const TKrellNativeRoutine& address, int32_t slot)
{
    return AddInterfaceMethodWith(guid, declaration, &address, slot);
}

TKrellMethodDefinition* TKrellDefinitionList::AddInterfaceMethodWith(const TKrellGUID& guid,
                                                                     const std::string& declaration,
                                                                     const TKrellNativeRoutine* address, int32_t slot)
{
    TKrellClassDefinition* intf = FindInterfaceDef(guid);
    // The interface must be registered by AddInterfaceType before its methods, since only that
    // makes the entry looked up here.
    if (intf == nullptr)
        throw TKrellScriptFailure("Interface \"" + GUIDToText(guid) + "\" not imported");
    // A slot of -1 asks for the next free one. It is the number of methods in the interface and
    // its ancestors: with 3 in the parent and 2 here, the new method gets slot 5. Methods must
    // then be added in their table order, parents first.
    if (slot == -1) {
        slot = 0;
        for (const TKrellClassDefinition* c = intf; c != nullptr; c = c->Ancestor)
            for (int32_t position : OwnedBy(c)) {
                const auto* m =
                    dynamic_cast<const TKrellMethodDefinition*>(items_[static_cast<size_t>(position)].get());
                // A method counts only when it carries the GUID of the class it is listed under,
                // so other members owned by that class don't shift the slots.
                if (m != nullptr && m->IsInterfaceMethod != 0 && m->InterfaceGUID == c->GUID)
                    ++slot;
            }
    }
    // The count above has to be finished before this call, which adds the new method to the
    // members that are counted.
    TKrellMethodDefinition* m = AddMethodDecl(declaration, address, false, intf);
    m->IsInterfaceMethod = 1;
    m->InterfaceGUID = guid;
    m->Slot = slot;
    return m;
}

// Registers a callback without a declaration to parse, so it works before the compiler has brought
// a parser. The caller states the name and the parameter count. With an owner the routine enters
// MethodNameIndex, where an earlier method of the same key keeps its place.
TKrellMethodDefinition* TKrellDefinitionList::AddStdRoutine(const std::string& name, TKrellStdRoutine callback,
                                                            int32_t paramCount, TKrellDefinition* owner, bool isStatic)
{
    auto method = std::make_unique<TKrellMethodDefinition>(this, isStatic, owner, paramCount, callback, name);
    if (isStatic)
        method->Flags |= dfStatic;
    auto* m = static_cast<TKrellMethodDefinition*>(Place(std::move(method), false));
    if (owner != nullptr)
        MethodNameIndex.emplace(MemberKey(owner, name), m);
    return m;
}

// When no class is registered for the reference, the routine has no owner and is found by its
// plain name only; ClassRef is set in any case.
TKrellMethodDefinition* TKrellDefinitionList::AddStdMethodOfClass(TClass classRef, const std::string& name,
                                                                  bool isStatic, int32_t paramCount,
                                                                  TKrellStdRoutine callback)
{
    TKrellMethodDefinition* m = AddStdRoutine(name, callback, paramCount, FindClassDefByRef(classRef), isStatic);
    m->ClassRef = classRef;
    return m;
}

// ---- properties -------------------------------------------------------------------------------------------------

TKrellPropertyDefinition*
TKrellDefinitionList::AddParsedProperty(TKrellClassDefinition* owner, const std::string& declaration,
                                        TKrellDeclarationParser* parser, TKrellMethodDefinition* readMethod,
                                        TKrellMethodDefinition* writeMethod, bool byAccessorNames)
{
    // A property can't wait for the compiler as a method of the global list can: without a parser
    // it is refused.
    if (parser == nullptr)
        throw Exception("No declaration parser: the script compiler is not started");
    const TKrellPropertyParts parts = parser->ParsePropertyDeclaration(declaration, this);
    // The accessors named in the text are looked up in the owner's class by name. They have to be
    // registered before the property, and in a way that enters MethodNameIndex. A name that isn't
    // found leaves that side null, without an error.
    if (byAccessorNames && owner != nullptr) {
        readMethod = parts.ReadName.empty() ? nullptr : FindMethodDef(owner->Name, parts.ReadName);
        writeMethod = parts.WriteName.empty() ? nullptr : FindMethodDef(owner->Name, parts.WriteName);
    }
    // A property of this type is left out of the list and the answer is null, so callers must be
    // ready for no definition.
    if (readMethod != nullptr && SameText(readMethod->TypeName, "TWndMethod"))
        return nullptr;
    auto p = std::make_unique<TKrellPropertyDefinition>(this, owner, parts.Name);
    p->ClassRef = owner != nullptr ? owner->ClassRef : nullptr;
    p->Declaration = declaration;
    p->TypeName = parts.TypeName;
    p->IndexGroupCount = parts.IndexGroupCount;
    p->ReadMethod = readMethod;
    p->WriteMethod = writeMethod;
    if (parts.IsDefault)
        p->Flags |= dfDefault;
    return static_cast<TKrellPropertyDefinition*>(Place(std::move(p), false));
}

// Brings a parser of its own, so the list's parser is not used. The accessors come from the
// declaration text alone.
TKrellPropertyDefinition* TKrellDefinitionList::AddPropertyOfClass(TClass classRef, const std::string& declaration)
{
    std::unique_ptr<TKrellDeclarationParser> own = MakeDeclarationParser();
    return AddParsedProperty(FindClassDefByRef(classRef), declaration, own.get(), nullptr, nullptr, true);
}

TKrellPropertyDefinition* TKrellDefinitionList::AddProperty(int32_t classPosition, TKrellMethodDefinition* readMethod,
                                                            const std::string& declaration,
                                                            TKrellMethodDefinition* writeMethod)
{
    return AddParsedProperty(ClassAt(classPosition), declaration, Parser.get(), readMethod, writeMethod, false);
}

// Builds the text that the parser reads: Count and Integer become "Property Count:Integer;". The
// accessors are passed as definitions because this text names none.
TKrellPropertyDefinition* TKrellDefinitionList::AddPropertyByName(int32_t classPosition,
                                                                  TKrellMethodDefinition* readMethod,
                                                                  const std::string& typeName, const std::string& name,
                                                                  TKrellMethodDefinition* writeMethod)
{
    return AddProperty(classPosition, readMethod, "Property " + name + ":" + typeName + ";", writeMethod);
}

// ---- variables, objects, fields, constants ----------------------------------------------------------------------

TKrellVariableDefinition* TKrellDefinitionList::AddVariable(const std::string& name, const std::string& typeName,
                                                            void* address)
{
    auto v = std::make_unique<TKrellVariableDefinition>(this, nullptr, address, typeName, name);
    v->Flags |= dfStatic;
    return static_cast<TKrellVariableDefinition*>(Place(std::move(v), false));
}

namespace {

// Decides whether a new object or constant has to be brought into the engine at once. A null
// engine counts as not running.
bool IsRunning(const TKrellEngineCore* engineCore)
{
    return engineCore != nullptr && engineCore->State() >= 6 && engineCore->State() <= 8;
}

} // namespace

TKrellDefinition* TKrellDefinitionList::AddObject(const std::string& name, TObject* instance,
                                                  TKrellEngineCore* engineCore, TKrellDefinition* owner)
{
    // Registering the same name again only exchanges the instance. The definition and its Index
    // stay, so whatever refers to them keeps working; Import isn't called in this case.
    if (auto* existing = dynamic_cast<TKrellObjectDefinition*>(FindDef(name, dkObject, owner))) {
        existing->Instance = instance;
        return existing;
    }
    auto o = std::make_unique<TKrellObjectDefinition>(this, owner, name, instance);
    o->Flags |= dfStatic;
    // The definition must be placed before Import, so that it has its List, Index and position
    // when the engine gets it.
    TKrellDefinition* d = Place(std::move(o), true);
    if (IsRunning(engineCore))
        d->Import(*engineCore);
    return d;
}

TKrellRecordFieldDefinition* TKrellDefinitionList::AddRecordField(TKrellClassDefinition* record,
                                                                  const std::string& fieldName, int32_t offset,
                                                                  const std::string& typeName)
{
    // Fields may take freed slots. The record is the owner, so the field is found through OwnedBy
    // and goes when the record is forgotten.
    return static_cast<TKrellRecordFieldDefinition*>(
        Place(std::make_unique<TKrellRecordFieldDefinition>(this, offset, typeName, fieldName, record), true));
}

TKrellConstantDefinition* TKrellDefinitionList::AddConstant(const std::string& name, const Variant& value,
                                                            TKrellEngineCore* engineCore, uint8_t typeTag,
                                                            bool isStatic, TKrellDefinition* owner)
{
    // The key that finds a constant (FindDef) is the key it is entered under: made once.
    std::string key = MemberKey(owner, name);
    // A constant of that owner and name gets the new value and nothing else: typeTag and isStatic
    // are ignored, and the engine isn't told here.
    if (auto it = ConstantNameIndex.find(key); it != ConstantNameIndex.end()) {
        it->second->SetValue(value);
        return static_cast<TKrellConstantDefinition*>(it->second);
    }
    auto c = std::make_unique<TKrellConstantDefinition>(this, owner, value, name);
    c->TypeTag = typeTag;
    if (isStatic)
        c->Flags |= dfStatic;
    auto* d = static_cast<TKrellConstantDefinition*>(Place(std::move(c), true));
    ConstantNameIndex.emplace(std::move(key), d);
    if (IsRunning(engineCore))
        d->Import(*engineCore);
    return d;
}

// Skips the search for an existing constant and the entry in ConstantNameIndex, so the same name
// can be added several times. FindNewestConstant finds these; FindDef does not.
TKrellConstantDefinition* TKrellDefinitionList::AddSimpleConstant(const std::string& name, const Variant& value)
{
    auto c = std::make_unique<TKrellConstantDefinition>(this, nullptr, value, name);
    c->Flags |= dfStatic;
    return static_cast<TKrellConstantDefinition*>(Place(std::move(c), false));
}

// ---- removal ----------------------------------------------------------------------------------------------------

void TKrellDefinitionList::Forget(int32_t position)
{
    TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
    // What the definition owns (a class's members) goes first: it would be left naming its freed owner.
    if (auto it = owned_.find(d); it != owned_.end()) {
        // A copy, because forgetting a member erases it from the owner's list while this loop
        // runs.
        const std::vector<int32_t> members = it->second;
        // A nested call may have emptied a slot already, so each one is checked before it is
        // forgotten.
        for (int32_t member : members)
            if (items_[static_cast<size_t>(member)] != nullptr)
                Forget(member);
    }
    // From here on the definition is taken out of the indexes while it is still alive, because the
    // keys are made from its fields and its owner's name. That is also why members go before their
    // owner.
    if (auto it = byName_.find(UpperCaseName(d->Name)); it != byName_.end())
        EraseSorted(it->second, position);
    if (d->Owner != nullptr)
        if (auto it = owned_.find(d->Owner); it != owned_.end())
            EraseSorted(it->second, position);
    owned_.erase(d);
    d->Position = -1;
    byIndex_.erase(d->Index);
    // Only a class stands in these indexes. The waiting arrays and the unnamed ones hold bare
    // pointers, which a later registration would follow.
    if (d->Kind == dkClass) {
        auto* c = static_cast<TKrellClassDefinition*>(d);
        if (c->ClassRef != nullptr) {
            if (auto it = byClassRef_.find(c->ClassRef); it != byClassRef_.end())
                EraseSorted(it->second, position);
            // The class-reference record goes with the class: it would hand out a freed Index.
            ClassRefIndex.RemoveIndex(c->Index);
        }
        // Searched by value: when an interface is registered again under another GUID, the class
        // keeps its old entry beside the new one.
        EraseAllHeld(InterfaceIndex, d);
        // The dynamic arrays noted for later look at no definition that is gone.
        EraseAllHeld(unnamedDynArrays_, static_cast<TKrellClassDefinition*>(d));
        for (auto& [name, arrays] : elementsToCome_)
            std::erase(arrays, static_cast<TKrellClassDefinition*>(d));
    }
    // The key may belong to an overload that was entered first. Its entry stays, since only an
    // entry that leads to this definition is dropped.
    if (d->Kind == dkMethod)
        EraseIfHeld(MethodNameIndex, MemberKey(d->Owner, d->Name), d);
    if (d->Kind == dkConstant)
        EraseIfHeld(ConstantNameIndex, MemberKey(d->Owner, d->Name), d);
    if (d->Kind == dkRTTIType)
        EraseAllHeld(RTTITypeNameIndex, static_cast<TKrellRTTITypeDefinition*>(d));
    // A declaration still waiting for the parser would otherwise be read into a freed method.
    std::erase_if(pending_, [d](const TPendingDeclaration& p) { return p.Definition == d; });
    // Frees the definition, so it comes after the last use of d. The slot stays as a null entry:
    // the positions of the other definitions must not shift. It can then be filled by Place.
    items_[static_cast<size_t>(position)].reset();
    freeSlots_.insert(position);
    changeStamp_ = NextChangeStamp();
}

// Builds both indexes anew in ascending position. This is needed because Forget leaves them alone,
// and one removal can take several entries: a class goes with the classes and constants it owns.
void TKrellDefinitionList::RebuildPositionIndexes()
{
    ClassIndex.Clear();
    ConstantIndex.Clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        const TKrellDefinition* d = items_[i].get();
        if (IsClassKind(d))
            ClassIndex.Add(static_cast<int32_t>(i));
        else if (d != nullptr && d->Kind == dkConstant)
            ConstantIndex.Add(static_cast<int32_t>(i));
    }
}

// Removes the first definition, by position, that matches kind, owner and name, together with all
// it owns. The name is compared exactly, with case, unlike in the look-ups. When nothing matches,
// the definitions stay as they are.
void TKrellDefinitionList::RemoveDef(const std::string& name, int32_t kind, TKrellEngineCore* /*engineCore*/,
                                     TKrellDefinition* owner)
{
    // Runs on every return, also when nothing was found. It has to wait until then, because the
    // loop over the index still reads it; in between, the index may name slots that are already
    // empty.
    struct TRebuild {
        TKrellDefinitionList& List;
        ~TRebuild() { List.RebuildPositionIndexes(); }
    } rebuild{*this};
    auto matches = [&](const TKrellDefinition* d) { return d != nullptr && d->Owner == owner && d->Name == name; };
    if (kind == dkConstant || kind == dkClass) {
        const TPositions& index = kind == dkConstant ? ConstantIndex : ClassIndex;
        for (int32_t i = 0; i < index.Count(); ++i) {
            const int32_t position = index.GetItem(i);
            const TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
            // A kind of dkClass also removes an RTTI type, in line with FindDef.
            if (matches(d) && (kind == dkConstant ? d->Kind == dkConstant : IsClassKind(d))) {
                Forget(position);
                return;
            }
        }
        return;
    }
    auto it = byName_.find(UpperCaseName(name));
    if (it == byName_.end())
        return;
    for (int32_t position : it->second) {
        const TKrellDefinition* d = items_[static_cast<size_t>(position)].get();
        if (matches(d) && d->Kind == kind) {
            // Forget erases from the list being walked, so the loop must be left right after it.
            Forget(position);
            return;
        }
    }
}

} // namespace vx
