/*
 * Saves the modules of a compiled program as binary records and puts such records back into a
 * scripter. Saving a file builds a module count and one record per module in memory, then hands
 * the image to the file writer. Loading a file first registers each record, which copies it into
 * the module's own stream and reads its names, and then loads from that stream. A load appends
 * code, symbols, classes and default parameters to what the scripter holds, moving ids and code
 * positions by the distance between their old and new places. The reader follows the writer's
 * field order exactly, so the two change together. A snapshot taken before the load lets a refused
 * record be undone.
 */
#include "script/scripter/KrellCompiledModule.h"

#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/scripter/KrellBaseScripter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vx {

namespace {

// The smallest stored sizes, against which counts are checked before anything is sized.
constexpr int64_t InstructionBytes = 28;
// ReadIds multiplies by this both for the check against the remaining bytes and for the bulk read.
constexpr int64_t IdBytes = 4;
// Two ids of 4 bytes and the smallest value: a 4-byte Variant tag, a string tag byte and a zero
// length byte, 4 + 4 + 4 + 1 + 1 = 14.
constexpr int64_t DefaultParameterBytes = 14;
// Record size, version and the reserved field.
constexpr int64_t RecordHeaderBytes = 12;
// Ids up to and including this one keep their number in every scripter, so relocation leaves them
// alone; routines and variables at this level belong to the global namespace.
constexpr int32_t BaseId = TKrellSymbolTable::NonameNamespace;

// A stored id or code position moved by offset; one carried past the Int32 range becomes the most negative Int32,
// which no id or position check accepts.
int32_t Relocated(int32_t value, int32_t offset)
{
    // The sum is formed in 64 bits, because an Int32 addition of a damaged value could overflow
    // before it is checked.
    const int64_t moved = int64_t{value} + offset;
    return moved > std::numeric_limits<int32_t>::max() || moved < std::numeric_limits<int32_t>::min()
               ? std::numeric_limits<int32_t>::min()
               : static_cast<int32_t>(moved);
}

// A refused record: what failed, without the module's name.
class EDamagedModule : public Exception {
public:
    using Exception::Exception;
};

// Load and RegisterCompiledModule catch this exception and rethrow it as a TKrellScriptFailure
// with the module's name in front, so the text passed here holds the cause alone.
[[noreturn]] void Damaged(const std::string& what)
{
    throw EDamagedModule(what);
}

// ---- writing --------------------------------------------------------------------------------------------------

void WriteInt(TStream& stream, int32_t v)
{
    // The four bytes go out in memory order, which ties the record format to the byte order of the
    // machine.
    stream.WriteBuffer(&v, 4);
}

void WriteByte(TStream& stream, uint8_t v)
{
    stream.WriteBuffer(&v, 1);
}

// The shortest component-stream string form: 6 up to 255 characters, else 12.
void WriteStr(TStream& stream, const std::string& s)
{
    // A text of 255 characters takes tag 6 and one length byte; one of 256 no longer fits that
    // byte and takes tag 12 and a four-byte length.
    if (s.size() <= 255) {
        WriteByte(stream, 6);
        WriteByte(stream, static_cast<uint8_t>(s.size()));
    } else {
        if (s.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw TKrellScriptFailure("A text too long for a compiled module");
        WriteByte(stream, 12);
        WriteInt(stream, static_cast<int32_t>(s.size()));
    }
    stream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

// Strings as tag 256 and the text; scalars as their code and the 16 bytes of the record.
void WriteVariant(TStream& stream, const Variant& value)
{
    // A reference is followed first, so the record holds the value itself and no pointer into this
    // process.
    const Variant& v = *DerefVariant(&value);
    if (v.VType == varString || v.VType == varOleStr) {
        WriteInt(stream, varString);
        WriteStr(stream, v.AsString());
        return;
    }
    const TVarType code = v.VType;
    // These are codes whose whole value fits the 16 raw bytes. Anything else, such as an object or
    // an array, is refused, which ends the save with an exception after part of the record was
    // written.
    const bool scalar = code <= 7 || code == 10 || code == 11 || (code >= 16 && code <= 20);
    if (!scalar)
        throw TKrellScriptFailure("A value of Variant type " + std::to_string(code) +
                                  " cannot be written into a compiled module");
    uint8_t bytes[16];
    VarToRaw(v, bytes);
    WriteInt(stream, code);
    stream.WriteBuffer(bytes, 16);
}

// The count comes first, then the ids as plain integers; ReadIds reads the same form back in one
// block.
void WriteIds(TStream& stream, const std::vector<int32_t>& ids)
{
    WriteInt(stream, static_cast<int32_t>(ids.size()));
    for (int32_t id : ids)
        WriteInt(stream, id);
}

// One member takes 25 bytes: four integers, the flags byte and two more integers. The host
// definition is not stored, so callers that walk a class's members leave out those that have one.
void WriteMember(TStream& stream, const TKrellMemberRec& m)
{
    WriteInt(stream, m.Id);
    WriteInt(stream, m.ReadId);
    WriteInt(stream, m.WriteId);
    WriteInt(stream, m.Address);
    WriteByte(stream, m.Flags);
    WriteInt(stream, m.Kind);
    WriteInt(stream, m.Extra);
}

// A member record the loader reads for every global routine (and nested class): the routine's own member, or one
// made for it.
void WriteMemberOf(TStream& stream, TKrellClassRec* owner, int32_t id, int32_t kind)
{
    // Without an owner or a matching member a fresh record is written, because the loader expects
    // one at this place and would otherwise take the bytes that follow for it.
    if (const TKrellMemberRec* m = owner != nullptr ? owner->FindMemberById(id) : nullptr) {
        WriteMember(stream, *m);
        return;
    }
    TKrellMemberRec made(id, owner);
    made.Kind = kind;
    WriteMember(stream, made);
}

// Both ends are inclusive, so a module without code, whose last position is one below its first,
// gets an empty list.
std::vector<int32_t> PositionsWithin(const TKrellIds& list, int32_t first, int32_t last)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.GetItem(i) >= first && list.GetItem(i) <= last)
            out.push_back(list.GetItem(i));
    return out;
}

// CR, LF and CR LF each count as one break, and a break that ends the text opens no further line:
// "a", CR LF, "b" gives 2, while "a", CR LF gives 1. An empty text has 0 lines.
int32_t LineCountOf(const std::string& text)
{
    if (text.empty())
        return 0;
    int32_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if ((text[i] == '\r' || text[i] == '\n') && i + 1 < text.size())
            ++lines;
    }
    return lines;
}

// The code position a routine's value holds: the number, or the address of the delegate made at link time.
int32_t EntryPositionOf(const Variant& value)
{
    // After linking, a routine's value is a delegate object; its address is what goes into the
    // record, since the object means nothing in another process. A value whose object is no longer
    // alive or is no delegate gives 0, the same as an empty value.
    if (value.VType == varMachineObject) {
        if (const TKrellScriptObject* o = FindLiveScriptObject(value))
            if (const auto* d = dynamic_cast<const TKrellDelegate*>(o->HeldInstance()))
                return d->Address;
        return 0;
    }
    return IsEmptyOrNull(value) ? 0 : value.AsInteger();
}

// ---- reading --------------------------------------------------------------------------------------------------

int64_t Remaining(TStream& stream)
{
    return stream.Size() - stream.Position();
}

void CheckCount(TStream& stream, int64_t count, int64_t bytesEach, const char* what)
{
    // Checking before allocating keeps a damaged count from sizing a huge vector: 1000 ids need
    // 4000 bytes, so with 100 bytes left the count is refused. The product is formed in 64 bits
    // and cannot overflow for the Int32-based counts passed here.
    if (count < 0 || count * bytesEach > Remaining(stream))
        Damaged(std::string("count of ") + what + " out of range (" + std::to_string(count) + ")");
}

std::vector<int32_t> ReadIds(TStream& stream, const char* what)
{
    const int32_t count = ReadIntFromStream(stream);
    CheckCount(stream, count, IdBytes, what);
    std::vector<int32_t> ids(static_cast<size_t>(count));
    // An empty list reads nothing, as the data pointer of an empty vector may be null.
    if (count > 0)
        stream.ReadBuffer(ids.data(), int64_t{count} * IdBytes);
    return ids;
}

// Answers whether a host definition can be fetched under this index. An exception from the lookup
// counts as no, so validation can report a damaged id in its own words.
bool HostDefinitionExists(int32_t index)
{
    if (index < 0 || index > GlobalDefinitionList->LastIndex)
        return false;
    try {
        return GlobalDefinitionList->GetRecordByIndex(index) != nullptr;
    } catch (const Exception&) {
        return false;
    }
}

bool IsJump(int32_t op, int32_t arg1)
{
    // OP_EXIT carries a code position in Arg1 when that is positive; otherwise its Arg1 is handled
    // like an id. The test therefore needs the operand as well as the opcode.
    return op == OP_GO || op == OP_GO_FALSE || op == OP_GO_FALSE_EX || op == OP_GO_TRUE || op == OP_GO_TRUE_EX ||
           op == OP_TRY_ON || (op == OP_EXIT && arg1 > 0);
}

// Opcodes whose Arg2 is a count or a flag, never an id.
bool Arg2IsCount(int32_t op)
{
    return op == OP_CALL || op == OP_CREATE_REF || op == OP_PUT_PROPERTY || op == OP_CREATE_ARRAY;
}

// The head of a record, in stored numbering. S1 to S2 is the inclusive range of symbol ids and P1
// to P2 that of code positions; an empty range ends one below its start.
struct TModuleInfo {
    std::string Name;
    std::string FileName;
    std::string LanguageName;
    int32_t LineCount = 0;
    std::vector<int32_t> Ids;
    int32_t S1 = 0, S2 = 0, P1 = 0, P2 = 0, C1 = 0, C2 = 0;
};

TModuleInfo ReadModuleInfo(TStream& stream)
{
    TModuleInfo info;
    info.Name = ReadStrFromStream(stream);
    info.FileName = ReadStrFromStream(stream);
    info.LanguageName = ReadStrFromStream(stream);
    info.LineCount = ReadIntFromStream(stream);
    // The limit matters because Load may build one line of text for each counted line.
    if (info.LineCount < 0 || info.LineCount > KrellCompiledLineCountLimit)
        Damaged("line count out of range (" + std::to_string(info.LineCount) + ")");
    info.Ids = ReadIds(stream, "module ids");
    // The six numbers follow in the order SaveCompiledModule writes them.
    for (int32_t* field : {&info.S1, &info.S2, &info.P1, &info.P2, &info.C1, &info.C2})
        *field = ReadIntFromStream(stream);
    return info;
}

// What the scripter held before a full load, to go back to when the module is refused.
struct TLoadSnapshot {
    // Code, symbols, class records and the entry lists grow at their end during a load, so their
    // former counts are enough to cut them back.
    int32_t CodeCard = 0;
    int32_t SymbolCard = 0;
    int32_t MaxLocals = 0;
    int64_t MemBoundVar = 0;
    int32_t ClassCount = 0;
    int32_t GlobalPositions = 0;
    int32_t Initializations = 0;
    int32_t Finalizations = 0;
    // Kept as a full copy instead of a count, because a load can replace the value of a default
    // that was there before.
    std::vector<std::pair<std::pair<int32_t, int32_t>, Variant>> Defaults;
    // Per class held before: its member count (members are only appended) and the host definition and element
    // type that a dynamic-array type the module declares may take over.
    struct TClassState {
        int32_t Members = 0;
        TKrellClassDefinition* HostDefinition = nullptr;
        int32_t ElementType = 0;
    };
    std::vector<TClassState> Classes;
};

// Flattens the records into pairs of routine and parameter id with their value. The values are
// held by the copy, so it outlasts a Clear of the list it came from.
std::vector<std::pair<std::pair<int32_t, int32_t>, Variant>> CopyDefaults(const TDefaultParameterList& list)
{
    std::vector<std::pair<std::pair<int32_t, int32_t>, Variant>> out;
    out.reserve(static_cast<size_t>(list.Count()));
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TDefaultParameterRec* r = list.GetRec(i);
        out.push_back({{r->RoutineId, r->ParamIndex}, r->Value});
    }
    return out;
}

// Refills the list with the records of each routine next to each other, in the order they were first given.
void SetDefaults(TDefaultParameterList& list, const std::vector<std::pair<std::pair<int32_t, int32_t>, Variant>>& all)
{
    // This vector keeps the order in which routines first appear, which the hash map does not.
    // Records given for routines 7, 9, 7 are entered again as 7, 7, 9.
    std::vector<int32_t> routines;
    std::unordered_map<int32_t, std::vector<size_t>> byRoutine;
    for (size_t i = 0; i < all.size(); ++i) {
        auto& slots = byRoutine[all[i].first.first];
        if (slots.empty())
            routines.push_back(all[i].first.first);
        slots.push_back(i);
    }
    // The list is emptied only here; the values come from the caller's vector and not from the
    // list being refilled.
    list.Clear();
    for (int32_t routine : routines)
        for (size_t i : byRoutine[routine])
            list.AddParameter(routine, all[i].first.second, all[i].second);
}

// Loads one record into one scripter and serves for a single load, since the offsets, the snapshot
// and the collected names are not reset. It keeps references to the scripter, the module and the
// stream, which must outlive it.
class TModuleLoader {
public:
    TModuleLoader(TKrellBaseScripter& scripter, TKrellModule& module, TStream& stream)
        : s_(scripter), module_(module), stream_(stream)
    {}

    void Load();

private:
    void ReadCode();
    void ReadEntries(TKrellIds& list);
    void ReadDefaults();
    void Validate() const;
    void Rollback();
    // Ids above BaseId move with the module's symbols; fixed ids, 0 and negative host definition
    // ids stay as stored. With an offset of 60 the id 41 becomes 101.
    int32_t ShiftId(int32_t id) const { return shift_ && id > BaseId ? Relocated(id, idOffset_) : id; }
    bool ValidId(int32_t id) const
    {
        // A positive id must be in the symbol table as it stands at the call, so the answer is
        // final only once the module's symbols are loaded. The most negative Int32 is excluded
        // first because it has no positive counterpart to negate it into.
        return id >= 0 ? id <= s_.SymbolTable->Card
                       : id != std::numeric_limits<int32_t>::min() && HostDefinitionExists(-id);
    }
    // Positions count from 1. The program includes the code of modules loaded before, not just
    // this one's.
    bool InProgram(int32_t position) const { return position >= 1 && position <= s_.Code.Card; }

    TKrellBaseScripter& s_;
    TKrellModule& module_;
    TStream& stream_;
    TModuleInfo info_;
    TLoadSnapshot before_;
    int32_t idOffset_ = 0;
    int32_t codeOffset_ = 0;
    bool shift_ = false;
    // Where the module's first instruction landed; subtracting it from a position gives the index
    // into jumps_.
    int32_t firstPosition_ = 0;
    // SET_TYPE instructions: the symbol and the type name, recorded once the symbols are there.
    std::vector<std::pair<int32_t, int32_t>> typeNames_;
    // ON USES data, acted on once the module is accepted: unit, file and language names.
    struct TUsedUnit {
        std::string Unit, File, Language;
    };
    std::vector<TUsedUnit> usedUnits_;
    // Per loaded instruction, whether its Arg1 is a jump target.
    std::vector<uint8_t> jumps_;
};

// Reads the record in its stored order: header, names and ranges, extra data, code, symbols, class
// positions, defaults. Header faults throw before the scripter is touched. A failure inside the
// try block rolls back the program and restores the module's text and language before it is
// reported.
void TModuleLoader::Load()
{
    TStream& in = stream_;
    in.SetPosition(0);
    if (in.Size() < RecordHeaderBytes)
        throw TKrellScriptFailure("Damaged compiled module " + module_.Name +
                                  ": the record is shorter than its header");
    const int32_t recordSize = ReadIntFromStream(in);
    const int32_t version = ReadIntFromStream(in);
    if (version != KrellCompiledModuleVersion)
        throw TKrellScriptFailure("Incorrect compiled module version " + std::to_string(version) + ". Expected " +
                                  std::to_string(KrellCompiledModuleVersion));
    // The stored size includes the header, so it can be neither smaller than the header nor larger
    // than the stream.
    if (recordSize < RecordHeaderBytes || recordSize > in.Size())
        throw TKrellScriptFailure("Damaged compiled module " + module_.Name + ": record size out of range (" +
                                  std::to_string(recordSize) + ")");
    // Nothing past the record is read.
    if (recordSize < in.Size())
        in.SetSize(recordSize);
    ReadIntFromStream(in);

    TKrellSymbolTable& symbols = *s_.SymbolTable;
    // The snapshot must be complete before the first change, because Rollback measures all
    // additions against it.
    before_.CodeCard = s_.Code.Card;
    before_.SymbolCard = symbols.Card;
    before_.MaxLocals = symbols.MaxLocals;
    before_.MemBoundVar = symbols.MemBoundVar;
    before_.ClassCount = s_.ClassList->Count();
    before_.Classes.reserve(static_cast<size_t>(before_.ClassCount));
    for (int32_t i = 0; i < before_.ClassCount; ++i) {
        const TKrellClassRec* c = s_.ClassList->GetRecord(i);
        // The host definition and element type are kept as well as the member count, since
        // importing a declared dynamic-array type can change them in an existing class record.
        before_.Classes.push_back({c->Members.Count(), c->HostDefinition, c->ElementType});
    }
    before_.GlobalPositions = s_.ClassList->GetRecord(0)->InitPositions.Count();
    before_.Initializations = s_.Code.InitializationList.Count();
    before_.Finalizations = s_.Code.FinalizationList.Count();
    before_.Defaults = CopyDefaults(s_.DefaultParameters);
    const std::string oldText = module_.Text;
    const std::string oldLanguage = module_.LanguageName;

    try {
        info_ = ReadModuleInfo(in);
        // The debugger's source text.
        std::string text;
        // A handler takes precedence over the file system and may leave the text empty. Without
        // one the named file is looked up and read.
        if (s_.OnLoadSourceCode) {
            s_.OnLoadSourceCode(s_.Owner, info_.Name, info_.FileName, text);
        } else if (std::string found = s_.FindFile(info_.FileName); found.empty() || !KrellReadTextFile(found, text)) {
            text.clear();
            // With no source at hand, one numbered line is made per original line, so line numbers
            // still have a line to refer to: a count of 3 gives ##0##, ##1## and ##2## separated
            // by CR LF.
            for (int32_t i = 0; i < info_.LineCount; ++i)
                text += (i > 0 ? "\r\n##" : "##") + std::to_string(i) + "##";
        }
        module_.Text = std::move(text);
        module_.LanguageName = info_.LanguageName;
        if (module_.FileName.empty())
            module_.FileName = info_.FileName;

        // No length is stored for the extra data, so the handler has to read exactly what
        // OnWriteExtraData wrote. Stopping early or late makes the code part start at the wrong
        // byte.
        if (s_.OnReadExtraData) {
            try {
                s_.OnReadExtraData(s_.Owner, &in, info_.Name);
            } catch (const EReadError&) {
                Damaged("the extra data reads past the record");
            }
            // Covers a handler that moves the position past the end without causing a read error.
            if (in.Position() > recordSize)
                Damaged("the extra data reads past the record");
        }

        // An end one below its start is accepted as an empty range. Keeping both ends under half
        // the Int32 range leaves room for the offsets added later.
        if (info_.S1 < 1 || info_.P1 < 1 || info_.S2 < info_.S1 - 1 || info_.P2 < info_.P1 - 1 ||
            info_.S2 > std::numeric_limits<int32_t>::max() / 2 || info_.P2 > std::numeric_limits<int32_t>::max() / 2)
            Damaged("symbol or code range out of range");
        // The first stored id lands just past the last one in use: with 100 symbols present and S1
        // = 41 the offset is 60, so id 41 becomes 101.
        idOffset_ = symbols.Card - info_.S1 + 1;
        codeOffset_ = s_.Code.Card - info_.P1 + 1;
        // Both offsets are 0 when the module returns to the very ids and positions it was compiled
        // with, and its operands can then stay as stored.
        shift_ = idOffset_ != 0 || codeOffset_ != 0;

        ReadCode();

        // The symbols: their range must be the module's, and they must land where the offset puts them.
        const int64_t partStart = in.Position();
        // The two range fields are read ahead for the check, then the position goes back so that
        // the symbol table reads its part from the start.
        const int32_t firstId = ReadIntFromStream(in);
        const int32_t lastId = ReadIntFromStream(in);
        in.SetPosition(partStart);
        // The last comparison requires the symbol count to be what it was when idOffset_ was
        // computed. Had reading the code added a symbol, the new ids would no longer match the
        // relocated operands.
        if (firstId != info_.S1 || lastId != info_.S2 || symbols.Card != info_.S1 - 1 + idOffset_)
            Damaged("the symbol range differs from the module's");
        symbols.LoadFromStream(in, idOffset_, codeOffset_);
        // The name indexes stored with the symbols belong to the writer's name list, so they are
        // replaced by those entered while reading the code. Symbols outside the loaded range are
        // left alone.
        for (const auto& [id, nameIndex] : typeNames_)
            if (id > before_.SymbolCard && id <= symbols.Card)
                symbols.SetTypeNameIndex(id, nameIndex);

        for (int32_t& id : info_.Ids)
            id = ShiftId(id);

        TKrellClassRec* global = s_.ClassList->GetRecord(0);
        // Positive entries are code positions and move with the code; 0 and negative values pass
        // unchanged and are judged by Validate.
        for (int32_t position : ReadIds(in, "class positions"))
            global->InitPositions.Add(position > 0 ? Relocated(position, codeOffset_) : position);
        // Defaults come after the symbols, because ReadDefaults checks routine and parameter ids
        // against the table that now holds them.
        ReadDefaults();
        Validate();
    } catch (const EDamagedModule& e) {
        Rollback();
        module_.Text = oldText;
        module_.LanguageName = oldLanguage;
        throw TKrellScriptFailure("Damaged compiled module " + module_.Name + ": " + e.Message());
    } catch (const Exception& e) {
        // Read errors, failed imports and other library exceptions take the same way back as a
        // damaged record, so the caller sees one kind of failure.
        Rollback();
        module_.Text = oldText;
        module_.LanguageName = oldLanguage;
        throw TKrellScriptFailure("Damaged compiled module " + module_.Name + ": " + e.Message());
    }

    // From here the record is accepted. The module's ids and ranges are set now and not earlier,
    // so a refused load does not change them.
    module_.Ids.Clear();
    for (int32_t id : info_.Ids)
        module_.Ids.Add(id);
    module_.S1 = info_.S1 + idOffset_;
    module_.S2 = info_.S2 + idOffset_;
    module_.P1 = info_.P1 + codeOffset_;
    module_.P2 = info_.P2 + codeOffset_;
    // This pair is carried over without an offset.
    module_.C1 = info_.C1;
    module_.C2 = info_.C2;
    module_.IsSource = false;
    // Used units are announced and queued after acceptance, so a refused module pulls in no
    // others. The handler may fill in the source text, which is passed on together with the unit.
    for (const TUsedUnit& u : usedUnits_) {
        std::string source;
        s_.OnUsedModule(s_.Owner, u.Unit, u.File, source);
        s_.AddUsedModule(u.Unit, source, u.Language, true);
    }
}

// Appends the module's instructions one by one, moving operands as it goes and reading the names
// that follow certain opcodes. Operands may point forward to code and symbols that are not there
// yet, so their ranges are left to Validate.
void TModuleLoader::ReadCode()
{
    TStream& in = stream_;
    TKrellCode& code = s_.Code;
    const int32_t first = ReadIntFromStream(in);
    const int32_t last = ReadIntFromStream(in);
    // The difference is taken in 64 bits, so extreme stored ends give a count that is refused and
    // not one that wraps around.
    const int64_t count = int64_t{last} - first + 1;
    CheckCount(in, count, InstructionBytes, "instructions");
    if (first != info_.P1 || last != info_.P2)
        Damaged("the code range differs from the module's");
    firstPosition_ = code.Card + 1;
    for (int64_t k = 0; k < count; ++k) {
        // In stored order: opcode, Arg1, Arg2, Res, reference mask, member id and stop point, 7 x
        // 4 = 28 bytes.
        int32_t f[7];
        in.ReadBuffer(f, sizeof f);
        const int32_t op = f[0];
        // The fast forms are made by the machine while it runs and never written (a stream holds the opcodes as
        // compiled): the machine trusts the operands of those it made.
        if (op > 0 || op <= -KrellOpcodeCount || (op <= OP_INC_FOP1 && op >= OP_NE_FOP2))
            Damaged("unknown opcode " + std::to_string(op) + " at instruction " + std::to_string(first + k));
        int32_t arg1 = f[1], arg2 = f[2], res = f[3];
        int32_t memberId = f[5];
        // A negative member id is the negated index of a host definition and is followed by its
        // full name. Indexes can differ between processes, so the index is used only when its name
        // agrees; otherwise the definition is searched by name and the index of this list is
        // taken.
        if (memberId < 0) {
            const std::string defName = ReadStrFromStream(in);
            BeginGlobalRead();
            const TKrellDefinition* d = nullptr;
            if (memberId != std::numeric_limits<int32_t>::min() && HostDefinitionExists(-memberId)) {
                d = GlobalDefinitionList->GetRecordByIndex(-memberId);
                if (!SameText(d->GetFullName(), defName))
                    d = nullptr;
            }
            if (d == nullptr)
                d = GlobalDefinitionList->FindByFullName(defName);
            // The read lock is released before an unknown name is reported, so the exception does
            // not leave it held.
            EndGlobalRead();
            if (d == nullptr)
                Damaged("unknown host definition " + defName);
            memberId = -d->Index;
        }
        // Decided on the stored Arg1, before it is moved: for OP_EXIT the sign of that value makes
        // the difference. Validate relies on the recorded answer.
        const bool jump = IsJump(op, arg1);
        jumps_.push_back(jump ? 1 : 0);
        if (shift_) {
            if (jump) {
                // A jump's target follows the code offset and its Arg2 the symbol offset; its Res
                // stays as stored.
                arg1 = Relocated(arg1, codeOffset_);
                arg2 = ShiftId(arg2);
            } else if (op != OP_SEPARATOR) {
                arg1 = ShiftId(arg1);
                res = ShiftId(res);
                // Shifting a count would corrupt it: an argument count of 2 has to stay 2 wherever
                // the module lands. SET_TYPE's Arg2 is replaced further down in any case.
                if (!Arg2IsCount(op))
                    arg2 = ShiftId(arg2);
            }
            // Negative ids were already translated to this process's host definitions, and 0 needs
            // no move.
            if (memberId > 0)
                memberId = ShiftId(memberId);
        }
        // The type is entered in the global definition list and imported into this scripter at
        // once. A name starting with two underscores goes through the routine for unnamed types.
        if (op == OP_CREATE_DYNAMIC_ARRAY_TYPE) {
            const std::string typeName = ReadStrFromStream(in);
            const std::string elementName = ReadStrFromStream(in);
            BeginGlobalWrite();
            try {
                TKrellClassDefinition* d = typeName.rfind("__", 0) == 0
                                               ? GlobalDefinitionList->AddUnnamedDynArrayType(typeName, elementName)
                                               : GlobalDefinitionList->AddDynArrayType(typeName, elementName, nullptr);
                d->Import(s_);
            } catch (...) {
                // The write lock has to be released on failure too; the exception then continues
                // to Load, which rolls back.
                EndGlobalWrite();
                throw;
            }
            EndGlobalWrite();
        } else if (op == OP_ON_USES) {
            TUsedUnit u;
            // The three names are read even when no handler wants them, because the next
            // instruction starts right after them.
            u.Unit = ReadStrFromStream(in);
            u.File = ReadStrFromStream(in);
            u.Language = ReadStrFromStream(in);
            if (s_.OnUsedModule)
                usedUnits_.push_back(std::move(u));
        } else if (op == OP_USE_NAMESPACE) {
            const std::string className = ReadStrFromStream(in);
            // The name finds the class under whatever id it has in this scripter. When it is not
            // listed yet, as with a class whose symbols are still to be read, the relocated id
            // stays.
            if (const TKrellClassRec* c = s_.ClassList->FindClass(className))
                arg1 = c->ClassId;
        } else if (op == OP_SET_TYPE) {
            // The stored name index belongs to the writer's name list: the name is entered in this one.
            const std::string className = ReadStrFromStream(in);
            arg2 = className.empty() ? 0 : NameIndexOf(className, s_);
            if (arg2 > 0)
                typeNames_.emplace_back(arg1, arg2);
        }
        // AddInstruction takes the operands and the stop point and answers the new position; the
        // remaining fields are set in the record itself.
        const int32_t position = code.AddInstruction(op, arg1, arg2, res, static_cast<uint8_t>(f[6] & 0xFF));
        TKrellInstruction& ins = code.Prog[static_cast<size_t>(position)];
        ins.RefMask = f[4];
        ins.MemberId = memberId;
        // SaveCompiledModule writes this field once the program is linked, so a loaded module can
        // be saved again after it ran.
        ins.OrigOp = op;
    }
    // Read once all instructions are in, because each entry is checked against the final code
    // count.
    ReadEntries(code.InitializationList);
    ReadEntries(code.FinalizationList);
}

void TModuleLoader::ReadEntries(TKrellIds& list)
{
    for (int32_t stored : ReadIds(stream_, "entries")) {
        // Each entry is moved and must then be a real position; unlike in the class position
        // lists, 0 is refused. The sum in 64 bits cannot wrap into the accepted range.
        const int64_t position = int64_t{stored} + codeOffset_;
        if (position < 1 || position > s_.Code.Card)
            Damaged("entry position out of the program (" + std::to_string(stored) + ")");
        list.Add(static_cast<int32_t>(position));
    }
}

void TModuleLoader::ReadDefaults()
{
    TStream& in = stream_;
    const int32_t count = ReadIntFromStream(in);
    CheckCount(in, count, DefaultParameterBytes, "default parameters");
    auto all = CopyDefaults(s_.DefaultParameters);
    std::unordered_map<int64_t, size_t> at;
    // Routine id in the upper half and parameter id in the lower: routine 5 and parameter 7 give 5
    // x 2^32 + 7. The unsigned cast keeps a negative lower half from spreading its sign into the
    // upper one.
    for (size_t i = 0; i < all.size(); ++i)
        at[(int64_t{all[i].first.first} << 32) | uint32_t(all[i].first.second)] = i;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t routine = ShiftId(ReadIntFromStream(in));
        const int32_t param = ShiftId(ReadIntFromStream(in));
        Variant value = ReadVariantFromStream(in);
        if (!ValidId(routine) || !ValidId(param))
            Damaged("default parameter id out of range");
        const int64_t key = (int64_t{routine} << 32) | uint32_t(param);
        // A default already known for the same routine and parameter gets the new value in its old
        // place, so the list holds no second record for it.
        if (auto it = at.find(key); it != at.end()) {
            all[it->second].second = std::move(value);
        } else {
            // The index is taken before the push, when the size equals the place the new record
            // will get.
            at[key] = all.size();
            all.push_back({{routine, param}, std::move(value)});
        }
    }
    SetDefaults(s_.DefaultParameters, all);
}

// Runs last, because operands and links may refer to symbols and code that came later in the
// record. It checks references of the loaded part and changes nothing; the first bad one throws,
// and Load rolls back.
void TModuleLoader::Validate() const
{
    const TKrellCode& code = s_.Code;
    TKrellSymbolTable& symbols = *s_.SymbolTable;
    const auto where = [](const char* what, int64_t at) { return std::string(what) + " " + std::to_string(at); };
    for (int32_t p = firstPosition_; p <= code.Card; ++p) {
        const TKrellInstruction& ins = code.Prog[static_cast<size_t>(p)];
        // Messages give the position as stored in the record: with P1 = 1 and the module landed at
        // 201, position 205 is reported as 5.
        const int32_t stored = info_.P1 + (p - firstPosition_);
        // A NOP's operands are never read: the peephole pass leaves those of the instruction it dropped.
        if (ins.Op == OP_SEPARATOR || ins.Op == OP_NOP)
            continue;
        if (jumps_[static_cast<size_t>(p - firstPosition_)] != 0) {
            if (!InProgram(ins.Arg1))
                Damaged(where("jump target out of the program at instruction", stored));
            if (!ValidId(ins.Arg2))
                Damaged(where("id out of range at instruction", stored));
        } else if (!ValidId(ins.Arg1) ||
                   // PRINT HTML's Res is the position where its page text starts.
                   (ins.Op != OP_PRINT_HTML && !ValidId(ins.Res)) ||
                   // SET_TYPE's Arg2 is an index of the name list.
                   (!Arg2IsCount(ins.Op) && ins.Op != OP_SET_TYPE && !ValidId(ins.Arg2))) {
            Damaged(where("id out of range at instruction", stored));
        }
        // Applies to jumps and other instructions alike; 0 passes as an id.
        if (!ValidId(ins.MemberId))
            Damaged(where("id out of range at instruction", stored));
    }
    for (int32_t id = before_.SymbolCard + 1; id <= symbols.Card; ++id) {
        const TKrellSymbolRec& r = symbols.Rec(id);
        // A Next of -1 is accepted without a lookup; any other link has to be a known id.
        if (!ValidId(r.Level) || !ValidId(r.Type) || (r.Next != -1 && !ValidId(r.Next)))
            Damaged(where("symbol link out of range at id", id));
        // A routine without a positive entry is accepted, as it names no code. A positive one must
        // lie inside the program.
        if (r.Knd == KindSUB) {
            const int32_t entry = EntryPositionOf(*r.Addr);
            if (entry > 0 && !InProgram(entry))
                Damaged(where("routine entry out of the program at id", id));
        }
    }
    const auto checkMember = [&](const TKrellMemberRec& m) {
        if (!ValidId(m.Id) || !ValidId(m.ReadId) || !ValidId(m.WriteId))
            Damaged(where("member id out of range:", m.Id));
        if (m.Address < 0 || (m.Address > 0 && !InProgram(m.Address)))
            Damaged(where("member code address out of the program:", m.Address));
    };
    // Accepts 0 as well as real positions. The start index lets the global list be checked from
    // the first newly added entry on.
    const auto checkPositions = [&](const TKrellIds& positions, int32_t from) {
        for (int32_t i = from; i < positions.Count(); ++i)
            if (positions.GetItem(i) < 0 || positions.GetItem(i) > code.Card)
                Damaged(where("class position out of the program:", positions.GetItem(i)));
    };
    const TKrellClassList& classes = *s_.ClassList;
    for (int32_t i = before_.ClassCount; i < classes.Count(); ++i) {
        const TKrellClassRec* c = classes.GetRecord(i);
        // Classes with a host definition get their members from the host and not from this record.
        if (c->HostDefinition != nullptr)
            continue;
        if (!ValidId(c->ClassId) || !ValidId(c->CompiledTag))
            Damaged("class id out of range in class " + c->Name);
        for (int32_t m = 0; m < c->Members.Count(); ++m)
            checkMember(*c->Members.GetRecord(m));
        checkPositions(c->InitPositions, 0);
    }
    // Members the symbols' load added to classes that were there before (the global namespace, owners of nested
    // classes) carry ids of the loaded range.
    for (int32_t i = 0; i < before_.ClassCount; ++i) {
        const TKrellClassRec* c = classes.GetRecord(i);
        for (int32_t m = 0; m < c->Members.Count(); ++m)
            if (c->Members.GetRecord(m)->Id > before_.SymbolCard)
                checkMember(*c->Members.GetRecord(m));
    }
    // The global namespace existed before the load, so its earlier positions are skipped.
    checkPositions(classes.GetRecord(0)->InitPositions, before_.GlobalPositions);
    for (int32_t id : info_.Ids)
        if (!ValidId(id))
            Damaged(where("module id out of range:", id));
}

// Takes the scripter back to the snapshot: code first, then class members and positions, then the
// symbols they refer to, and the default parameters at the end. It is also called when the load
// stopped halfway, so each step copes with little or nothing having been added.
void TModuleLoader::Rollback()
{
    TKrellCode& code = s_.Code;
    // The abandoned slots are emptied before the count drops, so no stale instruction stays behind
    // the end of the program.
    for (int32_t p = before_.CodeCard + 1; p <= code.Card; ++p)
        code.Prog[static_cast<size_t>(p)] = TKrellInstruction{};
    code.Card = before_.CodeCard;
    while (code.InitializationList.Count() > before_.Initializations)
        code.InitializationList.Delete(code.InitializationList.Count() - 1);
    while (code.FinalizationList.Count() > before_.Finalizations)
        code.FinalizationList.Delete(code.FinalizationList.Count() - 1);

    TKrellClassList& classes = *s_.ClassList;
    const int32_t oldCard = before_.SymbolCard;
    for (int32_t i = 0; i < std::min(before_.ClassCount, classes.Count()); ++i) {
        TKrellClassRec* c = classes.GetRecord(i);
        const TLoadSnapshot::TClassState& was = before_.Classes[static_cast<size_t>(i)];
        // Members added since: those of the loaded ids and those the import of a declared type added.
        std::unordered_set<const TKrellMemberRec*> added;
        // Added members are remembered by address because an imported one may carry an id not
        // above the old symbol count, which the id test in RemoveIf would not catch.
        for (int32_t m = was.Members; m < c->Members.Count(); ++m)
            added.insert(c->Members.GetRecord(m));
        c->Members.RemoveIf(
            [oldCard, &added](const TKrellMemberRec& m) { return m.Id > oldCard || added.contains(&m); });
        c->HostDefinition = was.HostDefinition;
        c->ElementType = was.ElementType;
    }
    TKrellIds& positions = classes.GetRecord(0)->InitPositions;
    while (positions.Count() > before_.GlobalPositions)
        positions.Delete(positions.Count() - 1);
    // Drops the class records appended by the load; the loop above dealt with those that were
    // there before.
    classes.Truncate(before_.ClassCount);

    TKrellSymbolTable& symbols = *s_.SymbolTable;
    if (symbols.Card > oldCard)
        symbols.CutBack(oldCard);
    symbols.MaxLocals = before_.MaxLocals;
    symbols.MemBoundVar = before_.MemBoundVar;
    // The whole list is refilled, which also brings back values that ReadDefaults replaced.
    SetDefaults(s_.DefaultParameters, before_.Defaults);
}

// Registration from a file's stream: the record is copied into the module's stream and its module information
// read; the outer stream is left at the record's end.
void RegisterCompiledModule(TKrellModule& module, TStream& stream)
{
    // The record may start anywhere in the outer stream, so its size is measured against what is
    // left from here.
    const int64_t start = stream.Position();
    const int64_t left = stream.Size() - start;
    try {
        if (left < RecordHeaderBytes)
            Damaged("the record is shorter than its header");
        const int32_t recordSize = ReadIntFromStream(stream);
        if (recordSize < RecordHeaderBytes || recordSize > left)
            Damaged("record size out of range (" + std::to_string(recordSize) + ")");
        TMemoryStream& own = *module.Stream;
        own.Clear();
        // Goes back over the size field just read, so the copy holds the complete record with its
        // header, as Load expects.
        stream.SetPosition(start);
        own.CopyFrom(stream, recordSize);
        // Skips the size, then the version and the reserved field; the version is compared when
        // the module is loaded.
        own.SetPosition(4);
        ReadIntFromStream(own);
        ReadIntFromStream(own);
        const TModuleInfo info = ReadModuleInfo(own);
        module.Name = info.Name;
        module.LanguageName = info.LanguageName;
        module.IsSource = false;
        // The copy is rewound for the load to come, and the outer stream moves to the next record
        // however much of this one was read.
        own.SetPosition(0);
        stream.SetPosition(start + recordSize);
    } catch (const Exception& e) {
        throw TKrellScriptFailure("Damaged compiled module " + module.Name + ": " + e.Message());
    }
}

} // namespace

void LoadCompiledModule(TKrellBaseScripter& scripter, TKrellModule& module, TStream& stream)
{
    // The stream decides the step: a foreign stream only registers its record in the module, while
    // the module's own stream is loaded into the scripter. A caller therefore calls twice, as
    // LoadCompiledFile does.
    if (&stream != module.Stream.get()) {
        RegisterCompiledModule(module, stream);
        return;
    }
    TModuleLoader(scripter, module, stream).Load();
}

bool IsCompiledFile(const TKrellBaseScripter& scripter, const std::string& fileName)
{
    const std::string found = scripter.FindFile(fileName);
    if (found.empty())
        return false;
    std::ifstream in(found, std::ios::binary);
    // A compiled file starts with its module count. Text read as a number is far larger: "unit"
    // gives 1953066613 on a little-endian machine. The start value plays no part, since a file
    // shorter than four bytes already fails the read.
    int32_t count = -1;
    if (!in.read(reinterpret_cast<char*>(&count), 4))
        return false;
    return count >= 0 && count < KrellCompiledModuleLimit;
}

// Registers and loads the modules one after another. When one fails, it is removed from the module
// list and the exception goes on; modules loaded before it stay.
void LoadCompiledFile(TKrellBaseScripter& scripter, const std::string& fullName)
{
    TFileStream file(fullName, fmOpenRead | fmShareDenyWrite);
    const int32_t count = ReadIntFromStream(file);
    if (count < 0 || count >= KrellCompiledModuleLimit)
        throw TKrellScriptFailure("Damaged compiled module " + fullName + ": module count out of range");
    for (int32_t i = 0; i < count; ++i) {
        // The module's name is known only after registration, so a temporary module takes the
        // record first and the listed one is created from its names.
        auto module = std::make_unique<TKrellModule>(&scripter, fullName, std::string());
        module->FileName = fullName;
        LoadCompiledModule(scripter, *module, file);
        // Checked before the module is added, so that the failure leaves the existing module of
        // that name in place.
        if (scripter.Modules.IndexOf(module->Name) >= 0)
            throw TKrellScriptFailure("Damaged compiled module " + module->Name + ": a module of that name exists");
        const int32_t index = scripter.Modules.AddModule(&scripter, module->Name, module->LanguageName);
        TKrellModule& added = *scripter.Modules.GetModule(index);
        added.FileName = fullName;
        // The record moves to the listed module without being copied. Passing that same stream
        // below is what makes LoadCompiledModule load and not register again.
        added.Stream = std::move(module->Stream);
        try {
            added.Stream->SetPosition(0);
            LoadCompiledModule(scripter, added, *added.Stream);
        } catch (...) {
            scripter.Modules.Delete(index);
            throw;
        }
    }
}

// Writes one record at the current position of out, in this scripter's own numbering; the loader
// does all relocating. Names accompany whatever could be numbered differently elsewhere: host
// definitions, used classes, types and symbols.
void SaveCompiledModule(TKrellBaseScripter& scripter, const TKrellModule& module, TStream& out)
{
    TKrellCode& code = scripter.Code;
    TKrellSymbolTable& symbols = *scripter.SymbolTable;
    TKrellClassList& classes = *scripter.ClassList;
    TKrellClassRec* global = classes.GetRecord(0);
    // The program as compiled: once linked, a run may have turned opcodes into their fast forms.
    const bool linked = scripter.State() >= 5;
    // The record need not be first in the stream, so its size is later computed and written
    // relative to this position.
    const int64_t start = out.Position();

    // The size is not known yet; this zero is overwritten at the end.
    WriteInt(out, 0);
    WriteInt(out, KrellCompiledModuleVersion);
    WriteInt(out, 0);
    WriteStr(out, module.Name);
    WriteStr(out, module.FileName);
    WriteStr(out, module.LanguageName);
    WriteInt(out, LineCountOf(module.Text));
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < module.Ids.Count(); ++i)
        ids.push_back(module.Ids.GetItem(i));
    WriteIds(out, ids);
    for (int32_t v : {module.S1, module.S2, module.P1, module.P2, module.C1, module.C2})
        WriteInt(out, v);
    // Must come right after the module information, where Load calls the reading handler.
    if (scripter.OnWriteExtraData)
        scripter.OnWriteExtraData(scripter.Owner, &out, module.Name);

    // The code.
    WriteInt(out, module.P1);
    WriteInt(out, module.P2);
    for (int32_t p = module.P1; p <= module.P2; ++p) {
        const TKrellInstruction& ins = code.Prog[static_cast<size_t>(p)];
        const int32_t op = linked ? ins.OrigOp : ins.Op;
        for (int32_t v : {op, ins.Arg1, ins.Arg2, ins.Res, ins.RefMask, ins.MemberId, int32_t{ins.StopPoint}})
            WriteInt(out, v);
        // The index holds for this process's definition list alone; the name lets the loader find
        // the definition when the index differs.
        if (ins.MemberId < 0)
            WriteStr(out, GlobalDefinitionList->GetRecordByIndex(-ins.MemberId)->GetFullName());
        if (op == OP_CREATE_DYNAMIC_ARRAY_TYPE) {
            WriteStr(out, symbols.GetName(ins.Arg1));
            WriteStr(out, symbols.GetName(ins.Arg2));
        } else if (op == OP_ON_USES) {
            // The operands are symbols that hold the names, so their values are written. The
            // loader can then use them before any symbol is read.
            Variant unit, file;
            symbols.GetVariant(ins.Arg1, unit);
            symbols.GetVariant(ins.Arg2, file);
            WriteStr(out, unit.AsString());
            WriteStr(out, file.AsString());
            WriteStr(out, module.LanguageName);
        } else if (op == OP_USE_NAMESPACE) {
            const TKrellClassRec* c = classes.GetClassById(ins.Arg1);
            WriteStr(out, c != nullptr ? c->Name : symbols.GetName(ins.Arg1));
        } else if (op == OP_SET_TYPE) {
            // An index of 0 or one outside the name list is written as an empty name, which the
            // loader turns back into 0.
            WriteStr(out, ins.Arg2 > 0 && ins.Arg2 < scripter.Names.Count() ? scripter.Names[ins.Arg2] : std::string());
        }
    }
    WriteIds(out, PositionsWithin(code.InitializationList, module.P1, module.P2));
    WriteIds(out, PositionsWithin(code.FinalizationList, module.P1, module.P2));

    // The symbols.
    WriteInt(out, module.S1);
    WriteInt(out, module.S2);
    WriteInt(out, symbols.MaxLocals);
    for (int32_t id = module.S1; id <= module.S2; ++id) {
        const TKrellSymbolRec& r = symbols.Rec(id);
        // The structure goes out as raw memory, so its field order and size are part of the record
        // format. The name follows it, as the name index is valid in this scripter's list only.
        TKrellStoredSymbol stored{0,          r.Pos,      r.HeaderPos,   r.Next,     r.Level,
                                  r.Name,     r.Type,     r.Cnt,         r.L,        r.Knd,
                                  r.Md,       r.CallConv, r.Misc,        r.Owner,    r.TypeNameIndex,
                                  r.Imported, r.Rn,       r.Initialized, r.CallMode, r.IsVirtual};
        out.WriteBuffer(&stored, sizeof stored);
        WriteStr(out, scripter.Names[r.Name]);
    }
    std::vector<TKrellClassRec*> own;
    // Starts at 1 because record 0 is the global namespace, whose members are written with their
    // symbols further down. Host classes are left out, as the host supplies them.
    for (int32_t i = 1; i < classes.Count(); ++i) {
        TKrellClassRec* c = classes.GetRecord(i);
        if (c->HostDefinition == nullptr && c->ClassId >= module.S1 && c->ClassId <= module.S2)
            own.push_back(c);
    }
    WriteInt(out, static_cast<int32_t>(own.size()));
    for (TKrellClassRec* c : own) {
        WriteStr(out, c->Name);
        WriteStr(out, c->AncestorName);
        WriteStr(out, c->OwnerName);
        WriteInt(out, c->ClassId);
        WriteInt(out, c->ModuleIndex);
        WriteInt(out, c->CompiledTag);
        WriteByte(out, c->Kind);
        // The count must use the same condition as the writing loop below, or the loader would
        // read too many or too few members.
        int32_t members = 0;
        for (int32_t m = 0; m < c->Members.Count(); ++m)
            members += c->Members.GetRecord(m)->Definition == nullptr ? 1 : 0;
        WriteInt(out, members);
        for (int32_t m = 0; m < c->Members.Count(); ++m)
            if (c->Members.GetRecord(m)->Definition == nullptr)
                WriteMember(out, *c->Members.GetRecord(m));
        std::vector<int32_t> positions;
        for (int32_t i = 0; i < c->InitPositions.Count(); ++i)
            positions.push_back(c->InitPositions.GetItem(i));
        WriteIds(out, positions);
        // When the class is declared inside another type, the owner's member for it follows. The
        // owner may have been known before the load, so this record is what adds the class to it.
        const int32_t level = symbols.Rec(c->ClassId).Level;
        if (level > 0 && level <= symbols.Card && symbols.Rec(level).Knd == KindTYPE)
            WriteMemberOf(out, classes.GetClassById(level), c->ClassId, mkNestedClass);
    }
    // A second pass in the same id order writes what depends on the kind of symbol. Nothing marks
    // the entries, so the reader has to derive what follows from the kind and level stored in the
    // first pass.
    for (int32_t id = module.S1; id <= module.S2; ++id) {
        const TKrellSymbolRec& r = symbols.Rec(id);
        if (r.Knd == KindCONST) {
            WriteVariant(out, r.Addr != nullptr ? *r.Addr : Variant());
        } else if (r.Knd == KindSUB) {
            // The plain code position is written, also when linking has replaced the value by a
            // delegate.
            WriteInt(out, r.Addr != nullptr ? EntryPositionOf(*DerefVariant(r.Addr)) : 0);
            if (r.Level == BaseId)
                WriteMemberOf(out, global, id, mkMethod);
        } else if (r.Knd == KindVAR && r.Level == BaseId) {
            const TKrellMemberRec* m = global->FindMemberById(id);
            // A flag says whether a member record follows, because not every global variable has
            // one.
            WriteInt(out, m != nullptr ? 1 : 0);
            if (m != nullptr)
                WriteMember(out, *m);
        }
    }
    WriteIds(out, PositionsWithin(global->InitPositions, module.P1, module.P2));

    std::vector<const TDefaultParameterRec*> defaults;
    for (int32_t i = 0; i < scripter.DefaultParameters.Count(); ++i) {
        const TDefaultParameterRec* d = scripter.DefaultParameters.GetRec(i);
        // The compiler also records the defaults a routine's implementation repeats, under parameter ids it has
        // dropped since: those name no parameter and are left out.
        if (d->RoutineId >= module.S1 && d->RoutineId <= module.S2 && d->ParamIndex >= module.S1 &&
            d->ParamIndex <= module.S2)
            defaults.push_back(d);
    }
    WriteInt(out, static_cast<int32_t>(defaults.size()));
    for (const TDefaultParameterRec* d : defaults) {
        WriteInt(out, d->RoutineId);
        WriteInt(out, d->ParamIndex);
        WriteVariant(out, d->Value);
    }

    const int64_t end = out.Position();
    // The size field is an Int32, so a longer record could not be described by it.
    if (end - start > std::numeric_limits<int32_t>::max())
        throw TKrellScriptFailure("Module " + module.Name + " is too large for a compiled module");
    // Fills in the record size and returns to the end, so that the next module's record can follow
    // directly.
    out.SetPosition(start);
    WriteInt(out, static_cast<int32_t>(end - start));
    out.SetPosition(end);
}

void SaveCompiledFile(TKrellBaseScripter& scripter, const std::string& fileName)
{
    const int32_t count = scripter.Modules.Count();
    // The reader takes a count at or above the limit as not being a compiled file, so such a file
    // is refused before anything is written.
    if (count >= KrellCompiledModuleLimit)
        throw TKrellScriptFailure("A compiled-module file holds at most 31 modules");
    // The whole image is made in memory first: a module that cannot be written throws before the
    // target file is touched.
    TMemoryStream image;
    WriteInt(image, count);
    for (int32_t i = 0; i < count; ++i)
        SaveCompiledModule(scripter, *scripter.Modules.GetModule(i), image);
    SaveFileSafely(fileName, [&image](TStream& stream) { stream.WriteBuffer(image.Memory(), image.Size()); });
}

} // namespace vx
