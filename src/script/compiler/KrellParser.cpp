#include "script/compiler/KrellParser.h"

namespace vx {

namespace {

[[noreturn]] void ListIndexError(int64_t i)
{
    throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

} // namespace

int32_t TKeywordList::IndexOf(const std::string& s) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (words_[i] == s)
            return i;
    return -1;
}

TKrellParser::TKrellParser()
{
    Levels.Parser = this;
    TKrellParser::Reset();
}

TKrellParser::~TKrellParser() = default;

void TKrellParser::Reset()
{
    WithDepth = 0;
    LabelName.clear();
    Declaring = 0;
    MemberName = 0;
    StringName = 0;
    TempCount = 0;
    Levels.Clear();
    WithStack.Clear();
    LoopStack.Clear();
    UseStack.Clear();
    TempObjects.Clear();
    LocalObjects.Clear();
    BlockDepth = 0;
    UnitImplementation = 0;
    StatementFlag = 0;
}

TKrellParser* TKrellParserList::GetParser(int32_t i) const
{
    if (i < 0 || i >= GetCount())
        ListIndexError(i);
    return parsers_[i].get();
}

int32_t TKrellParserList::IndexOfParser(const TKrellParser* p) const
{
    for (int32_t i = 0; i < GetCount(); ++i)
        if (parsers_[i].get() == p)
            return i;
    return -1;
}

int32_t TKrellParserList::AddParser(TKrellParser* p)
{
    parsers_.emplace_back(p);
    return GetCount() - 1;
}

int32_t TKrellParserList::IndexOfLanguage(const std::string& name) const
{
    for (int32_t i = 0; i < GetCount(); ++i)
        if (TextEquals(parsers_[i]->LanguageName, name))
            return i;
    return -1;
}

TKrellParser* TKrellParserList::FindParser(const std::string& name) const
{
    int32_t i = IndexOfLanguage(name);
    return i < 0 ? nullptr : parsers_[i].get();
}

void TKrellParserList::DeleteParser(int32_t i)
{
    if (i < 0 || i >= GetCount())
        ListIndexError(i);
    parsers_.erase(parsers_.begin() + i);
}

std::string TKrellParserList::GetLanguageName(int32_t i) const
{
    return GetParser(i)->LanguageName;
}

} // namespace vx
