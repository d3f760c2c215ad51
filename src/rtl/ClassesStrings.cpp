/*
 * Implements a list of strings, each of which may carry an object pointer. The base class builds
 * text, delimited text, name=value access, file loading and moving of items on a few primitives
 * such as Get, Insert and Delete, while TStringList keeps the items in a vector and supplies those
 * primitives. BeginUpdate and EndUpdate nest through a counter, so that a batch of edits reports
 * one change before the first edit and one after the last. Once a TStringList is sorted, adding
 * and searching go through the binary search in Find, and Put and Insert are refused because they
 * could break its order.
 */
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <numeric>

namespace vx {

namespace {

const char* const IndexOutOfBounds = "List index out of bounds (%d)";
const char* const SortedListError = "Operation not allowed on sorted list";
const char* const DuplicateString = "String list does not allow duplicates";

bool IsBlank(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative and count as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads a quoted item starting at the opening quote: a doubled quote stands for one, the item ends at the next
// single quote or at the end of the text.
std::string ExtractQuoted(const std::string& text, size_t& i, char quote)
{
    std::string item;
    // On return i stands just past the closing quote, or at the end of the text if the quote was
    // never closed. With the quote character ", the text "a""b" gives a"b.
    ++i;
    while (i < text.size()) {
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                item += quote;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        item += text[i++];
    }
    return item;
}

// Doubles each inner quote so that ExtractQuoted reads the same string back: a"b becomes "a""b".
std::string Quoted(const std::string& s, char quote)
{
    std::string result(1, quote);
    for (char c : s) {
        result += c;
        if (c == quote)
            result += quote;
    }
    result += quote;
    return result;
}

} // namespace

// ---- TStrings

void TStrings::Error(const char* format, int value)
{
    // Only the first %d is replaced, and a format without one is used as it stands. The method
    // always throws, which lets callers go on without testing the index again.
    std::string text = format;
    if (auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(value));
    throw EStringListError(text);
}

// The base class stores no objects: this answers null and PutObject drops what it is given. A list
// that keeps objects has to override both.
TObject* TStrings::GetObject(int) const
{
    return nullptr;
}

void TStrings::Put(int index, const std::string& s)
{
    // The object must be read before Delete removes the item it belongs to.
    TObject* object = GetObject(index);
    Delete(index);
    InsertObject(index, s, object);
}

void TStrings::PutObject(int, TObject*) {}

void TStrings::InsertObject(int index, const std::string& s, TObject* object)
{
    Insert(index, s);
    PutObject(index, object);
}

int TStrings::Add(const std::string& s)
{
    // The count before the insertion is the index the new last item gets.
    int index = GetCount();
    Insert(index, s);
    return index;
}

int TStrings::AddObject(const std::string& s, TObject* object)
{
    int index = Add(s);
    PutObject(index, object);
    return index;
}

void TStrings::AddStrings(TStrings* strings)
{
    BeginUpdate();
    try {
        // Counted once, so that a list added to itself doubles instead of growing without end.
        const int count = strings->GetCount();
        for (int i = 0; i < count; ++i)
            AddObject(strings->Get(i), strings->GetObject(i));
    } catch (...) {
        // The update must be closed on failure too. Otherwise the counter would stay above zero
        // and later changes would go unreported.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Assign(TPersistent* source)
{
    auto* strings = dynamic_cast<TStrings*>(source);
    if (strings == nullptr) {
        inherited::Assign(source);
        return;
    }
    // Without this test Clear would empty the source before anything was copied.
    if (strings == this)
        return;
    // AddStrings opens a nested update of its own. This outer one makes clearing and adding count
    // as a single change.
    BeginUpdate();
    try {
        Clear();
        AddStrings(strings);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Exchange(int index1, int index2)
{
    BeginUpdate();
    try {
        // Both items are copied before either is written, since the first Put overwrites what the
        // second needs.
        std::string s1 = Get(index1), s2 = Get(index2);
        TObject* o1 = GetObject(index1);
        TObject* o2 = GetObject(index2);
        Put(index1, s2);
        PutObject(index1, o2);
        Put(index2, s1);
        PutObject(index2, o1);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    BeginUpdate();
    try {
        std::string s = Get(curIndex);
        TObject* object = GetObject(curIndex);
        // Checked before Delete, so a bad target raises while the item is still in the list. The
        // target is the index after removal: moving 0 to 2 in A, B, C leaves B, C, then inserts A
        // at 2, giving B, C, A.
        if (newIndex < 0 || newIndex >= GetCount())
            Error(IndexOutOfBounds, newIndex);
        Delete(curIndex);
        InsertObject(newIndex, s, object);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TStrings::IndexOf(const std::string& s) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (CompareStrings(Get(i), s) == 0)
            return i;
    return -1;
}

int TStrings::IndexOfName(const std::string& name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        std::string s = Get(i);
        size_t eq = s.find('=');
        // Items without = are passed over, and the name ends at the first =, so a=b=c has the name
        // a.
        if (eq != std::string::npos && CompareStrings(s.substr(0, eq), name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(TObject* object) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetObject(i) == object)
            return i;
    return -1;
}

void TStrings::BeginUpdate()
{
    // The state is switched before the counter rises, because TStringList reports a change only
    // while the count is zero. EndUpdate lowers the counter first for the same reason.
    if (updateCount_ == 0)
        SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, which keeps the counter from going
    // negative.
    if (updateCount_ <= 0)
        return;
    --updateCount_;
    if (updateCount_ == 0)
        SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const std::string& s1, const std::string& s2) const
{
    return CompareText(s1, s2);
}

std::string TStrings::Text() const
{
    std::string text;
    for (int i = 0; i < GetCount(); ++i) {
        text += Get(i);
        // The last item gets a line break too, so a list holding one empty string differs from an
        // empty list. An item that itself contains line breaks comes back from SetText as several
        // items.
        text += "\r\n";
    }
    return text;
}

void TStrings::SetText(const std::string& text)
{
    BeginUpdate();
    try {
        Clear();
        size_t i = 0;
        const size_t n = text.size();
        while (i < n) {
            size_t start = i;
            while (i < n && text[i] != '\r' && text[i] != '\n')
                ++i;
            Add(text.substr(start, i - start));
            // CR LF, a lone CR and a lone LF each end one line. A break at the end of the text
            // adds no empty item: "a\r\n" gives just a, while "a\r\n\r\nb" gives a, an empty item
            // and b.
            if (i < n && text[i] == '\r')
                ++i;
            if (i < n && text[i] == '\n')
                ++i;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TStrings::DelimitedText() const
{
    const int count = GetCount();
    // An empty result would read back as a list with no items, so a single empty item is written
    // as a pair of quotes.
    if (count == 1 && Get(0).empty())
        return std::string(2, quoteChar_);
    std::string result;
    for (int i = 0; i < count; ++i) {
        std::string s = Get(i);
        // These are the characters at which SetDelimitedText would split or unquote an item. With
        // the default comma-text characters, the items a b and c are written as "a b",c.
        bool needsQuotes =
            std::any_of(s.begin(), s.end(), [&](char c) { return IsBlank(c) || c == quoteChar_ || c == delimiter_; });
        if (i > 0)
            result += delimiter_;
        result += needsQuotes ? Quoted(s, quoteChar_) : s;
    }
    return result;
}

void TStrings::SetDelimitedText(const std::string& text)
{
    BeginUpdate();
    try {
        Clear();
        size_t i = 0;
        const size_t n = text.size();
        auto skipBlanks = [&] {
            while (i < n && IsBlank(text[i]))
                ++i;
        };
        skipBlanks();
        while (i < n) {
            // A quote counts only at the start of an item; inside an unquoted one it is an
            // ordinary character.
            if (text[i] == quoteChar_) {
                Add(ExtractQuoted(text, i, quoteChar_));
            } else {
                size_t start = i;
                // Blanks end an unquoted item just as the delimiter does, so with a comma as
                // delimiter "a b,c" gives three items. An item may be empty here only when the
                // loop stops at a delimiter, which is stepped over below, so each pass moves
                // forward.
                while (i < n && !IsBlank(text[i]) && text[i] != delimiter_)
                    ++i;
                Add(text.substr(start, i - start));
            }
            skipBlanks();
            if (i < n && text[i] == delimiter_) {
                // A delimiter that ends the text still opens one last, empty item.
                if (i + 1 == n)
                    Add("");
                ++i;
                skipBlanks();
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

std::string TStrings::CommaText() const
{
    // DelimitedText takes its characters from the members, so they are replaced for the length of
    // the call even though this method is const.
    auto* self = const_cast<TStrings*>(this);
    char delimiter = delimiter_, quote = quoteChar_;
    self->delimiter_ = ',';
    self->quoteChar_ = '"';
    std::string text = DelimitedText();
    self->delimiter_ = delimiter;
    self->quoteChar_ = quote;
    return text;
}

void TStrings::SetCommaText(const std::string& text)
{
    char delimiter = delimiter_, quote = quoteChar_;
    delimiter_ = ',';
    quoteChar_ = '"';
    // Adding can raise, for example on a duplicate in a sorted list, so the caller's characters
    // are put back on both ways out.
    try {
        SetDelimitedText(text);
    } catch (...) {
        delimiter_ = delimiter;
        quoteChar_ = quote;
        throw;
    }
    delimiter_ = delimiter;
    quoteChar_ = quote;
}

std::string TStrings::Names(int index) const
{
    std::string s = Get(index);
    size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStrings::Values(const std::string& name) const
{
    int index = IndexOfName(name);
    if (index < 0)
        return {};
    std::string s = Get(index);
    // IndexOfName returns only items that contain =, so find succeeds here. The value is
    // everything after the first one: k=a=b gives a=b. A missing name and an empty value both
    // return an empty string.
    return s.substr(s.find('=') + 1);
}

void TStrings::SetValues(const std::string& name, const std::string& value)
{
    int index = IndexOfName(name);
    // An empty value removes the item, so a name with nothing after its = cannot be stored this
    // way.
    if (value.empty()) {
        if (index >= 0)
            Delete(index);
    } else if (index < 0) {
        Add(name + "=" + value);
    } else {
        // The name is written as the caller spells it. If the comparison ignores case, setting key
        // to 2 turns Key=1 into key=2.
        Put(index, name + "=" + value);
    }
}

std::string TStrings::ValueFromIndex(int index) const
{
    // Only a negative index, such as a failed search returns, gives an empty string; one that is
    // too large is left to Get.
    if (index < 0)
        return {};
    std::string s = Get(index);
    size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

void TStrings::SetValueFromIndex(int index, const std::string& value)
{
    if (value.empty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    // A negative index appends a new item with an empty name, so the value 5 is stored as =5. An
    // existing item without = also has an empty name, and its old text is replaced.
    if (index < 0)
        index = Add("");
    Put(index, Names(index) + "=" + value);
}

void TStrings::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStrings::LoadFromStream(TStream& stream)
{
    // Read until the stream runs dry rather than sizing a buffer from what it claims to hold.
    std::string text;
    char block[0x4000];
    for (int64_t n; (n = stream.Read(block, sizeof block)) > 0;)
        text.append(block, static_cast<size_t>(n));
    // A UTF-8 byte order mark would otherwise become part of the first item. Text shorter than
    // three bytes simply compares unequal.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    SetText(text);
}

void TStrings::SaveToFile(const std::string& fileName) const
{
    SaveFileSafely(fileName, [this](TStream& file) { SaveToStream(file); });
}

void TStrings::SaveToStream(TStream& stream) const
{
    std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// ---- TStringList

TStringList::~TStringList()
{
    // The handlers are dropped first, so nothing later in the destruction can call them with a
    // partly destroyed list.
    onChange_ = TNotifyEvent();
    onChanging_ = TNotifyEvent();
}

void TStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= GetCount())
        Error(IndexOutOfBounds, index);
}

void TStringList::Changed()
{
    // Silent while an update is open; the outermost EndUpdate reports once for the whole batch.
    if (UpdateCount() == 0)
        onChange_(this);
}

void TStringList::Changing()
{
    if (UpdateCount() == 0)
        onChanging_(this);
}

void TStringList::SetUpdateState(bool updating)
{
    if (updating)
        Changing();
    else
        Changed();
}

int TStringList::CompareStrings(const std::string& s1, const std::string& s2) const
{
    return caseSensitive_ ? CompareStr(s1, s2) : CompareText(s1, s2);
}

std::string TStringList::Get(int index) const
{
    CheckIndex(index);
    return items_[index].String;
}

TObject* TStringList::GetObject(int index) const
{
    CheckIndex(index);
    return items_[index].Object;
}

void TStringList::Put(int index, const std::string& s)
{
    // New text could break the order Find relies on. PutObject has no such test, since the order
    // depends on the strings alone.
    if (sorted_)
        throw EStringListError(SortedListError);
    CheckIndex(index);
    Changing();
    items_[index].String = s;
    Changed();
}

void TStringList::PutObject(int index, TObject* object)
{
    CheckIndex(index);
    Changing();
    items_[index].Object = object;
    Changed();
}

void TStringList::InsertItem(int index, const std::string& s, TObject* object)
{
    // Neither the index nor the sort order is checked here: InsertObject tests the range, and
    // AddObject passes the count or the position from Find.
    Changing();
    items_.insert(items_.begin() + index, TStringItem{s, object});
    Changed();
}

void TStringList::Insert(int index, const std::string& s)
{
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const std::string& s, TObject* object)
{
    if (sorted_)
        throw EStringListError(SortedListError);
    if (index < 0 || index > GetCount())
        Error(IndexOutOfBounds, index);
    InsertItem(index, s, object);
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear()
{
    // Clearing an empty list changes nothing, so no handler is called.
    if (items_.empty())
        return;
    Changing();
    items_.clear();
    Changed();
}

int TStringList::Add(const std::string& s)
{
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const std::string& s, TObject* object)
{
    int index = GetCount();
    // An unsorted list skips Find and appends, so the duplicates setting has no effect there. In a
    // sorted list Find sets index to the insertion place even when it finds nothing. With
    // dupIgnore the existing item's index is returned and the new object is not stored.
    if (sorted_ && Find(s, index)) {
        if (duplicates_ == dupIgnore)
            return index;
        if (duplicates_ == dupError)
            throw EStringListError(DuplicateString);
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(items_[index1], items_[index2]);
    Changed();
}

int TStringList::IndexOf(const std::string& s) const
{
    if (!sorted_)
        return TStrings::IndexOf(s);
    int index = 0;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const std::string& s, int& index) const
{
    // Finds the first item not less than s, which requires the list to be in CompareStrings order.
    // Looking for b in a, c tries c and sets high to 1, then tries a and sets low to 1, so index
    // is 1 and the result is false. The index equals the count when every item is smaller.
    int low = 0, high = GetCount();
    while (low < high) {
        int mid = low + (high - low) / 2;
        if (CompareStrings(items_[mid].String, s) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    index = low;
    return low < GetCount() && CompareStrings(items_[low].String, s) == 0;
}

void TStringList::SortItems(const TStringListSortCompare& compare)
{
    // Order a permutation first so that compare always sees the list as it was.
    std::vector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    // Items that compare equal keep their relative order. Since only the permutation changes here,
    // an exception from compare leaves the list as it was.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(this, a, b) < 0; });
    std::vector<TStringItem> sorted;
    sorted.reserve(items_.size());
    for (int i : order)
        sorted.push_back(std::move(items_[i]));
    items_ = std::move(sorted);
}

void TStringList::CustomSort(const TStringListSortCompare& compare)
{
    // A sorted list is left alone, because another order would make Find miss items.
    if (sorted_ || GetCount() < 2)
        return;
    Changing();
    SortItems(compare);
    Changed();
}

void TStringList::Sort()
{
    CustomSort([](TStringList* list, int a, int b) {
        return list->CompareStrings(list->items_[a].String, list->items_[b].String);
    });
}

void TStringList::SetSorted(bool value)
{
    if (sorted_ == value)
        return;
    // The sort must come before the flag is set, since CustomSort returns at once on a sorted
    // list. Duplicates already present stay, and turning sorting off keeps the current order.
    if (value)
        Sort();
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value)
{
    if (caseSensitive_ == value)
        return;
    // Set before sorting because CompareStrings reads it. A sorted list must then be reordered, as
    // Find searches by the new comparison.
    caseSensitive_ = value;
    if (sorted_ && GetCount() > 1) {
        Changing();
        // SortItems is called directly because Sort does nothing while the list is marked sorted.
        SortItems([](TStringList* list, int a, int b) {
            return list->CompareStrings(list->items_[a].String, list->items_[b].String);
        });
        Changed();
    }
}

} // namespace vx
