// Two small look-up tables of the host-definition registry: host class references with the Index of their
// class definition, and (name, value, number) triples for type aliases and the declaration parser's name
// tables. Both are unsorted, searched from the front and accept duplicates.
#pragma once

#include "rtl/SystemObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

class THClassRec : public TObject {
public:
    TClass ClassRef = nullptr;
    int32_t Index = -1;
};

class THClassesList : public TObject {
public:
    void Clear() { items_.clear(); }
    // Only a set class reference with an Index of 0 or above is added.
    void Add(TClass classRef, int32_t index);
    // The Index of the first record of that class; -1 when none.
    int32_t IndexOfClass(TClass classRef) const;
    // Drops the records of that Index.
    void RemoveIndex(int32_t index);
    // The Index of the first record whose class name equals name ignoring case; -1 for an empty name.
    int32_t IndexOfClassName(const std::string& name) const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

private:
    std::vector<std::unique_ptr<THClassRec>> items_;
};

class Th2StringsRec : public TObject {
public:
    std::string Name;
    std::string Value;
    int32_t Number = 0;
};

class Th2StringsList : public TObject {
public:
    void Clear()
    {
        items_.clear();
        byKey_.clear();
    }
    // Only when both strings are not empty.
    void Add(const std::string& name, const std::string& value);
    // Only when both strings are not empty and number is not 0.
    void AddWithNumber(const std::string& name, const std::string& value, int32_t number);
    // The position of the first record of that name ignoring case; -1 for an empty name.
    int32_t IndexOf(const std::string& name) const;
    // The value of the first record of that name ignoring case; empty when none.
    std::string GetValue(const std::string& name) const;
    const std::string& GetName(int32_t position) const;
    int32_t GetNumber(int32_t position) const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

private:
    void Append(std::unique_ptr<Th2StringsRec> rec);

    std::vector<std::unique_ptr<Th2StringsRec>> items_;
    // Positions by a key that names equal ignoring case share (the length and the ASCII letters upper-cased).
    std::unordered_map<std::string, std::vector<int32_t>> byKey_;
};

} // namespace vx
