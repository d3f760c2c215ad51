/*
 * Moves text, byte blocks, pictures and components between program objects and a replaceable
 * store, with a process-wide table that numbers format names. Data writes go through SetBuffer,
 * which opens the clipboard, lets Adding empty it once per outermost open, and hands the data to
 * the backend as text or as a block. Reads ask the backend afresh each time; only the memory
 * blocks given out by GetAsHandle are kept here. The registry and the backend pointer have locks,
 * but a TClipboard's own fields have none, so calls on one object must not overlap.
 * ClipbrdInitialization has to run before components are copied, because CF_COMPONENT is 0 until
 * then and HasFormat rejects 0.
 */
#include "rtl/graphics/Clipbrd.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/graphics/Graphics.h"
#include "rtl/graphics/RtlGraphicsUnitSections.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vx {

uint16_t CF_PICTURE = 0;
uint16_t CF_COMPONENT = 0;

// ---- Format registry ----

namespace {

// The range holds 16384 numbers and ends at the largest uint16_t, so casting a registered number
// to 16 bits loses nothing.
inline constexpr uint32_t FirstRegisteredFormat = 0xC000;
inline constexpr uint32_t LastRegisteredFormat = 0xFFFF;

// Lock guards both maps, which are filled together: ByUpperName finds the number for an
// upper-cased name, Names keeps the spelling used first. Entries are not removed, so a number
// keeps its meaning until the process ends.
struct TFormatRegistry {
    std::mutex Lock;
    std::unordered_map<std::string, uint32_t> ByUpperName;
    std::map<uint32_t, std::string> Names;
    uint32_t Next = FirstRegisteredFormat;
};

TFormatRegistry& FormatRegistry()
{
    static TFormatRegistry registry;
    return registry;
}

bool IsTextFormat(uint32_t format)
{
    return format == CF_TEXT || format == CF_UNICODETEXT;
}

} // namespace

// Starting from an empty table, "Foo" gets 0xC000, "FOO" gets 0xC000 again and "Bar" gets 0xC001.
uint32_t RegisterClipboardFormat(const std::string& name)
{
    if (name.empty())
        return 0;
    TFormatRegistry& registry = FormatRegistry();
    std::lock_guard guard(registry.Lock);
    const std::string key = UpperCase(name);
    auto found = registry.ByUpperName.find(key);
    if (found != registry.ByUpperName.end())
        return found->second;
    // Once 0xFFFF is given out, Next stays at 0x10000: new names get 0, while names already known
    // are still found above.
    if (registry.Next > LastRegisteredFormat)
        return 0;
    const uint32_t format = registry.Next++;
    registry.ByUpperName.emplace(key, format);
    registry.Names.emplace(format, name);
    return format;
}

std::string ClipboardFormatName(uint32_t format)
{
    // The standard names are not in the registry, so registering the string "CF_TEXT" gives a
    // number from 0xC000 on, not 1.
    switch (format) {
    case CF_TEXT:
        return "CF_TEXT";
    case CF_BITMAP:
        return "CF_BITMAP";
    case CF_UNICODETEXT:
        return "CF_UNICODETEXT";
    default:
        break;
    }
    TFormatRegistry& registry = FormatRegistry();
    std::lock_guard guard(registry.Lock);
    auto found = registry.Names.find(format);
    return found != registry.Names.end() ? found->second : std::string();
}

// Returns a copy so that callers can go on to ask for names: ClipboardFormatName takes the same
// non-recursive lock and would deadlock if it were still held.
std::vector<uint32_t> RegisteredClipboardFormats()
{
    TFormatRegistry& registry = FormatRegistry();
    std::lock_guard guard(registry.Lock);
    std::vector<uint32_t> formats;
    formats.reserve(registry.Names.size());
    for (const auto& entry : registry.Names)
        formats.push_back(entry.first);
    return formats;
}

// ---- In-memory backend ----

void TMemoryClipboardBackend::Clear()
{
    std::lock_guard guard(lock_);
    hasText_ = false;
    text_.clear();
    blocks_.clear();
}

bool TMemoryClipboardBackend::HasFormat(uint32_t format, const std::string&)
{
    std::lock_guard guard(lock_);
    // Text has its own flag because an empty string that was set still counts as text being
    // present.
    return IsTextFormat(format) ? hasText_ : blocks_.count(format) != 0;
}

std::string TMemoryClipboardBackend::GetText()
{
    std::lock_guard guard(lock_);
    return text_;
}

void TMemoryClipboardBackend::SetText(const std::string& text)
{
    std::lock_guard guard(lock_);
    hasText_ = true;
    text_ = text;
}

// When there is no such block, data is left as it was.
bool TMemoryClipboardBackend::GetBlock(uint32_t format, const std::string&, std::vector<uint8_t>& data)
{
    std::lock_guard guard(lock_);
    auto found = blocks_.find(format);
    if (found == blocks_.end())
        return false;
    data = found->second;
    return true;
}

void TMemoryClipboardBackend::SetBlock(uint32_t format, const std::string&, const std::vector<uint8_t>& data)
{
    std::lock_guard guard(lock_);
    blocks_[format] = data;
}

namespace {

std::mutex& BackendLock()
{
    static std::mutex lock;
    return lock;
}

// Null selects the in-memory backend.
TClipboardBackend* InstalledBackend = nullptr;

} // namespace

TMemoryClipboardBackend& MemoryClipboardBackend()
{
    static TMemoryClipboardBackend backend;
    return backend;
}

// The lock covers only the choice of backend, not the calls made on the returned reference. A
// replaced backend must therefore live until its last user is done.
TClipboardBackend& ClipboardBackend()
{
    std::lock_guard guard(BackendLock());
    return InstalledBackend != nullptr ? *InstalledBackend : MemoryClipboardBackend();
}

void SetClipboardBackend(TClipboardBackend* backend)
{
    std::lock_guard guard(BackendLock());
    InstalledBackend = backend;
}

// ---- TClipboard ----

TClipboard::~TClipboard()
{
    // Frees only the blocks handed out; the stored data stays in the backend and outlives this
    // object.
    FreeHandles();
}

void TClipboard::Open()
{
    // Only the outermost Open starts a new round. In Open, SetAsText, SetComponent, Close the
    // first write empties the clipboard; the second runs at depth 2 with emptied_ already true and
    // adds to it.
    if (openCount_ == 0)
        emptied_ = false;
    ++openCount_;
}

void TClipboard::Close()
{
    // A surplus Close is ignored. A negative count would make the next Open miss the test for 0
    // and keep the old emptied_.
    if (openCount_ > 0)
        --openCount_;
}

void TClipboard::FreeHandles()
{
    for (const auto& entry : handles_)
        GlobalFree(entry.second);
    handles_.clear();
}

void TClipboard::Clear()
{
    Open();
    FreeHandles();
    ClipboardBackend().Clear();
    // Within an outer Open the next write need not empty again; outside one, the next Open resets
    // the flag.
    emptied_ = true;
    Close();
}

void TClipboard::Adding()
{
    if (openCount_ != 0 && !emptied_) {
        FreeHandles();
        ClipboardBackend().Clear();
        emptied_ = true;
    }
}

void TClipboard::SetBuffer(uint32_t format, const std::vector<uint8_t>& data)
{
    Open();
    try {
        Adding();
        // A second write of the same format inside one open gets no clearing from Adding, so the
        // block cached for the old data is dropped here.
        auto cached = handles_.find(format);
        if (cached != handles_.end()) {
            GlobalFree(cached->second);
            handles_.erase(cached);
        }
        if (IsTextFormat(format)) {
            // The text ends at its first 0.
            auto end = std::find(data.begin(), data.end(), uint8_t(0));
            ClipboardBackend().SetText(std::string(data.begin(), end));
        } else {
            ClipboardBackend().SetBlock(format, ClipboardFormatName(format), data);
        }
    } catch (...) {
        // Without this the count would stay above 0, and later writes would add to the old content
        // instead of replacing it.
        Close();
        throw;
    }
    Close();
}

bool TClipboard::HasFormat(uint32_t format)
{
    if (format == 0)
        return false;
    // Both text numbers are asked for as CF_TEXT, so a backend needs to answer for that one only.
    if (IsTextFormat(format))
        return ClipboardBackend().HasFormat(CF_TEXT, ClipboardFormatName(CF_TEXT));
    return ClipboardBackend().HasFormat(format, ClipboardFormatName(format));
}

namespace {

// The order of the tests gives ascending numbers: 1, 2, 13, then the registry's. Text plus a block
// under 0xC001 gives 1, 13, 0xC001. A block stored under an unregistered number is not listed.
std::vector<uint32_t> PresentFormats(TClipboard& clipboard)
{
    std::vector<uint32_t> present;
    if (clipboard.HasFormat(CF_TEXT))
        present.push_back(CF_TEXT);
    if (clipboard.HasFormat(CF_BITMAP))
        present.push_back(CF_BITMAP);
    if (clipboard.HasFormat(CF_UNICODETEXT))
        present.push_back(CF_UNICODETEXT);
    for (uint32_t format : RegisteredClipboardFormats())
        if (clipboard.HasFormat(format))
            present.push_back(format);
    return present;
}

} // namespace

int32_t TClipboard::FormatCount()
{
    return static_cast<int32_t>(PresentFormats(*this).size());
}

uint16_t TClipboard::Formats(int32_t index)
{
    // The list is built anew on each call, so an index from an earlier FormatCount can mean
    // another format once the content has changed.
    std::vector<uint32_t> present = PresentFormats(*this);
    if (index < 0 || index >= static_cast<int32_t>(present.size()))
        throw EListError(Format("List index out of bounds (%d)", {index}));
    return static_cast<uint16_t>(present[index]);
}

// An empty result stands for empty text as well as for no text; HasFormat tells them apart.
std::string TClipboard::AsText()
{
    if (!HasFormat(CF_TEXT))
        return std::string();
    return ClipboardBackend().GetText();
}

void TClipboard::SetAsText(const std::string& text)
{
    // SetBuffer cuts at the first 0 byte, so a string with an embedded 0 is stored only up to it.
    SetBuffer(CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
}

int32_t TClipboard::GetTextBuf(char* buffer, int32_t bufSize)
{
    if (buffer == nullptr || bufSize <= 0)
        return 0;
    const std::string text = AsText();
    // One byte is reserved for the terminator: "hello" with bufSize 4 gives "hel", a 0 and the
    // result 3.
    const size_t count = std::min(text.size(), static_cast<size_t>(bufSize - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int32_t>(count);
}

void TClipboard::SetTextBuf(const char* buffer)
{
    // Null is written as empty text, which still replaces the content.
    SetAsText(buffer != nullptr ? std::string(buffer) : std::string());
}

HGLOBAL TClipboard::GetAsHandle(uint32_t format)
{
    if (!HasFormat(format))
        return 0;
    std::vector<uint8_t> data;
    if (IsTextFormat(format)) {
        const std::string text = ClipboardBackend().GetText();
        data.assign(text.begin(), text.end());
        data.push_back(0);
    } else if (!ClipboardBackend().GetBlock(format, ClipboardFormatName(format), data)) {
        return 0;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
    if (block == 0)
        return 0;
    if (!data.empty()) {
        std::memcpy(GlobalLock(block), data.data(), data.size());
        GlobalUnlock(block);
    }
    // The older block is freed only now, so a failed allocation above leaves the earlier handle
    // valid.
    auto cached = handles_.find(format);
    if (cached != handles_.end())
        GlobalFree(cached->second);
    handles_[format] = block;
    return block;
}

// The value must be the caller's own block, not one from GetAsHandle, which remains listed in
// handles_ and is freed from there. It is copied and freed before SetBuffer runs, so it is gone
// even if storing raises.
void TClipboard::SetAsHandle(uint32_t format, HGLOBAL value)
{
    const uint64_t size = GlobalSize(value);
    std::vector<uint8_t> data(size);
    if (size > 0) {
        std::memcpy(data.data(), GlobalLock(value), size);
        GlobalUnlock(value);
    }
    GlobalFree(value);
    SetBuffer(format, data);
}

void TClipboard::SetComponent(TComponent* component)
{
    TMemoryStream stream;
    // Streaming finishes before SetBuffer opens the clipboard, so a component that fails to write
    // leaves the old content in place.
    WriteComponentToStream(stream, component);
    std::vector<uint8_t> data(stream.Memory(), stream.Memory() + stream.Size());
    SetBuffer(CF_COMPONENT, data);
}

TComponent* TClipboard::GetComponent(TComponent* owner, TComponent* parent)
{
    std::vector<uint8_t> data;
    if (!HasFormat(CF_COMPONENT) || !ClipboardBackend().GetBlock(CF_COMPONENT, ClipboardFormatName(CF_COMPONENT), data))
        return nullptr;
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Writing left the position at the end; the reader has to start at 0.
    stream.SetPosition(0);
    TReader reader(stream, 256);
    TComponent* result = reader.ReadRootComponent(nullptr);
    try {
        if (owner != nullptr)
            owner->InsertComponent(result);
        if (parent != nullptr)
            result->SetParentComponent(parent);
    } catch (...) {
        // The caller has not received the component yet, so nobody else would delete it.
        delete result;
        throw;
    }
    return result;
}

void TClipboard::Assign(TPersistent* source)
{
    TGraphic* graphic = nullptr;
    if (auto* picture = dynamic_cast<TPicture*>(source)) {
        graphic = picture->Graphic();
        // An empty picture leaves nothing on the clipboard.
        if (graphic == nullptr) {
            Clear();
            return;
        }
    } else {
        graphic = dynamic_cast<TGraphic*>(source);
    }
    if (graphic == nullptr) {
        inherited::Assign(source);
        return;
    }
    // Every graphic is converted to a bitmap, and the BMP is complete in memory before the
    // clipboard is emptied.
    TBitmap bitmap;
    bitmap.Assign(graphic);
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    SetBuffer(CF_BITMAP, std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size()));
}

void TClipboard::AssignTo(TPersistent* dest)
{
    auto* picture = dynamic_cast<TPicture*>(dest);
    auto* target = dynamic_cast<TBitmap*>(dest);
    if (picture == nullptr && target == nullptr) {
        inherited::AssignTo(dest);
        return;
    }
    std::vector<uint8_t> data;
    if (!HasFormat(CF_BITMAP) || !ClipboardBackend().GetBlock(CF_BITMAP, ClipboardFormatName(CF_BITMAP), data)) {
        // Nothing to paste: the picture or bitmap is emptied, as when assigning nil.
        dest->Assign(nullptr);
        return;
    }
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    // Decoding goes into a temporary, so an exception from LoadFromStream leaves dest untouched.
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    dest->Assign(&bitmap);
}

// ---- The program's clipboard ----

namespace {

TClipboard* TheClipboard = nullptr;

} // namespace

// Creation is not locked, so the first call must not race with another. After
// SetClipboard(nullptr) the next call makes a new object.
TClipboard* Clipboard()
{
    if (TheClipboard == nullptr)
        TheClipboard = new TClipboard;
    return TheClipboard;
}

TClipboard* SetClipboard(TClipboard* newClipboard)
{
    TClipboard* old = TheClipboard;
    TheClipboard = newClipboard;
    return old;
}

void ClipbrdInitialization()
{
    CF_PICTURE = static_cast<uint16_t>(RegisterClipboardFormat("Velmarax Picture"));
    CF_COMPONENT = static_cast<uint16_t>(RegisterClipboardFormat("Velmarax Component"));
}

void ClipbrdFinalization()
{
    // Deletes whichever object is installed, so one passed to SetClipboard must come from new.
    // Deleting null does nothing, which covers a clipboard that was not used.
    delete SetClipboard(nullptr);
}

} // namespace vx
