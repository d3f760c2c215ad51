/*
 * Streams component trees in the binary "TPF0" form: TWriter walks published and defined
 * properties and then child components, and TReader rebuilds the same tree from the bytes. Both
 * keep a buffer over the stream, and both nest through ReadData or WriteData, which handle one
 * component's property list and then its child list. A reference to another component is stored by
 * name and set only after the whole root has been read; a name that finds nothing then waits in a
 * list shared by the process until GlobalFixupReferences finds it. Loaded runs after that step, so
 * the order read, fix up, Loaded matters. The process-wide lists are reached through one recursive
 * lock, while the list of readers with open references belongs to each thread.
 */
#include "rtl/ClassesFiler.h"

#include "rtl/ClassesStrings.h"
#include "rtl/Variants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vx {

// ReadFloat and WriteFloat copy the first 10 bytes of a long double as they lie in memory, which
// is the stream's Extended only where long double has a 64-bit mantissa.
static_assert(std::numeric_limits<long double>::digits == 64, "Extended values need the 80-bit long double");

namespace {

// Bounds the recursion of components, collections, sub-objects and skipped values, so that a
// deeply nested stream ends in an exception and not in a stack overflow. Reader and writer both
// count in depth_.
constexpr int MaxNesting = 1000;
// The texts also classify errors: IsSevere compares messages with the first two, so an error
// raised with the same words is treated as severe too.
const char* const StreamReadError = "Stream read error";
const char* const InvalidStreamFormat = "Invalid stream format";
const char* const InvalidPropertyValue = "Invalid property value";

[[noreturn]] void InvalidFormat()
{
    throw EReadError(InvalidStreamFormat);
}

// After these errors the end of the value cannot be relied on, so ReadProperty passes them on
// without offering them to OnError.
bool IsSevere(const std::string& message)
{
    return message == StreamReadError || message == InvalidStreamFormat;
}

// True for an empty string, which WriteString therefore writes as a vaString of length 0.
bool IsAscii(const std::string& s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Strict check: refuses stray continuation bytes, cut sequences, overlong forms, surrogates and
// codes above 0x10FFFF. Example: E2 82 AC starts with extra = 2 and c = 2, goes to 0x82 and then
// 0x20AC, which is at least the minimum 0x800, so it passes.
bool IsValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t minimum;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b < 0xE0) {
            // Lead bytes C0 and C1 are left to the refusing branch: they could only begin overlong
            // forms of codes below 0x80.
            extra = 1;
            minimum = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            extra = 2;
            minimum = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte would be at i + extra; checking it here keeps the loop below
        // inside the string.
        if (i + extra >= s.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F for one extra byte, 0x0F for two, 0x07 for
        // three.
        uint32_t c = b & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (n & 0x3F);
        }
        // A code below the minimum for its length is an overlong form, for example E0 80 80, which
        // decodes to 0.
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        i += extra + 1;
    }
    return true;
}

// References left open at the end of their roots, waiting for GlobalFixupReferences.
struct TGlobalFixup {
    // The object whose property is to be set. It need not be a component; a collection item or
    // sub-object is possible, and its destructor removes the entry through DropReferencesOf.
    TPersistent* Instance;
    const TPropInfo* Prop;
    std::string Name;
    // The component being read when the reference was met; its death drops the entry through the
    // watcher.
    TComponent* Holder;
    // The root of that read, in which the name is looked up again when no global root answers.
    TComponent* Root;
    // The collections being read around Instance, outermost first, so that reading one of them
    // afresh can drop the entry.
    std::vector<TCollection*> Collections;
};

// Hears of the death of the components pending references belong to and drops those references.
class TFixupWatcher : public TComponent {
    VX_CLASS(TFixupWatcher, TComponent)
public:
    TFixupWatcher() : TComponent(nullptr) {}
    // Arrives only for components that FixupReferences has registered with FreeNotification.
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation != opRemove)
            return;
        std::erase_if(Pending, [&](const TGlobalFixup& f) { return f.Holder == component || f.Root == component; });
    }
    std::vector<TGlobalFixup> Pending;
};

// The first of this thread's readers that hold references still to resolve: an object freed while they read is
// looked for there. A plain pointer, so that objects freed after the thread's own data has gone can still look.
// A reader lives on one thread.
TReader*& FirstListedReader()
{
    // Handed out by reference so that AddFixup and the reader's destructor can relink the head of
    // the list as well as its inner links.
    thread_local TReader* first = nullptr;
    return first;
}

// Recursive because GlobalFixupReferences keeps it while it calls FindGlobalComponent, which locks
// again, and while property setters run that may free objects and so enter DropReferencesOf.
std::recursive_mutex& GlobalLock()
{
    static std::recursive_mutex lock;
    return lock;
}

TFixupWatcher& Watcher()
{
    // Never freed: pending references may outlive every static object.
    static TFixupWatcher* watcher = new TFixupWatcher();
    return *watcher;
}

// Kept in registration order, which is the order of the search. The key only serves to find
// entries again for removal.
std::vector<std::pair<const void*, TFindGlobalComponent>>& GlobalFinders()
{
    static std::vector<std::pair<const void*, TFindGlobalComponent>> finders;
    return finders;
}

// A name without a dot is a global root itself. With dots, "Form1.Panel1.Edit1" looks for the
// global "Form1" and then for "Panel1.Edit1" inside it.
TComponent* ResolveGlobally(const std::string& name)
{
    size_t dot = name.find('.');
    if (dot == std::string::npos)
        return FindGlobalComponent(name);
    TComponent* global = FindGlobalComponent(name.substr(0, dot));
    return global != nullptr ? FindNestedComponent(global, name.substr(dot + 1)) : nullptr;
}

} // namespace

// ---- Global roots and references ----

void RegisterFindGlobalComponentProc(const TFindGlobalComponent& proc, const void* key)
{
    std::lock_guard guard(GlobalLock());
    // The key is not checked for duplicates: registering twice under one key adds two finders, and
    // a single unregistration removes both.
    GlobalFinders().emplace_back(key, proc);
}

void UnregisterFindGlobalComponentProc(const void* key)
{
    std::lock_guard guard(GlobalLock());
    std::erase_if(GlobalFinders(), [&](const auto& e) { return e.first == key; });
}

TComponent* FindGlobalComponent(const std::string& name)
{
    // The finders are called with the lock held and while the list is being walked, so a finder
    // must not register or unregister finders itself.
    std::lock_guard guard(GlobalLock());
    for (const auto& [key, proc] : GlobalFinders())
        if (TComponent* c = proc(name))
            return c;
    return nullptr;
}

// Follows a dotted path one name at a time: "Panel1.Button1" asks root for "Panel1" and that
// component for "Button1". A null root or a name not found on the way gives nullptr.
TComponent* FindNestedComponent(TComponent* root, const std::string& namePath)
{
    TComponent* result = root;
    size_t start = 0;
    while (result != nullptr) {
        size_t dot = namePath.find('.', start);
        std::string part = namePath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // "Owner" names the component reached so far, as in the "Name.Owner" the writer gives an ownerless one.
        if (!SameIdent(part, "Owner"))
            result = result->FindComponent(part);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return result;
}

// Tries each waiting reference again, first among the global roots, then inside the root it was
// read with. What still finds nothing stays in the list for a later call.
void GlobalFixupReferences()
{
    std::lock_guard guard(GlobalLock());
    auto& pending = Watcher().Pending;
    for (size_t i = 0; i < pending.size();) {
        // A copy, because the entry is erased before its property is set and the setter may change
        // the list.
        TGlobalFixup f = pending[i];
        TComponent* found = ResolveGlobally(f.Name);
        if (found == nullptr && f.Root != nullptr)
            found = SameIdent(f.Name, "Owner") ? f.Root : FindNestedComponent(f.Root, f.Name);
        if (found == nullptr) {
            ++i;
            continue;
        }
        // Erased before the setter runs, so that a setter that comes back here does not meet the
        // same entry. The next entry moves into slot i, which is why i stays as it is.
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        SetObjectProp(f.Instance, f.Prop, found);
    }
}

int PendingGlobalFixups()
{
    std::lock_guard guard(GlobalLock());
    return static_cast<int>(Watcher().Pending.size());
}

// ---- TFiler ----

TFiler::TFiler(TStream& stream, int bufSize) : stream_(stream)
{
    // At least 16 bytes whatever the caller asks for: with an empty buffer, Fill would report the
    // end of the data at once and TWriter::Write would never advance.
    buffer_.resize(static_cast<size_t>(std::max(bufSize, 16)));
}

TFiler::~TFiler() = default;

// Runs an object's DefineProperties for reading and writing alike. The overrides of DefineProperty
// note each declared name in definedNames_, from which this method sees whether the class handles
// "Strings" on its own.
void TFiler::DefineAll(TPersistent* obj)
{
    // Names left from the object before would otherwise hide the lines of this string list.
    definedNames_.clear();
    obj->DefineProperties(this);
    // String lists stream their lines as "Strings" unless their class declares that itself.
    bool declared = std::any_of(definedNames_.begin(), definedNames_.end(),
                                [](const std::string& n) { return SameIdent(n, "Strings"); });
    auto* strings = declared ? nullptr : dynamic_cast<TStrings*>(obj);
    if (strings != nullptr) {
        // An empty list writes nothing, so reading such a stream leaves the lines the target
        // already has.
        DefineProperty(
            "Strings",
            [strings](TReader& reader) {
                reader.ReadListBegin();
                // Paired with EndUpdate on both ways out; an error in the middle of the list must
                // not leave the strings in update mode.
                strings->BeginUpdate();
                try {
                    strings->Clear();
                    while (!reader.EndOfList())
                        strings->Add(reader.ReadString());
                } catch (...) {
                    strings->EndUpdate();
                    throw;
                }
                strings->EndUpdate();
                reader.ReadListEnd();
            },
            [strings](TWriter& writer) {
                writer.WriteListBegin();
                for (int i = 0; i < strings->Count(); ++i)
                    writer.WriteString(strings->Strings(i));
                writer.WriteListEnd();
            },
            strings->Count() > 0);
    }
}

// ---- TComponent's streaming hooks ----

void TComponent::DefineProperties(TFiler* filer)
{
    // Without an ancestor the comparison is with 0, so a component at Left 0 and Top 0 writes
    // neither property.
    int32_t ancestorInfo = 0;
    if (auto* ancestor = dynamic_cast<TComponent*>(filer->Ancestor()))
        ancestorInfo = ancestor->designInfo_;
    // designInfo_ packs two 16-bit halves, Left low and Top high: Left 10 and Top 20 give 20 ×
    // 65536 + 10 = 1310730.
    auto lo = [](int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF); };
    auto hi = [](int32_t v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16); };
    filer->DefineProperty(
        "Left",
        [this](TReader& r) {
            // Going through uint16_t accepts both signs of the same bits: -5 and 65531 both store
            // 0xFFFB, and the other half is kept by the mask.
            auto v = static_cast<uint32_t>(static_cast<uint16_t>(r.ReadInteger()));
            designInfo_ = static_cast<int32_t>((static_cast<uint32_t>(designInfo_) & 0xFFFF0000u) | v);
        },
        [this, lo](TWriter& w) { w.WriteInteger(lo(designInfo_)); }, lo(designInfo_) != lo(ancestorInfo));
    filer->DefineProperty(
        "Top",
        [this](TReader& r) {
            auto v = static_cast<uint32_t>(static_cast<uint16_t>(r.ReadInteger()));
            designInfo_ = static_cast<int32_t>((static_cast<uint32_t>(designInfo_) & 0xFFFFu) | (v << 16));
        },
        [this, hi](TWriter& w) { w.WriteInteger(hi(designInfo_)); }, hi(designInfo_) != hi(ancestorInfo));
}

void TComponent::ReadState(TReader* reader)
{
    reader->ReadData(this);
}

void TComponent::WriteState(TWriter* writer)
{
    writer->WriteData(this);
}

// ---- TReader ----

TReader::TReader(TStream& stream, int bufSize) : TFiler(stream, bufSize)
{
    // Taken once; Remaining measures against it, so bytes appended to the stream later do not
    // count for the length checks.
    streamSize_ = stream.Size();
}

TReader::~TReader()
{
    // Components still listed point back to this reader through loadingReader_ and must forget it
    // before it goes.
    ReleaseLoaded();
    if (listed_) {
        (prevListed_ != nullptr ? prevListed_->nextListed_ : FirstListedReader()) = nextListed_;
        if (nextListed_ != nullptr)
            nextListed_->prevListed_ = prevListed_;
    }
    // Puts the stream back to the first byte not consumed. Seeking may raise, which a destructor
    // must not let out.
    try {
        FlushBuffer();
    } catch (...) {
    }
}

// Refills only when every buffered byte is used. If bufPos_ still equals bufEnd_ afterwards, the
// stream has ended; the callers test for that.
void TReader::Fill()
{
    if (bufPos_ < bufEnd_)
        return;
    int64_t n = stream_.Read(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    bufPos_ = 0;
    bufEnd_ = n > 0 ? static_cast<size_t>(n) : 0;
}

// Copies across as many refills as needed. A null buffer skips the bytes, and a count of zero or
// less does nothing. If the stream ends too early, the bytes before the end have been consumed
// when the error is raised.
void TReader::Read(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        Fill();
        size_t available = bufEnd_ - bufPos_;
        if (available == 0)
            throw EReadError(StreamReadError);
        size_t n = std::min(available, static_cast<size_t>(count));
        if (out != nullptr) {
            std::memcpy(out, buffer_.data() + bufPos_, n);
            out += n;
        }
        bufPos_ += n;
        count -= static_cast<int64_t>(n);
    }
}

uint8_t TReader::ReadByte()
{
    Fill();
    if (bufPos_ >= bufEnd_)
        throw EReadError(StreamReadError);
    // The byte taken stays in the buffer until the next Fill, so a caller may undo this one read
    // with --bufPos_, as CheckValue and the value readers do.
    return buffer_[bufPos_++];
}

// Unread bytes in the buffer plus those still in the stream. Lengths from the stream are held
// against this before memory is allocated for them.
int64_t TReader::Remaining()
{
    return static_cast<int64_t>(bufEnd_ - bufPos_) + std::max<int64_t>(0, streamSize_ - stream_.Position());
}

// The stream is ahead by what is buffered: at stream position 4096 with 100 bytes unread, the
// reader is at 3996.
int64_t TReader::Position()
{
    return stream_.Position() - static_cast<int64_t>(bufEnd_ - bufPos_);
}

void TReader::SetPosition(int64_t value)
{
    stream_.SetPosition(value);
    // The buffered bytes belong to the old position; emptying the buffer makes the next Fill read
    // from the new one.
    bufPos_ = bufEnd_ = 0;
}

// Seeks back over the bytes read ahead, so that whoever uses the stream next continues right after
// the last value consumed.
void TReader::FlushBuffer()
{
    if (bufEnd_ > bufPos_)
        stream_.Seek(-static_cast<int64_t>(bufEnd_ - bufPos_), soCurrent);
    bufPos_ = bufEnd_ = 0;
}

int64_t TReader::ReadLength()
{
    int32_t n;
    Read(&n, 4);
    // Checked before the caller allocates, so a damaged length cannot ask for more than the stream
    // still holds.
    if (n < 0 || n > Remaining())
        throw EReadError(StreamReadError);
    return n;
}

// Not one of the severe messages: inside ReadProperty this error can be handled by OnError, and
// the value is then skipped.
void TReader::PropValueError()
{
    throw EReadError(InvalidPropertyValue);
}

// Without an OnError handler, or with one that leaves handled false, the caller throws the error
// on.
bool TReader::HandleError(const std::string& message)
{
    bool handled = false;
    if (OnError)
        OnError(*this, message, handled);
    return handled;
}

// Looks at the kind byte without consuming it. The typed readers use this to choose a path and
// leave the byte for the method that takes the value.
TValueType TReader::NextValue()
{
    Fill();
    if (bufPos_ >= bufEnd_)
        throw EReadError(StreamReadError);
    return static_cast<TValueType>(buffer_[bufPos_]);
}

TValueType TReader::ReadValue()
{
    return static_cast<TValueType>(ReadByte());
}

// On a mismatch the byte is put back, so the reader stands on the offending value when the error
// is raised.
void TReader::CheckValue(TValueType value)
{
    if (ReadValue() != value) {
        --bufPos_;
        PropValueError();
    }
}

// Only looks: the vaNull stays unread and ReadListEnd has to take it.
bool TReader::EndOfList()
{
    return NextValue() == vaNull;
}

void TReader::ReadListBegin()
{
    CheckValue(vaList);
}

void TReader::ReadListEnd()
{
    CheckValue(vaNull);
}

void TReader::ReadSignature()
{
    char signature[4];
    Read(signature, 4);
    if (std::memcmp(signature, "TPF0", 4) != 0)
        InvalidFormat();
}

// A prefix byte is told from a class name's length byte by its high four bits being 0xF; the low
// four are the flags. 0xF0 is a prefix without flags, and any byte below 0xF0 is left unread as
// the length of the class name.
void TReader::ReadPrefix(uint8_t& flags, int& childPos)
{
    flags = 0;
    childPos = 0;
    if ((static_cast<uint8_t>(NextValue()) & 0xF0) == 0xF0) {
        flags = ReadByte() & 0x0F;
        if (flags & ffChildPos)
            childPos = ReadInteger();
    }
}

int32_t TReader::ReadInteger()
{
    switch (ReadValue()) {
    case vaInt8: {
        int8_t v;
        Read(&v, 1);
        return v;
    }
    case vaInt16: {
        int16_t v;
        Read(&v, 2);
        return v;
    }
    case vaInt32: {
        int32_t v;
        Read(&v, 4);
        return v;
    }
    default:
        // Puts the kind byte back before raising. vaInt64 also lands here, since it may not fit
        // the result; ReadInt64 takes that kind.
        --bufPos_;
        PropValueError();
    }
}

// Takes the 64-bit kind itself and leaves the narrower ones to ReadInteger, which widens them.
int64_t TReader::ReadInt64()
{
    if (NextValue() == vaInt64) {
        ReadValue();
        int64_t v;
        Read(&v, 8);
        return v;
    }
    return ReadInteger();
}

bool TReader::ReadBoolean()
{
    TValueType v = ReadValue();
    if (v == vaTrue)
        return true;
    if (v == vaFalse)
        return false;
    --bufPos_;
    PropValueError();
}

char TReader::ReadChar()
{
    // Remembered before reading, because ReadString returns bytes without saying which encoding
    // they were in.
    const TValueType kind = NextValue();
    if (kind != vaString && kind != vaLString && kind != vaWString && kind != vaUTF8String)
        PropValueError();
    std::string s = ReadString();
    // ReadString gives both of these kinds as UTF-8, where one character may take several bytes.
    // Converting to ANSI first lets the length test below count characters of the char type.
    if (kind == vaWString || kind == vaUTF8String)
        s = UTF8ToAnsi(s);
    if (s.size() != 1)
        PropValueError();
    return s[0];
}

// Accepts every numeric kind, so a property may change its numeric type and still read older
// values. An integer kind goes through the default branch, which also raises for anything that is
// not a number.
long double TReader::ReadFloat()
{
    switch (NextValue()) {
    case vaExtended: {
        ReadValue();
        long double v = 0;
        // Only the 10 stored bytes are filled; the rest of the long double is padding.
        Read(&v, 10);
        return v;
    }
    case vaSingle:
        return ReadSingle();
    case vaDouble:
        return ReadDouble();
    case vaDate:
        return ReadDate();
    case vaCurrency:
        // Currency is stored as ten-thousandths: 12345 reads as 1.2345.
        return static_cast<long double>(ReadCurrency()) / 10000;
    case vaInt64:
        return static_cast<long double>(ReadInt64());
    default:
        return ReadInteger();
    }
}

float TReader::ReadSingle()
{
    if (NextValue() == vaSingle) {
        ReadValue();
        float v;
        Read(&v, 4);
        return v;
    }
    // Any other kind is converted through ReadFloat. The two do not call each other endlessly:
    // ReadFloat comes back here only when the next value is a vaSingle, which the branch above
    // takes.
    return static_cast<float>(ReadFloat());
}

double TReader::ReadDouble()
{
    if (NextValue() == vaDouble) {
        ReadValue();
        double v;
        Read(&v, 8);
        return v;
    }
    return static_cast<double>(ReadFloat());
}

int64_t TReader::ReadCurrency()
{
    if (NextValue() == vaCurrency) {
        ReadValue();
        int64_t v;
        Read(&v, 8);
        return v;
    }
    long double scaled = ReadFloat() * 10000;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The bounds lie just inside the int64_t range, which keeps the cast below defined.
    if (!(scaled > -9.2e18L && scaled < 9.2e18L))
        PropValueError();
    // Rounds to the nearest ten-thousandth: 1.23456 scales to 12345.6 and becomes 12346.
    return static_cast<int64_t>(std::nearbyint(scaled));
}

double TReader::ReadDate()
{
    if (NextValue() == vaDate) {
        ReadValue();
        double v;
        Read(&v, 8);
        return v;
    }
    return static_cast<double>(ReadFloat());
}

void TReader::SkipStr()
{
    Read(nullptr, ReadByte());
}

std::string TReader::ReadStr()
{
    uint8_t n = ReadByte();
    std::string s(n, '\0');
    Read(s.data(), n);
    return s;
}

// Byte strings come back as stored, whatever their encoding; only a vaWString is converted, to
// UTF-8.
std::string TReader::ReadString()
{
    switch (ReadValue()) {
    case vaString:
        return ReadStr();
    case vaLString:
    case vaUTF8String: {
        int64_t n = ReadLength();
        std::string s(static_cast<size_t>(n), '\0');
        Read(s.data(), n);
        return s;
    }
    case vaWString: {
        // ReadWideString tests the kind byte itself, so it has to be unread again.
        --bufPos_;
        return UTF8Encode(ReadWideString());
    }
    default:
        --bufPos_;
        PropValueError();
    }
}

std::u16string TReader::ReadWideString()
{
    if (NextValue() != vaWString)
        return UTF8Decode(ReadString());
    ReadValue();
    int32_t count;
    Read(&count, 4);
    // The count is in 16-bit units. Dividing what remains, and not doubling the count, keeps the
    // comparison within range before the string is allocated.
    if (count < 0 || count > Remaining() / 2)
        throw EReadError(StreamReadError);
    std::u16string s(static_cast<size_t>(count), u'\0');
    Read(s.data(), static_cast<int64_t>(count) * 2);
    return s;
}

// WriteIdent gives False, True, nil and Null kinds of their own without text; here they become
// names again, so callers see one form.
std::string TReader::ReadIdent()
{
    switch (ReadValue()) {
    case vaIdent:
        return ReadStr();
    case vaFalse:
        return "False";
    case vaTrue:
        return "True";
    case vaNil:
        return "nil";
    case vaNull:
        return "Null";
    default:
        --bufPos_;
        PropValueError();
    }
}

// Moves past one value of whatever kind, with everything nested in it, and sets nothing.
// ReadProperty uses it to go on after a handled error, and the Check methods to walk a stream.
void TReader::SkipValue()
{
    if (++depth_ > MaxNesting) {
        depth_ = 0;
        InvalidFormat();
    }
    auto skip = [this](int64_t n) {
        // Compared with what is left first, so a length running past the end fails without
        // consuming the rest.
        if (n > Remaining())
            throw EReadError(StreamReadError);
        Read(nullptr, n);
    };
    switch (ReadValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
        break;
    case vaList:
        while (!EndOfList())
            SkipValue();
        ReadListEnd();
        break;
    case vaInt8:
        skip(1);
        break;
    case vaInt16:
        skip(2);
        break;
    case vaInt32:
    case vaSingle:
        skip(4);
        break;
    case vaExtended:
        skip(10);
        break;
    case vaString:
    case vaIdent:
        skip(ReadByte());
        break;
    case vaBinary:
    case vaLString:
    case vaUTF8String:
        skip(ReadLength());
        break;
    case vaWString: {
        int32_t count;
        Read(&count, 4);
        if (count < 0)
            throw EReadError(StreamReadError);
        skip(static_cast<int64_t>(count) * 2);
        break;
    }
    case vaSet:
        // A set is a run of short strings, the names of its elements, closed by an empty one.
        while (!ReadStr().empty()) {
        }
        break;
    case vaCollection:
        while (!EndOfList()) {
            // An item may be preceded by an integer, which is passed over here just as
            // ReadCollection passes over it.
            TValueType v = NextValue();
            if (v == vaInt8 || v == vaInt16 || v == vaInt32)
                ReadInteger();
            ReadListBegin();
            while (!EndOfList()) {
                ReadStr();
                SkipValue();
            }
            ReadListEnd();
        }
        ReadListEnd();
        break;
    case vaCurrency:
    case vaDate:
    case vaInt64:
    case vaDouble:
        skip(8);
        break;
    default:
        InvalidFormat();
    }
    --depth_;
}

// Registered classes come first; OnFindComponentClass is asked only for a name they do not know. A
// class that is found but is not a component class is refused like an unknown one.
TClass TReader::FindComponentClass(const std::string& className)
{
    TClass c = GetClass(className);
    if (c == nullptr && OnFindComponentClass)
        OnFindComponentClass(*this, className, c);
    if (c == nullptr || c->Shape() != TClassShape::Component)
        throw EClassNotFound("Class " + className + " not found");
    return c;
}

// Reads one whole root: header, properties and children, then references, then Loaded. With a null
// root the class named in the stream is created; a given root is filled whatever class name the
// stream carries. On failure, what this read created is freed and a given root stays with its
// owner.
TComponent* TReader::ReadRootComponent(TComponent* root)
{
    ReadSignature();
    uint8_t flags;
    int childPos;
    ReadPrefix(flags, childPos);
    std::string className = ReadStr();
    std::string name = ReadStr();
    bool created = false;
    if (root == nullptr) {
        root = FindComponentClass(className)->CreateComponent(nullptr);
        created = true;
    }
    // Drops what an earlier read with this same reader may have left before the new root is
    // listed.
    ReleaseLoaded();
    fixups_.clear();
    depth_ = 0;
    SetRoot(root);
    lookupRoot_ = root;
    owner_ = root;
    parent_ = nullptr;
    current_ = root;
    try {
        // Set before the name and the properties, so that setters can see from the state that the
        // component is being read.
        root->IncludeState(csLoading);
        root->IncludeState(csReading);
        AddLoaded(root);
        // Marks which components the error path may delete; a root passed in by the caller stays
        // false.
        createdSlots_[root->loadedSlot_] = created;
        if (OnSetName)
            OnSetName(*this, root, name);
        root->SetName(name);
        root->ReadState(this);
        // Before any Loaded, so that Loaded finds the references that could be resolved already
        // set.
        FixupReferences();
        // csReading is cleared on all listed components before the first Loaded runs, since a
        // Loaded may touch its neighbours.
        for (TComponent* c : loaded_)
            if (c != nullptr)
                c->ExcludeState(csReading);
        // By index: a Loaded may free a component further on, whose slot then reads nil. Each stays listed through
        // its Loaded, so that a Loaded that raises still finds what the read created; one that a Loaded reads again
        // with another reader leaves the list then.
        for (size_t i = 0; i < loaded_.size(); ++i)
            if (TComponent* c = loaded_[i])
                c->Loaded();
        ReleaseLoaded();
    } catch (...) {
        for (TComponent* c : loaded_) {
            if (c != nullptr) {
                c->ExcludeState(csReading);
                c->ExcludeState(csLoading);
            }
        }
        // Children before the components that hold them; a freed component clears its own slot and those of the
        // components it owns.
        for (size_t i = loaded_.size(); i-- > 0;)
            if (createdSlots_[i] && loaded_[i] != nullptr)
                delete loaded_[i];
        ReleaseLoaded();
        // The entries may point into objects just deleted.
        fixups_.clear();
        owner_ = parent_ = current_ = nullptr;
        // A root created here is gone by now, so nothing may look names up in it any more.
        root_ = lookupRoot_ = nullptr;
        throw;
    }
    owner_ = parent_ = current_ = nullptr;
    return root;
}

// Walks a root stream without creating a component or setting a property: the structure must parse
// and each child's class must be found. rootProperty, if given, hears the name of each property of
// the root, before its value is skipped.
void TReader::CheckRootComponent(const std::function<void(const std::string& path)>& rootProperty)
{
    ReadSignature();
    uint8_t flags;
    int childPos;
    ReadPrefix(flags, childPos);
    SkipStr();
    SkipStr();
    depth_ = 0;
    CheckComponentBody(rootProperty);
}

// The body is two lists one after the other, properties and then children, each with its own end
// mark. ReadData reads the same layout.
void TReader::CheckComponentBody(const std::function<void(const std::string& path)>& property)
{
    while (!EndOfList()) {
        if (property)
            property(ReadStr());
        else
            SkipStr();
        SkipValue();
    }
    ReadListEnd();
    while (!EndOfList())
        CheckComponent();
    ReadListEnd();
}

void TReader::CheckComponent()
{
    if (++depth_ > MaxNesting)
        InvalidFormat();
    uint8_t flags;
    int childPos;
    ReadPrefix(flags, childPos);
    const std::string className = ReadStr();
    SkipStr();
    // A child of the ancestor is found by name when read; any other is made from its class.
    if ((flags & ffInherited) == 0)
        FindComponentClass(className);
    // Passing nullptr keeps the callback to the root's own properties.
    CheckComponentBody(nullptr);
    --depth_;
}

// Reads one child with everything below it. An inherited child must already exist in the current
// owner under its name; any other is created there. If reading fails, a child created here is
// deleted, while one that existed before is kept.
TComponent* TReader::ReadComponent(TComponent* component)
{
    if (++depth_ > MaxNesting)
        InvalidFormat();
    uint8_t flags;
    int childPos;
    ReadPrefix(flags, childPos);
    std::string className = ReadStr();
    std::string name = ReadStr();
    bool created = false;
    TComponent* savedCurrent = current_;
    try {
        if (component == nullptr) {
            if (flags & ffInherited) {
                component = owner_ != nullptr ? owner_->FindComponent(name) : nullptr;
                if (component == nullptr)
                    throw EReadError("Ancestor for '" + name + "' not found");
            } else {
                component = FindComponentClass(className)->CreateComponent(owner_);
                created = true;
                // Set before OnSetName and SetName, so that both already see a component that is
                // loading. The two lines after the branch do the same for a component that was not
                // created here.
                component->IncludeState(csLoading);
                component->IncludeState(csReading);
                if (OnSetName)
                    OnSetName(*this, component, name);
                component->SetName(name);
            }
        }
        if (flags & ffInline)
            component->SetInline(true);
        component->IncludeState(csLoading);
        component->IncludeState(csReading);
        component->SetParentComponent(parent_);
        if ((flags & ffChildPos) && parent_ != nullptr)
            parent_->SetChildOrder(component, childPos);
        // Listed before its children are read, so the list holds parents first: Loaded runs in
        // that order, and the error path of ReadRootComponent deletes in the reverse one.
        AddLoaded(component);
        if (created)
            createdSlots_[component->loadedSlot_] = true;
        current_ = component;
        component->ReadState(this);
        component->ExcludeState(csReading);
        current_ = savedCurrent;
    } catch (...) {
        current_ = savedCurrent;
        if (created) {
            // The references this component holds would otherwise be set on a deleted object
            // later.
            std::erase_if(fixups_, [&](const TFixup& f) { return f.Holder == component; });
            delete component;
        }
        --depth_;
        throw;
    }
    --depth_;
    return component;
}

void TReader::ReadData(TComponent* instance)
{
    TComponent* savedCurrent = current_;
    // AddFixup records current_ as the holder of each reference met among the properties.
    current_ = instance;
    while (!EndOfList())
        ReadProperty(instance);
    ReadListEnd();
    TComponent* savedOwner = owner_;
    TComponent* savedParent = parent_;
    // Asked only after the properties have been read, so the component can answer according to
    // them. Without an owner of its own choice the children belong to the root.
    owner_ = instance->GetChildOwner();
    if (owner_ == nullptr)
        owner_ = root_;
    parent_ = instance->GetChildParent();
    // Owner and parent are put back on both ways out, since the siblings that follow are read with
    // the old ones.
    try {
        while (!EndOfList())
            ReadComponent(nullptr);
        ReadListEnd();
    } catch (...) {
        owner_ = savedOwner;
        parent_ = savedParent;
        current_ = savedCurrent;
        throw;
    }
    owner_ = savedOwner;
    parent_ = savedParent;
    current_ = savedCurrent;
}

// Reads one name and its value. For "Font.Size" the loop follows "Font" to its object, and "Size"
// is then looked up there, first among the published properties and then among those the object
// declares in DefineProperties.
void TReader::ReadProperty(TPersistent* instance)
{
    std::string path = ReadStr();
    // The position of the value, just behind the name; a handled error returns here to skip the
    // value as a whole.
    int64_t valueStart = Position();
    try {
        TPersistent* obj = instance;
        size_t start = 0;
        size_t dot;
        while ((dot = path.find('.', start)) != std::string::npos) {
            const TPropInfo* p = GetPropInfo(obj, path.substr(start, dot - start));
            TPersistent* next = nullptr;
            if (p != nullptr && p->PropType->Kind == tkClass && p->Access.GetObj)
                next = dynamic_cast<TPersistent*>(p->Access.GetObj(obj));
            if (next == nullptr)
                throw EReadError("Property " + path + " does not exist");
            obj = next;
            start = dot + 1;
        }
        std::string last = path.substr(start);
        if (const TPropInfo* p = GetPropInfo(obj, last)) {
            ReadPropValue(obj, p);
        } else {
            // DefineAll offers all the properties the object declares; the reader's DefineProperty
            // runs only the one whose name matches propName_ and then sets propHandled_.
            propName_ = last;
            propHandled_ = false;
            DefineAll(obj);
            bool handled = propHandled_;
            propName_.clear();
            if (!handled)
                throw EReadError("Property " + path + " does not exist");
        }
    } catch (const Exception& e) {
        // Only errors about the value, the property or a component name may be passed over. Any
        // other exception leaves the read.
        bool recoverable =
            dynamic_cast<const EReadError*>(&e) != nullptr || dynamic_cast<const EPropertyError*>(&e) != nullptr ||
            dynamic_cast<const EPropertyConvertError*>(&e) != nullptr ||
            dynamic_cast<const EConvertError*>(&e) != nullptr || dynamic_cast<const EComponentError*>(&e) != nullptr;
        propName_.clear();
        if (!recoverable || IsSevere(e.Message()) || !HandleError(e.Message()))
            throw;
        // The failed attempt may have stopped anywhere inside the value. Starting again from its
        // first byte lets SkipValue find the true end.
        SetPosition(valueStart);
        SkipValue();
    }
}

// Builds the bit mask from the element names: elements 0 and 2 give 1 + 4 = 5, and a repeated name
// changes nothing. The mask is handed to the property only once the closing empty name has been
// read.
void TReader::ReadSetValue(TPersistent* instance, const TPropInfo* prop)
{
    CheckValue(vaSet);
    int64_t bits = 0;
    for (;;) {
        std::string name = ReadStr();
        if (name.empty())
            break;
        int v = GetEnumValue(prop->PropType->CompType, name);
        if (v < 0 || v >= 32)
            PropValueError();
        bits |= int64_t(1) << v;
    }
    SetOrdProp(instance, prop, bits);
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo* prop)
{
    const TTypeInfo* type = prop->PropType;
    // The value of a property that cannot be set is skipped without an error. Class properties go
    // on, because a collection is filled in place and needs no setter.
    if (!prop->HasSetter && type->Kind != tkClass) {
        SkipValue();
        return;
    }
    switch (type->Kind) {
    case tkInteger:
        // An integer type may have named constants; such a value is stored by name and turned back
        // through the type's map.
        if (NextValue() == vaIdent) {
            std::string ident = ReadIdent();
            const auto* map = FindIdentMap(type);
            int32_t v = 0;
            if (map == nullptr || !IdentToInt(ident, v, *map))
                PropValueError();
            SetOrdProp(instance, prop, v);
        } else {
            SetOrdProp(instance, prop, ReadInt64());
        }
        break;
    case tkInt64:
        SetOrdProp(instance, prop, ReadInt64());
        break;
    case tkChar:
        SetOrdProp(instance, prop, static_cast<unsigned char>(ReadChar()));
        break;
    case tkWChar: {
        std::u16string s = ReadWideString();
        // Only the first 16-bit unit counts, and an empty string gives 0.
        SetOrdProp(instance, prop, s.empty() ? 0 : s[0]);
        break;
    }
    case tkEnumeration: {
        int v = GetEnumValue(type, ReadIdent());
        if (v < 0)
            PropValueError();
        SetOrdProp(instance, prop, v);
        break;
    }
    case tkSet:
        ReadSetValue(instance, prop);
        break;
    case tkFloat:
        SetFloatProp(instance, prop, ReadFloat());
        break;
    case tkString:
    case tkLString:
    case tkWString:
        SetStrProp(instance, prop, ReadString());
        break;
    case tkClass: {
        TValueType v = NextValue();
        if (v == vaNil) {
            ReadValue();
            SetObjectProp(instance, prop, nullptr);
        } else if (v == vaCollection) {
            // The collection already held by the instance is filled; the reader does not create
            // one.
            auto* collection = dynamic_cast<TCollection*>(GetObjectProp(instance, prop));
            if (collection == nullptr)
                PropValueError();
            ReadValue();
            ReadCollection(collection);
        } else if (v == vaIdent) {
            std::string name = ReadIdent();
            if (OnReferenceName)
                OnReferenceName(*this, name);
            if (!prop->HasSetter)
                PropValueError();
            // The component named may come later in the stream, so only the name is kept until
            // FixupReferences.
            AddFixup(instance, prop, name);
        } else {
            PropValueError();
        }
        break;
    }
    case tkMethod: {
        if (NextValue() == vaNil) {
            ReadValue();
            SetMethodProp(instance, prop, TMethod{});
            break;
        }
        std::string name = ReadIdent();
        TMethod method;
        // The root's own methods are searched first; OnFindMethod is asked only when the root has
        // none of that name.
        if (root_ != nullptr)
            if (const TMethodCode* code = root_->MethodAddress(name))
                method = TMethod{code, root_};
        if (!method.Assigned() && OnFindMethod) {
            bool error = true;
            OnFindMethod(*this, name, method, error);
        }
        if (!method.Assigned())
            PropValueError();
        SetMethodProp(instance, prop, method);
        break;
    }
    case tkVariant:
        SetVariantProp(instance, prop, ReadVariant(*this));
        break;
    default:
        // The structured kinds have no stream form.
        PropValueError();
    }
}

// Replaces the items of an existing collection with those of the stream; an error in the middle
// leaves the items read so far.
void TReader::ReadCollection(TCollection* collection)
{
    if (++depth_ > MaxNesting)
        InvalidFormat();
    // The items about to go may hold references that are still waiting, here or for GlobalFixupReferences.
    auto within = [collection](const std::vector<TCollection*>& c) {
        return std::find(c.begin(), c.end(), collection) != c.end();
    };
    // Must come before Clear: these entries hold plain pointers to the items about to be freed.
    std::erase_if(fixups_, [&](const TFixup& f) { return within(f.Collections); });
    {
        std::lock_guard guard(GlobalLock());
        std::erase_if(Watcher().Pending, [&](const TGlobalFixup& f) { return within(f.Collections); });
    }
    collection->BeginUpdate();
    // While on this stack, the collection is recorded with each reference its items hold; AddFixup
    // copies the whole stack, so outer collections are recorded as well.
    collections_.push_back(collection);
    try {
        collection->Clear();
        while (!EndOfList()) {
            TValueType v = NextValue();
            if (v == vaInt8 || v == vaInt16 || v == vaInt32)
                ReadInteger();
            TCollectionItem* item = collection->Add();
            ReadListBegin();
            while (!EndOfList())
                ReadProperty(item);
            ReadListEnd();
        }
        ReadListEnd();
    } catch (...) {
        collections_.pop_back();
        collection->EndUpdate();
        --depth_;
        throw;
    }
    collections_.pop_back();
    collection->EndUpdate();
    --depth_;
}

// Looks inside the root being read first, so a local name wins over a global one, and asks
// OnFindComponentInstance last. "Owner" is what ReferenceName writes for the root itself.
TComponent* TReader::ResolveReference(const std::string& name)
{
    TComponent* found = nullptr;
    if (root_ != nullptr)
        found = SameIdent(name, "Owner") ? root_ : FindNestedComponent(root_, name);
    if (found == nullptr)
        found = ResolveGlobally(name);
    if (found == nullptr && OnFindComponentInstance)
        OnFindComponentInstance(*this, name, found);
    return found;
}

void TReader::AddLoaded(TComponent* component)
{
    // Listed once; one found by name may have been read before. One that another reader still lists is taken
    // over: this read calls its Loaded.
    if (component->loadingReader_ == this)
        return;
    // The slot is emptied and not removed, because the other reader may be walking its list by
    // index and later slots must keep their numbers.
    if (TReader* other = component->loadingReader_)
        other->loaded_[component->loadedSlot_] = nullptr;
    component->loadingReader_ = this;
    component->loadedSlot_ = loaded_.size();
    loaded_.push_back(component);
    // Runs parallel to loaded_; a caller that created the component sets the flag afterwards.
    createdSlots_.push_back(false);
}

// The back pointers must go together with the list, or a component would keep pointing at slots
// that no longer exist.
void TReader::ReleaseLoaded()
{
    for (TComponent* c : loaded_)
        if (c != nullptr)
            c->loadingReader_ = nullptr;
    loaded_.clear();
    createdSlots_.clear();
}

void TReader::AddFixup(TPersistent* instance, const TPropInfo* prop, const std::string& name)
{
    // A reader enters the thread's list with its first reference and stays there until its
    // destructor, so a reader that never holds one costs no search.
    if (!listed_) {
        TReader*& first = FirstListedReader();
        nextListed_ = first;
        if (first != nullptr)
            first->prevListed_ = this;
        first = this;
        listed_ = true;
    }
    // Tells the destructor of TPersistent that a search is needed. It is set before the entry is
    // added, so no entry exists without the mark.
    instance->referencesPending_ = true;
    fixups_.push_back({instance, prop, name, current_, collections_});
}

void TReader::FixupReferences()
{
    // By index: setting one reference may free the instance of a later one, which then reads nil.
    for (size_t i = 0; i < fixups_.size(); ++i) {
        // A copy, since setting the property runs foreign code that may change the entry.
        const TFixup f = fixups_[i];
        if (f.Instance == nullptr)
            continue;
        if (TComponent* found = ResolveReference(f.Name)) {
            SetObjectProp(f.Instance, f.Prop, found);
            continue;
        }
        std::lock_guard guard(GlobalLock());
        TFixupWatcher& watcher = Watcher();
        // The watcher has to hear of the death of holder and root, or the waiting entry would
        // outlive them.
        if (f.Holder != nullptr)
            watcher.FreeNotification(f.Holder);
        if (root_ != nullptr)
            watcher.FreeNotification(root_);
        watcher.Pending.push_back({f.Instance, f.Prop, f.Name, f.Holder, root_, f.Collections});
    }
    fixups_.clear();
}

// Called from the destructor of an object that holds references. In this thread's readers the
// entry is only set to null, because FixupReferences may be walking that list by index; the
// waiting global entries are erased.
void TReader::DropReferencesOf(TPersistent* instance)
{
    for (TReader* reader = FirstListedReader(); reader != nullptr; reader = reader->nextListed_)
        for (TFixup& f : reader->fixups_)
            if (f.Instance == instance)
                f.Instance = nullptr;
    std::lock_guard guard(GlobalLock());
    std::erase_if(Watcher().Pending, [&](const TGlobalFixup& f) { return f.Instance == instance; });
}

// ---- TPersistent ----

TPersistent::~TPersistent()
{
    // Objects that never held a reference skip the search and the lock.
    if (referencesPending_)
        TReader::DropReferencesOf(this);
}

// Called for each property a class declares while one name is being looked for. The name is noted
// even when it does not match, since DefineAll looks through the names, and only the first match
// reads.
void TReader::DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc&, bool)
{
    definedNames_.push_back(name);
    if (propHandled_ || !readData || !SameIdent(name, propName_))
        return;
    propHandled_ = true;
    readData(*this);
}

void TReader::DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc&, bool)
{
    definedNames_.push_back(name);
    if (propHandled_ || !readData || !SameIdent(name, propName_))
        return;
    propHandled_ = true;
    CheckValue(vaBinary);
    int64_t size = ReadLength();
    // The data is copied into a stream of its own, so readData sees just this value and the reader
    // stands behind it however much readData takes.
    TMemoryStream data;
    data.SetSize(size);
    Read(data.Memory(), size);
    data.SetPosition(0);
    readData(data);
}

// ---- TWriter ----

TWriter::TWriter(TStream& stream, int bufSize) : TFiler(stream, bufSize) {}

// Errors are swallowed here, so code that must learn of a failed write has to call FlushBuffer
// itself beforehand, as WriteRootComponent does.
TWriter::~TWriter()
{
    try {
        FlushBuffer();
    } catch (...) {
    }
}

// Data larger than the buffer goes out in pieces. The buffer is flushed only when more is to be
// written, so a full one may wait until FlushBuffer.
void TWriter::Write(const void* buffer, int64_t count)
{
    auto* in = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        if (bufPos_ == buffer_.size())
            FlushBuffer();
        size_t n = std::min(buffer_.size() - bufPos_, static_cast<size_t>(count));
        std::memcpy(buffer_.data() + bufPos_, in, n);
        bufPos_ += n;
        in += n;
        count -= static_cast<int64_t>(n);
    }
}

void TWriter::FlushBuffer()
{
    if (bufPos_ > 0)
        stream_.WriteBuffer(buffer_.data(), static_cast<int64_t>(bufPos_));
    // Reached only if the write succeeded; after an exception the bytes stay buffered.
    bufPos_ = 0;
}

int64_t TWriter::Position()
{
    return stream_.Position() + static_cast<int64_t>(bufPos_);
}

void TWriter::WriteValue(TValueType value)
{
    auto b = static_cast<uint8_t>(value);
    Write(&b, 1);
}

// Picks the smallest kind that holds the value. With the kind byte, 100 takes 2 bytes, 300 takes
// 3, 70000 takes 5, and a value beyond 32 bits 9.
void TWriter::WriteInteger(int64_t value)
{
    if (value >= INT8_MIN && value <= INT8_MAX) {
        WriteValue(vaInt8);
        auto v = static_cast<int8_t>(value);
        Write(&v, 1);
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        WriteValue(vaInt16);
        auto v = static_cast<int16_t>(value);
        Write(&v, 2);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        WriteValue(vaInt32);
        auto v = static_cast<int32_t>(value);
        Write(&v, 4);
    } else {
        WriteValue(vaInt64);
        Write(&value, 8);
    }
}

void TWriter::WriteFloat(long double value)
{
    WriteValue(vaExtended);
    // Ten bytes hold the whole value; copying sizeof(long double) would put padding into the
    // stream.
    Write(&value, 10);
}

void TWriter::WriteSingle(float value)
{
    WriteValue(vaSingle);
    Write(&value, 4);
}

void TWriter::WriteDouble(double value)
{
    WriteValue(vaDouble);
    Write(&value, 8);
}

// Takes the amount in ten-thousandths, so 1.2345 is passed as 12345.
void TWriter::WriteCurrency(int64_t scaled)
{
    WriteValue(vaCurrency);
    Write(&scaled, 8);
}

void TWriter::WriteDate(double value)
{
    WriteValue(vaDate);
    Write(&value, 8);
}

void TWriter::WriteStr(const std::string& value)
{
    // The length has to fit one byte. This also limits class names, component names and full
    // property paths.
    if (value.size() > 255)
        throw EWriteError("Stream write error");
    auto n = static_cast<uint8_t>(value.size());
    Write(&n, 1);
    Write(value.data(), n);
}

// ASCII goes out as a one-character string. Higher codes are written as UTF-8, so the stream does
// not depend on the code page that gave the byte its meaning; ReadChar converts back.
void TWriter::WriteChar(char value)
{
    const auto code = static_cast<uint8_t>(value);
    if (code < 0x80) {
        WriteValue(vaString);
        WriteStr(std::string(1, value));
        return;
    }
    const std::string utf8 = AnsiCharToUTF8(code);
    WriteValue(vaUTF8String);
    auto n = static_cast<int32_t>(utf8.size());
    Write(&n, 4);
    Write(utf8.data(), n);
}

void TWriter::WriteString(const std::string& value)
{
    // Only text that is both non-ASCII and valid UTF-8 is marked as such. The bytes C3 A9 become a
    // vaUTF8String of length 2, while a lone E9 is not valid and goes out unchanged as a vaString.
    if (!IsAscii(value) && IsValidUtf8(value)) {
        WriteValue(vaUTF8String);
        auto n = static_cast<int32_t>(value.size());
        Write(&n, 4);
        Write(value.data(), n);
    } else if (value.size() <= 255) {
        WriteValue(vaString);
        WriteStr(value);
    } else {
        WriteValue(vaLString);
        auto n = static_cast<int32_t>(value.size());
        Write(&n, 4);
        Write(value.data(), n);
    }
}

void TWriter::WriteWideString(const std::u16string& value)
{
    std::string utf8 = UTF8Encode(value);
    // UTF-8 is used only where it is shorter: "abc" takes 3 bytes against 6. A character of three
    // UTF-8 bytes takes 2 as a 16-bit unit, so such text stays wide.
    if (utf8.size() < 2 * value.size()) {
        WriteString(utf8);
        return;
    }
    WriteValue(vaWString);
    auto n = static_cast<int32_t>(value.size());
    Write(&n, 4);
    Write(value.data(), static_cast<int64_t>(n) * 2);
}

void TWriter::WriteIdent(const std::string& ident)
{
    if (SameIdent(ident, "False"))
        WriteValue(vaFalse);
    else if (SameIdent(ident, "True"))
        WriteValue(vaTrue);
    else if (SameIdent(ident, "nil"))
        WriteValue(vaNil);
    else if (SameIdent(ident, "Null"))
        WriteValue(vaNull);
    else {
        WriteValue(vaIdent);
        WriteStr(ident);
    }
}

void TWriter::WriteSignature()
{
    Write("TPF0", 4);
}

void TWriter::WriteComponentHeader(uint8_t flags, int childPos, const std::string& className, const std::string& name)
{
    // A class name of 240 characters or more has a length byte the reader would take for a prefix,
    // so an explicit prefix without flags is put in front of it.
    if (flags != 0 || className.size() >= 0xF0) {
        auto b = static_cast<uint8_t>(0xF0 | flags);
        Write(&b, 1);
        if (flags & ffChildPos)
            WriteInteger(childPos);
    }
    WriteStr(className);
    WriteStr(name);
}

void TWriter::WriteRootComponent(TComponent* root)
{
    SetRoot(root);
    // ReferenceName writes names relative to this root, so it has to be set before the first
    // property is written.
    lookupRoot_ = root;
    WriteSignature();
    WriteComponent(root);
    // Flushed here and not left to the destructor, so that a failing stream raises to the caller.
    FlushBuffer();
}

void TWriter::WriteComponent(TComponent* component)
{
    if (++depth_ > MaxNesting)
        throw EWriteError("Stream write error");
    component->IncludeState(csWriting);
    try {
        WriteComponentHeader(component->ComponentState().Contains(csInline) ? ffInline : 0, 0, component->ClassName(),
                             component->Name());
        component->WriteState(this);
    } catch (...) {
        component->ExcludeState(csWriting);
        --depth_;
        throw;
    }
    component->ExcludeState(csWriting);
    --depth_;
}

// Writes the two lists that ReadData expects. Children are written from within it, so the state
// describing the place inside the current component is saved and started afresh for each one.
void TWriter::WriteData(TComponent* instance)
{
    std::string savedPath = std::move(propPath_);
    propPath_.clear();
    const TClass savedBase = creationBase_;
    std::vector<TCreationStep> savedSteps = std::move(creationPath_);
    // Creation values are found by making an instance of this class and following creationPath_
    // from there.
    creationBase_ = instance->ClassType();
    creationPath_.clear();
    auto restore = [&] {
        propPath_ = std::move(savedPath);
        creationBase_ = savedBase;
        creationPath_ = std::move(savedSteps);
    };
    try {
        WriteProperties(instance);
        WriteListEnd();
        if (!ignoreChildren_)
            instance->GetChildren([this](TComponent* child) { WriteComponent(child); }, root_);
        // Written even when the children are left out: the reader expects two end marks per
        // component.
        WriteListEnd();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TWriter::WriteProperties(TPersistent* instance)
{
    for (const TPropInfo* prop : instance->ClassType()->Published().Props)
        WriteProperty(instance, prop);
    DefineAll(instance);
}

void TWriter::WritePropName(const std::string& name)
{
    // propPath_ holds the way to a sub-object, for example "Font.", so its property is written as
    // "Font.Size".
    WriteStr(propPath_ + name);
}

// The name under which ResolveReference finds the component again: a plain name for one owned by
// the root, "Owner" for the root, "Form2.Table1" for one owned elsewhere, and "Form2.Owner" for
// one that is named but has no named owner. An empty result makes the caller leave the property
// out.
std::string TWriter::ReferenceName(TComponent* component) const
{
    if (component->Owner() == lookupRoot_ && lookupRoot_ != nullptr)
        return component->Name();
    if (component == lookupRoot_)
        return "Owner";
    if (component->Owner() != nullptr && !component->Owner()->Name().empty() && !component->Name().empty())
        return component->Owner()->Name() + "." + component->Name();
    if (!component->Name().empty())
        return component->Name() + ".Owner";
    return {};
}

namespace {

// Creation values of float properties, found once per property and place: the class of the component written,
// then for each step its property (nil for a collection item) and the class met there, then the property.
struct TCreationValues {
    std::mutex Lock;
    // An empty optional records that the value could not be found, so the attempt is not repeated.
    std::map<std::vector<const void*>, std::optional<long double>> Values;
};

TCreationValues& CreationValues()
{
    static TCreationValues values;
    return values;
}

// For Font.Size of a button the key is the button's class, the Font property, the font's class and
// the Size property. Each step adds two entries, so the length is 2 × steps + 2.
std::vector<const void*> CreationKey(TClass base, const std::vector<TWriter::TCreationStep>& steps,
                                     const TPropInfo* prop)
{
    std::vector<const void*> key;
    key.reserve(2 * steps.size() + 2);
    key.push_back(base);
    for (const TWriter::TCreationStep& step : steps) {
        key.push_back(step.Prop);
        key.push_back(step.Class);
    }
    key.push_back(prop);
    return key;
}

// A new instance of base, followed along steps as a reader would find them: each sub-object through its
// property, each collection item as the collection adds one. Every float property of the object reached goes into
// values; nothing when an instance cannot be made or a step meets another class than the one written.
void FindCreationValues(TClass base, const std::vector<TWriter::TCreationStep>& steps,
                        std::map<const TPropInfo*, long double>& values)
{
    // Owns the trial instance, so it is freed on each way out, including the early returns.
    std::unique_ptr<TObject> fresh;
    try {
        if (base->Shape() == TClassShape::Component)
            fresh.reset(base->CreateComponent(nullptr));
        else if (base->Shape() == TClassShape::Plain)
            fresh.reset(base->Create());
        if (fresh == nullptr)
            return;
        TObject* at = fresh.get();
        for (const TWriter::TCreationStep& step : steps) {
            TObject* next = nullptr;
            if (step.Prop != nullptr) {
                // A property can only be read from an object of the class that declares it.
                if (!at->InheritsFrom(step.Prop->Owner) || !step.Prop->Access.GetObj)
                    return;
                next = GetObjectProp(at, step.Prop);
            } else if (auto* collection = dynamic_cast<TCollection*>(at)) {
                next = collection->Add();
            }
            // An object of another class may start with other values, so nothing is taken from it.
            if (next == nullptr || next->ClassType() != step.Class)
                return;
            at = next;
        }
        for (const TPropInfo* p : at->ClassType()->Published().Props)
            if (p->PropType->Kind == tkFloat && p->HasGetter)
                values[p] = GetFloatProp(at, p);
    } catch (...) {
        // An instance that cannot be made here, or a step that raises, leaves the values unknown.
        values.clear();
    }
}

} // namespace

// The value a float property has in a newly created instance at the place now being written, or 0
// when it cannot be found.
long double TWriter::CreationValue(TPersistent* instance, const TPropInfo* prop) const
{
    const TClass base = creationBase_ != nullptr ? creationBase_ : instance->ClassType();
    const std::vector<TCreationStep> noSteps;
    const std::vector<TCreationStep>& steps = creationBase_ != nullptr ? creationPath_ : noSteps;
    std::vector<const void*> key = CreationKey(base, steps, prop);
    TCreationValues& cache = CreationValues();
    {
        // The lock covers only the lookup and is released before the trial instance is made.
        std::lock_guard guard(cache.Lock);
        if (auto found = cache.Values.find(key); found != cache.Values.end())
            return found->second.value_or(0);
    }
    // Made outside the lock: a constructor may write a component stream of its own.
    std::map<const TPropInfo*, long double> values;
    FindCreationValues(base, steps, values);
    std::lock_guard guard(cache.Lock);
    for (const auto& [p, value] : values) {
        key.back() = p;
        // All float properties found at this place are stored at once. try_emplace keeps an entry
        // that another thread added in the meantime.
        cache.Values.try_emplace(key, value);
    }
    key.back() = prop;
    // Does nothing if the loop has stored the value; otherwise it records that this one is
    // unknown.
    const auto [entry, added] = cache.Values.try_emplace(key, std::nullopt);
    return entry->second.value_or(0);
}

void TWriter::WriteProperty(TPersistent* instance, const TPropInfo* prop)
{
    const TTypeInfo* type = prop->PropType;
    // Skips what the reader could not set again. Class properties pass without a setter, because
    // sub-objects and collections are read into the existing object.
    if (!prop->HasGetter || (!prop->HasSetter && type->Kind != tkClass) || !IsStoredProp(instance, prop))
        return;
    switch (type->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
    case tkInt64: {
        int64_t v = GetOrdProp(instance, prop);
        // A property that declares no default is written whatever its value, 0 included.
        if (prop->Default.has_value() && v == *prop->Default)
            return;
        WritePropName(prop->Name);
        if (type->Kind == tkInteger) {
            std::string ident;
            const auto* map = FindIdentMap(type);
            if (map != nullptr && IntToIdent(static_cast<int32_t>(v), ident, *map))
                WriteIdent(ident);
            else
                WriteInteger(v);
        } else if (type->Kind == tkChar) {
            WriteChar(static_cast<char>(v));
        } else if (type->Kind == tkWChar) {
            WriteWideString(std::u16string(1, static_cast<char16_t>(v)));
        } else if (type->Kind == tkEnumeration) {
            WriteIdent(GetEnumName(type, v));
        } else if (type->Kind == tkSet) {
            WriteValue(vaSet);
            for (int i = 0; i < 32; ++i)
                if ((static_cast<uint64_t>(v) >> i) & 1)
                    WriteStr(GetEnumName(type->CompType, i));
            // The empty name ends the set for ReadSetValue, and an empty set consists of it alone.
            WriteStr({});
        } else {
            WriteInteger(v);
        }
        break;
    }
    case tkFloat: {
        // 0 is left out where the reader's new instance holds 0 already; any other value is written.
        long double v = GetFloatProp(instance, prop);
        // Example: if the constructor sets 1 and the value is now 0, the 0 is written, since
        // leaving it out would bring back 1 on reading.
        if (v == 0 && CreationValue(instance, prop) == 0)
            return;
        WritePropName(prop->Name);
        WriteFloat(v);
        break;
    }
    case tkString:
    case tkLString:
    case tkWString: {
        std::string v = GetStrProp(instance, prop);
        if (v.empty())
            return;
        WritePropName(prop->Name);
        if (type->Kind == tkWString)
            WriteWideString(UTF8Decode(v));
        else
            WriteString(v);
        break;
    }
    case tkMethod: {
        TMethod m = GetMethodProp(instance, prop);
        if (!m.Assigned())
            return;
        // A method without an object is looked up in the root being written. One that has no name
        // there cannot be found by a reader and is left out.
        const TObject* target = m.Data != nullptr ? m.Data : lookupRoot_;
        std::string name = target != nullptr ? target->MethodName(m.Code) : std::string();
        if (name.empty())
            return;
        WritePropName(prop->Name);
        WriteIdent(name);
        break;
    }
    case tkClass: {
        TObject* obj = GetObjectProp(instance, prop);
        if (obj == nullptr)
            return;
        auto* component = dynamic_cast<TComponent*>(obj);
        // An independent component is stored as a reference by name; a sub-component belongs to
        // its holder and is written with its properties further down.
        if (component != nullptr && !component->ComponentStyle().Contains(csSubComponent)) {
            // The reader sets a reference through the property's setter: without one it could not take it back.
            if (!prop->HasSetter)
                return;
            std::string name = ReferenceName(component);
            if (name.empty())
                return;
            WritePropName(prop->Name);
            WriteIdent(name);
        } else if (auto* collection = dynamic_cast<TCollection*>(obj)) {
            WritePropName(prop->Name);
            creationPath_.push_back({prop, collection->ClassType()});
            try {
                WriteCollection(collection);
            } catch (...) {
                creationPath_.pop_back();
                throw;
            }
            creationPath_.pop_back();
        } else if (auto* persistent = dynamic_cast<TPersistent*>(obj)) {
            if (++depth_ > MaxNesting)
                throw EWriteError("Stream write error");
            std::string saved = propPath_;
            // Sub-objects have no list of their own in the stream; their properties stand among
            // the holder's under a longer path.
            propPath_ += prop->Name + ".";
            // Lets CreationValue find the same sub-object in its trial instance.
            creationPath_.push_back({prop, persistent->ClassType()});
            try {
                WriteProperties(persistent);
            } catch (...) {
                creationPath_.pop_back();
                throw;
            }
            creationPath_.pop_back();
            propPath_ = std::move(saved);
            --depth_;
        }
        break;
    }
    case tkVariant: {
        // Unassigned is the default of every Variant property.
        Variant v = VarDeref(GetVariantProp(instance, prop));
        if (VarIsEmpty(v))
            return;
        WritePropName(prop->Name);
        WriteVariant(*this, v);
        break;
    }
    default:
        // The structured kinds have no stream form.
        break;
    }
}

// Writes each item as a list of its properties, without an integer in front, which the reader
// treats as optional.
void TWriter::WriteCollection(TCollection* collection)
{
    if (++depth_ > MaxNesting)
        throw EWriteError("Stream write error");
    WriteValue(vaCollection);
    std::string saved = std::move(propPath_);
    for (int i = 0; i < collection->Count(); ++i) {
        // Names inside an item are relative to the item, so the outer path must not stand in front
        // of them. It is put back after the last item.
        propPath_.clear();
        WriteListBegin();
        // The null property marks a step into a collection item, for which FindCreationValues adds
        // an item to the collection.
        creationPath_.push_back({nullptr, collection->Items(i)->ClassType()});
        try {
            WriteProperties(collection->Items(i));
        } catch (...) {
            creationPath_.pop_back();
            throw;
        }
        creationPath_.pop_back();
        WriteListEnd();
    }
    WriteListEnd();
    propPath_ = std::move(saved);
    --depth_;
}

void TWriter::DefineProperty(const std::string& name, const TReaderProc&, const TWriterProc& writeData, bool hasData)
{
    // Noted before the test for data: a class that declares "Strings" itself must keep DefineAll
    // from adding it, even with nothing to write.
    definedNames_.push_back(name);
    if (!hasData || !writeData)
        return;
    WritePropName(name);
    writeData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& name, const TStreamProc&, const TStreamProc& writeData,
                                   bool hasData)
{
    definedNames_.push_back(name);
    if (!hasData || !writeData)
        return;
    WritePropName(name);
    // The length comes before the data in the stream, so the data is gathered in memory first.
    TMemoryStream data;
    writeData(data);
    WriteValue(vaBinary);
    auto size = static_cast<int32_t>(data.Size());
    Write(&size, 4);
    Write(data.Memory(), size);
}

// ---- Whole streams and resources ----

void WriteComponentToStream(TStream& stream, TComponent* root)
{
    TWriter writer(stream);
    writer.WriteRootComponent(root);
}

TComponent* ReadComponentFromStream(TStream& stream, TComponent* root)
{
    // When the reader goes out of scope it moves the stream back to just behind the root, so
    // several roots can be read one after the other.
    TReader reader(stream);
    return reader.ReadRootComponent(root);
}

// Leaves the stream at the first byte after the header. The name, the flags and the size are read
// only to get past them and are not returned.
void ReadResHeader(TStream& stream)
{
    uint8_t marker = 0;
    uint16_t type = 0;
    stream.ReadBuffer(&marker, 1);
    stream.ReadBuffer(&type, 2);
    if (marker != 0xFF || type != 10)
        InvalidFormat();
    // The name: at most 255 characters up to its terminating zero.
    for (int i = 0;; ++i) {
        uint8_t c;
        stream.ReadBuffer(&c, 1);
        if (c == 0)
            break;
        // With i = 255, 255 characters have passed without a zero, so this one would be the 256th.
        if (i >= 255)
            InvalidFormat();
    }
    uint16_t flags;
    int32_t size;
    stream.ReadBuffer(&flags, 2);
    stream.ReadBuffer(&size, 4);
}

// The size stands before the data, so the caller must know it already. For a name of 6 characters
// the header takes 1 + 2 + 7 + 2 + 4 = 16 bytes.
void WriteResHeader(TStream& stream, const std::string& name, uint32_t size)
{
    std::string upper = name;
    // Only the letters a to z are raised, independent of the locale; other bytes stay as they are.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    uint8_t marker = 0xFF;
    uint16_t type = 10;
    uint16_t flags = 0x1030;
    stream.WriteBuffer(&marker, 1);
    stream.WriteBuffer(&type, 2);
    // One byte more than the name, which takes in the terminating zero that c_str provides and
    // ReadResHeader looks for.
    stream.WriteBuffer(upper.c_str(), static_cast<int64_t>(upper.size()) + 1);
    stream.WriteBuffer(&flags, 2);
    stream.WriteBuffer(&size, 4);
}

} // namespace vx
