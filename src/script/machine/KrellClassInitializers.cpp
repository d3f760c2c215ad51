// Class initialisation before a run: the initialisation blocks of namespaces, programs and units, then the
// initialisers of static fields (enumeration members, namespace variables with initial values or objects).
#include "script/core/KrellClassList.h"
#include "script/core/KrellCodeStacks.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellSymbolTable.h"
#include "script/machine/KrellExecution.h"

#include <algorithm>
#include <vector>

namespace vx {

namespace {

bool IsCompilerSwitch(int32_t op)
{
    return op == OP_JS_OPERS_ON || op == OP_JS_OPERS_OFF || op == OP_UPCASE_ON || op == OP_UPCASE_OFF ||
           op == OP_VBARRAYS_ON || op == OP_VBARRAYS_OFF || op == OP_DECLARE_ON || op == OP_DECLARE_OFF ||
           op == OP_TRY_ON || op == OP_ZERO_ON || op == OP_ZERO_OFF;
}

// Runs the code from position start until it halts, with the given ids pushed on the namespace stack; the
// machine's position, switches and namespace stack come back afterwards.
void RunBlock(TKrellCode& code, int32_t start, std::initializer_list<int32_t> levels, bool stepBackOverSwitches)
{
    code.SaveState();
    const int32_t stackHeight = code.NamespaceStack.Count();
    const int32_t withHeight = code.WithStack.Count();
    const int32_t tryHeight = code.TryStack->Count();
    for (int32_t level : levels)
        code.NamespaceStack.Push(level);
    code.Optimize = false;
    code.Terminated = false;
    code.SubRun = true;
    int32_t pc = start;
    if (stepBackOverSwitches)
        while (pc > 1 && IsCompilerSwitch(code.Prog[static_cast<size_t>(pc - 1)].Op))
            --pc;
    // Execute starts at the instruction after PC.
    code.PC = pc - 1;
    const auto restore = [&] {
        while (code.NamespaceStack.Count() > stackHeight)
            code.NamespaceStack.Pop();
        while (code.WithStack.Count() > withHeight)
            code.WithStack.Pop();
        while (code.TryStack->Count() > tryHeight)
            PopTryBlock(code);
        code.RestoreState();
    };
    try {
        Execute(code, rmRun, 0);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// The language of the nearest USE LANG before a position; 0 when none.
int32_t LanguageAt(const TKrellCode& code, int32_t position)
{
    for (int32_t i = std::min(position, code.Card); i >= 1; --i)
        if (code.Prog[static_cast<size_t>(i)].Op == OP_USE_LANG)
            return code.Prog[static_cast<size_t>(i)].Arg1;
    return 0;
}

// Whether a field's declared type makes a value of its own: a dynamic array or a record. A host-registered
// dynamic-array or record type is named by its definition (a negative id): the initialiser's class check imports
// it.
bool HoldsValueType(const TKrellCode& code, int32_t fieldId)
{
    const TKrellSymbolTable& table = *code.SymbolTable;
    const int32_t type = table.GetTypeId(fieldId);
    if (type < 0) {
        const auto* d = dynamic_cast<const TKrellClassDefinition*>(GlobalDefinitionList->GetRecordByIndex(-type));
        return d != nullptr && (d->ClassKind == ckDynArray || (d->ClassKind == ckRecord && d->RecordSize > 0) ||
                                (d->ClassKind == ckStaticArray && d->IsStaticArray != 0));
    }
    if (type <= KrellBaseTypeCount || type > table.Card)
        return false;
    const TKrellClassRec* r = code.ClassList->FindClass(table.GetName(type));
    return r != nullptr && (r->Kind == ckDynArray || r->Kind == ckRecord);
}

// Whether the initialiser at position ends with a HALT after its CREATE OBJECT (a record constant runs on).
bool EndsInHalt(const TKrellCode& code, int32_t position)
{
    for (int32_t i = position; i <= std::min(position + 4, code.Card - 1); ++i)
        if (code.Prog[static_cast<size_t>(i)].Op == OP_CREATE_OBJECT)
            return code.Prog[static_cast<size_t>(i + 1)].Op == OP_HALT;
    return false;
}

} // namespace

void RunFieldInitializers(TKrellCode& code, TKrellScriptObject& object)
{
    TKrellEngineCore& core = *code.Scripter;
    TKrellSymbolTable& table = *code.SymbolTable;
    const int32_t global = table.NonameNamespaceId;
    std::vector<const TKrellClassRec*> seen;
    for (TKrellClassRec* c = object.ClassRec; c != nullptr && std::find(seen.begin(), seen.end(), c) == seen.end();
         c = c->Ancestor) {
        seen.push_back(c);
        for (int32_t k = 0; k < c->Members.Count(); ++k) {
            TKrellMemberRec* m = c->Members.GetRecord(k);
            if (m->Kind != mkField || m->IsStatic() || m->Address <= 0 || m->Address > code.Card || m->Id <= 0 ||
                m->Id > table.Card || !HoldsValueType(code, m->Id) || !EndsInHalt(code, m->Address))
                continue;
            RunBlock(code, m->Address, {LanguageAt(code, m->Address), global}, false);
            if (core.IsError())
                throw TKrellScriptFailure(core.Error->Description);
            Variant value;
            table.GetValue(m->Id, value);
            if (TKrellProperty* p = object.FindProperty(c->Members.GetKey(k)); p != nullptr && p->ValuePtr != nullptr)
                *p->ValuePtr = value;
        }
    }
}

void MakeRecordElementFields(TKrellEngineCore& core, TKrellScriptObject& element)
{
    // The initialisers name the record's members, as while its variable is made (CREATE OBJECT).
    TKrellCode& code = core.Code;
    code.WithStack.Push(element.ClassRec->ClassId);
    try {
        RunFieldInitializers(code, element);
    } catch (...) {
        code.WithStack.Pop();
        throw;
    }
    code.WithStack.Pop();
}

void RunClassInitializers(TKrellCode& code, int32_t fromIndex)
{
    TKrellEngineCore& core = *code.Scripter;
    TKrellClassList& classes = *code.ClassList;
    TKrellSymbolTable& table = *code.SymbolTable;
    const int32_t global = table.NonameNamespaceId;
    for (int32_t i = std::max(fromIndex, 0); i < classes.Count(); ++i) {
        TKrellClassRec* c = classes.GetRecord(i);
        for (int32_t k = 0; k < c->InitPositions.Count(); ++k) {
            const int32_t position = c->InitPositions.GetItem(k);
            if (position < 1 || position > code.Card)
                continue;
            RunBlock(code, position, {global}, true);
            if (core.IsError())
                return;
        }
        for (int32_t k = 0; k < c->Members.Count(); ++k) {
            TKrellMemberRec* m = c->Members.GetRecord(k);
            if (m->Kind != mkField || !m->IsStatic() || m->Address <= 0 || m->Address > code.Card)
                continue;
            RunBlock(code, m->Address, {LanguageAt(code, m->Address), global}, false);
            if (core.IsError())
                return;
            if (c->ClassObject != nullptr && m->Id > 0 && m->Id <= table.Card) {
                Variant value;
                table.GetValue(m->Id, value);
                TKrellProperty* p = c->ClassObject->FindProperty(c->Members.GetKey(k));
                if (p != nullptr && p->ValuePtr != table.GetAddress(m->Id))
                    *p->ValuePtr = value;
            }
        }
    }
}

} // namespace vx
