/*
 * Looks up classes by scanning their records from the front, and named strings through a map from
 * a case-folded key to record positions. Append is the one place where a string record enters, so
 * items_ and byKey_ grow together, and the stored positions stay right as long as no single record
 * is removed or reordered. Input that breaks a table's conditions is dropped without an error.
 */
#include "script/core/HClassesList.h"

#include "rtl/SysUtils.h"

namespace vx {

void THClassesList::Add(TClass classRef, int32_t index)
{
    if (classRef == nullptr || index < 0)
        return;
    auto rec = std::make_unique<THClassRec>();
    rec->ClassRef = classRef;
    rec->Index = index;
    items_.push_back(std::move(rec));
}

int32_t THClassesList::IndexOfClass(TClass classRef) const
{
    for (const auto& rec : items_)
        if (rec->ClassRef == classRef)
            return rec->Index;
    return -1;
}

int32_t THClassesList::IndexOfClassName(const std::string& name) const
{
    if (name.empty())
        return -1;
    for (const auto& rec : items_)
        if (SameText(rec->ClassRef->Name(), name))
            return rec->Index;
    return -1;
}

namespace {

// Names equal ignoring case have one key; others may share it too.
std::string CaseKey(const std::string& name)
{
    std::string key = name;
    // Bytes from 0x80 up all become '?', so the key does not tell apart names that differ only in
    // the case of a non-ASCII letter. "a1" and "A1" both give "A1".
    for (char& c : key) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        else if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return key;
}

} // namespace

void Th2StringsList::Append(std::unique_ptr<Th2StringsRec> rec)
{
    // The position is taken before the push, while size() is still the new record's index.
    // Duplicates queue behind earlier records, so a search meets the first one added.
    byKey_[CaseKey(rec->Name)].push_back(static_cast<int32_t>(items_.size()));
    items_.push_back(std::move(rec));
}

void Th2StringsList::Add(const std::string& name, const std::string& value)
{
    if (name.empty() || value.empty())
        return;
    auto rec = std::make_unique<Th2StringsRec>();
    rec->Name = name;
    rec->Value = value;
    Append(std::move(rec));
}

void Th2StringsList::AddWithNumber(const std::string& name, const std::string& value, int32_t number)
{
    if (name.empty() || value.empty() || number == 0)
        return;
    auto rec = std::make_unique<Th2StringsRec>();
    rec->Name = name;
    rec->Value = value;
    rec->Number = number;
    Append(std::move(rec));
}

int32_t Th2StringsList::IndexOf(const std::string& name) const
{
    if (name.empty())
        return -1;
    const auto it = byKey_.find(CaseKey(name));
    if (it == byKey_.end())
        return -1;
    // Unequal names can share a key, so SameText decides.
    for (int32_t i : it->second)
        if (SameText(items_[static_cast<size_t>(i)]->Name, name))
            return i;
    return -1;
}

std::string Th2StringsList::GetValue(const std::string& name) const
{
    int32_t i = IndexOf(name);
    return i < 0 ? std::string() : items_[static_cast<size_t>(i)]->Value;
}

const std::string& Th2StringsList::GetName(int32_t position) const
{
    return items_.at(static_cast<size_t>(position))->Name;
}

int32_t Th2StringsList::GetNumber(int32_t position) const
{
    return items_.at(static_cast<size_t>(position))->Number;
}

void THClassesList::RemoveIndex(int32_t index)
{
    std::erase_if(items_, [index](const std::unique_ptr<THClassRec>& r) { return r->Index == index; });
}

} // namespace vx
