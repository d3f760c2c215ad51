// String lists: TStrings and TStringList.
#pragma once

#include "rtl/ClassesLists.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <functional>
#include <string>
#include <vector>

namespace vx {

// An abstract list of strings, each with an associated object pointer (which may also hold a small integer
// cast to a pointer; the list never frees it). Comparisons ignore ASCII case unless a descendant says otherwise.
// Index errors raise EStringListError "List index out of bounds (%d)".
class TStrings : public TPersistent {
    VX_CLASS(TStrings, TPersistent)

    // The storage a descendant provides.
    virtual std::string Get(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual TObject* GetObject(int index) const;
    virtual void Put(int index, const std::string& s);
    virtual void PutObject(int index, TObject* object);
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void InsertObject(int index, const std::string& s, TObject* object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    std::string Strings(int index) const { return Get(index); }
    std::string operator[](int index) const { return Get(index); }
    TObject* Objects(int index) const { return GetObject(index); }
    int Count() const { return GetCount(); }

    virtual int Add(const std::string& s);
    virtual int AddObject(const std::string& s, TObject* object);
    void Append(const std::string& s) { Add(s); }
    virtual void AddStrings(TStrings* strings);
    // Copies the strings and objects of another TStrings; other sources go to TPersistent.
    void Assign(TPersistent* source) override;
    virtual void Exchange(int index1, int index2);
    virtual void Move(int curIndex, int newIndex);
    virtual int IndexOf(const std::string& s) const;
    int IndexOfName(const std::string& name) const;
    int IndexOfObject(TObject* object) const;

    // Nested BeginUpdate/EndUpdate pairs hold back change notifications until the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // Every line followed by CR LF. Setting it splits at CR LF, LF or CR; a final line break adds no line.
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);

    // Items separated by Delimiter (or blanks), grouped by QuoteChar with a doubled QuoteChar inside for itself.
    std::string DelimitedText() const;
    void SetDelimitedText(const std::string& text);
    // DelimitedText with ',' and '"', whatever Delimiter and QuoteChar are.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char value) { delimiter_ = value; }
    char QuoteChar() const { return quoteChar_; }
    void SetQuoteChar(char value) { quoteChar_ = value; }

    // "Name=Value" lines: the part before the first "=", and the part after it for a given name.
    std::string Names(int index) const;
    std::string Values(const std::string& name) const;
    // Replaces or adds the line of name; an empty value deletes it.
    void SetValues(const std::string& name, const std::string& value);
    // The part after the first "=" of the line at index; empty for a line without one or a negative index.
    std::string ValueFromIndex(int index) const;
    // Replaces the value of the line at index, keeping its name (a line without "=" gets an empty name); a
    // negative index adds a line "=value". An empty value deletes the line.
    void SetValueFromIndex(int index, const std::string& value);

    // Loading drops a leading UTF-8 byte-order mark; saving writes Text.
    virtual void LoadFromFile(const std::string& fileName);
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToFile(const std::string& fileName) const;
    virtual void SaveToStream(TStream& stream) const;

protected:
    // Called with true when the outermost BeginUpdate starts and false when the matching EndUpdate ends.
    virtual void SetUpdateState(bool updating);
    virtual int CompareStrings(const std::string& s1, const std::string& s2) const;
    int UpdateCount() const { return updateCount_; }
    [[noreturn]] static void Error(const char* format, int value);

private:
    int updateCount_ = 0;
    char delimiter_ = ',';
    char quoteChar_ = '"';
};

class TStringList;
// Negative, zero or positive as the item at index1 sorts before, with or after the item at index2.
using TStringListSortCompare = std::function<int(TStringList* list, int index1, int index2)>;

// The string list. When Sorted, items are kept in order and Duplicates decides what adding an equal item does:
// dupIgnore keeps the list as it is, dupError raises "String list does not allow duplicates", dupAccept inserts
// the new item before its equals, so IndexOf and Find give the one added last.
class TStringList : public TStrings {
    VX_CLASS(TStringList, TStrings)

    TStringList() = default;
    ~TStringList() override;

    std::string Get(int index) const override;
    int GetCount() const override { return static_cast<int>(items_.size()); }
    TObject* GetObject(int index) const override;
    void Put(int index, const std::string& s) override;
    void PutObject(int index, TObject* object) override;
    // Raises "Operation not allowed on sorted list" when Sorted.
    void Insert(int index, const std::string& s) override;
    void InsertObject(int index, const std::string& s, TObject* object) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const std::string& s) override;
    int AddObject(const std::string& s, TObject* object) override;
    void Exchange(int index1, int index2) override;
    int IndexOf(const std::string& s) const override;

    // Binary search: true when s is present; index is then its first occurrence, else where it would go.
    // Meaningful only on a sorted list.
    bool Find(const std::string& s, int& index) const;
    virtual void Sort();
    virtual void CustomSort(const TStringListSortCompare& compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);

    const TNotifyEvent& OnChange() const { return onChange_; }
    void SetOnChange(const TNotifyEvent& handler) { onChange_ = handler; }
    const TNotifyEvent& OnChanging() const { return onChanging_; }
    void SetOnChanging(const TNotifyEvent& handler) { onChanging_ = handler; }

protected:
    virtual void Changed();
    virtual void Changing();
    void SetUpdateState(bool updating) override;
    int CompareStrings(const std::string& s1, const std::string& s2) const override;

private:
    struct TStringItem {
        std::string String;
        TObject* Object = nullptr;
    };

    void CheckIndex(int index) const;
    void InsertItem(int index, const std::string& s, TObject* object);
    void SortItems(const TStringListSortCompare& compare);

    std::vector<TStringItem> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
    TNotifyEvent onChange_;
    TNotifyEvent onChanging_;
};

} // namespace vx
