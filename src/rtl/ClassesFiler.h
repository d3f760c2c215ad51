// Component streams: TReader, TWriter, the binary TPF0 form and its text form.
//
// Binary form: "TPF0", then a component: an optional prefix byte 0xF0 | flags (1 inherited, 2 child position
// with an integer, 4 inline); class name and name as short strings; properties (a short-string name or dotted
// path and a tagged value) up to a 0; the children up to a 0.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx {

// A syntax error in the text form, naming the line.
VX_DECLARE_EXCEPTION(EParserError, Exception, "")

// The tag that starts every value of a component stream.
enum TValueType : uint8_t {
    vaNull,
    vaList,
    vaInt8,
    vaInt16,
    vaInt32,
    vaExtended,
    vaString,
    vaIdent,
    vaFalse,
    vaTrue,
    vaBinary,
    vaSet,
    vaLString,
    vaNil,
    vaCollection,
    vaSingle,
    vaCurrency,
    vaDate,
    vaWString,
    vaInt64,
    vaUTF8String,
    vaDouble,
};
VX_ENUM_TYPE(TValueType, "vaNull", "vaList", "vaInt8", "vaInt16", "vaInt32", "vaExtended", "vaString", "vaIdent",
             "vaFalse", "vaTrue", "vaBinary", "vaSet", "vaLString", "vaNil", "vaCollection", "vaSingle", "vaCurrency",
             "vaDate", "vaWString", "vaInt64", "vaUTF8String", "vaDouble")

// Bits of a component prefix.
enum TFilerFlag : uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

enum TStreamOriginalFormat { sofUnknown, sofBinary, sofText };

class TReader;
class TWriter;

using TReaderProc = std::function<void(TReader& reader)>;
using TWriterProc = std::function<void(TWriter& writer)>;
using TStreamProc = std::function<void(TStream& stream)>;

// What readers and writers share: the stream, the buffer and the roots, and the hooks DefineProperties calls.
class TFiler : public TObject {
    VX_CLASS(TFiler, TObject)
public:
    TFiler(TStream& stream, int bufSize);
    ~TFiler() override;

    TComponent* Root() const { return root_; }
    virtual void SetRoot(TComponent* value) { root_ = value; }
    // The component that names in references are relative to.
    TComponent* LookupRoot() const { return lookupRoot_; }
    // The ancestor whose values count as defaults (nil: the declared defaults).
    TPersistent* Ancestor() const { return ancestor_; }
    void SetAncestor(TPersistent* value) { ancestor_ = value; }
    bool IgnoreChildren() const { return ignoreChildren_; }
    void SetIgnoreChildren(bool value) { ignoreChildren_ = value; }

    // Unpublished data: read/write called when the property is met or hasData is true.
    virtual void DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc& writeData,
                                bool hasData) = 0;
    // Unpublished data that passes through a stream of just its bytes.
    virtual void DefineBinaryProperty(const std::string& name, const TStreamProc& readData,
                                      const TStreamProc& writeData, bool hasData) = 0;
    // Puts the stream right behind the last byte used.
    virtual void FlushBuffer() = 0;

protected:
    // Calls obj's DefineProperties, and gives string lists their "Strings" list.
    void DefineAll(TPersistent* obj);

    TStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t bufPos_ = 0;
    size_t bufEnd_ = 0;
    TComponent* root_ = nullptr;
    TComponent* lookupRoot_ = nullptr;
    TPersistent* ancestor_ = nullptr;
    bool ignoreChildren_ = false;
    // The names DefineProperties declared during the current DefineAll.
    std::vector<std::string> definedNames_;
};

using TReaderErrorEvent = std::function<void(TReader& reader, const std::string& message, bool& handled)>;
using TFindMethodEvent =
    std::function<void(TReader& reader, const std::string& methodName, TMethod& method, bool& error)>;
using TFindComponentClassEvent =
    std::function<void(TReader& reader, const std::string& className, TClass& componentClass)>;
using TSetNameEvent = std::function<void(TReader& reader, TComponent* component, std::string& name)>;
using TReferenceNameEvent = std::function<void(TReader& reader, std::string& name)>;
using TFindComponentInstanceEvent =
    std::function<void(TReader& reader, const std::string& name, TComponent*& instance)>;

// Reads component streams and their values.
class TReader : public TFiler {
    VX_CLASS(TReader, TFiler)
public:
    explicit TReader(TStream& stream, int bufSize = 4096);
    ~TReader() override;

    // Reads a whole root: creates it by class name when root is nil, else reads into it. References are
    // resolved and Loaded runs on every component read, in read order. A read that raises frees every component
    // it created, the last made first, before the exception goes on.
    TComponent* ReadRootComponent(TComponent* root);
    // Walks the root component at the position as ReadRootComponent would read it into a given root, and creates
    // and changes nothing: every value well-formed, every child's class one that the read would find, the nesting
    // within bounds; else raises what the read would. rootProperty hears the path of each property of the root
    // itself, in stream order. Leaves the position behind the root.
    void CheckRootComponent(const std::function<void(const std::string& path)>& rootProperty = {});
    // Reads one component (a child when component is nil) with its properties and children.
    TComponent* ReadComponent(TComponent* component);
    // The properties and children of an instance whose header has been read (TComponent::ReadState).
    void ReadData(TComponent* instance);

    void ReadSignature();
    void ReadPrefix(uint8_t& flags, int& childPos);
    // Value API: each reads one tagged value; a value of another kind raises "Invalid property value".
    TValueType NextValue();
    TValueType ReadValue();
    void CheckValue(TValueType value);
    bool EndOfList();
    void ReadListBegin();
    void ReadListEnd();
    int32_t ReadInteger();
    int64_t ReadInt64();
    bool ReadBoolean();
    // Tags 6 and 12 hold the code itself, 18 and 20 a character taken into the code page; exactly one character.
    char ReadChar();
    long double ReadFloat();
    float ReadSingle();
    double ReadDouble();
    // Currency as its scaled 64-bit integer (value * 10000).
    int64_t ReadCurrency();
    double ReadDate();
    // Any string tag, as UTF-8 (8-bit strings byte for byte).
    std::string ReadString();
    std::u16string ReadWideString();
    std::string ReadIdent();
    // A short string without tag.
    std::string ReadStr();
    void SkipValue();
    void ReadCollection(TCollection* collection);
    // Raw bytes; raises "Stream read error" when the stream ends first.
    void Read(void* buffer, int64_t count);

    // The logical position: right behind the last byte used.
    int64_t Position();
    void SetPosition(int64_t value);
    // The bytes still to be read, for readers that check a count before they act on it.
    int64_t BytesLeft() { return Remaining(); }
    void FlushBuffer() override;

    void DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

    TComponent* Owner() const { return owner_; }
    void SetOwner(TComponent* value) { owner_ = value; }
    TComponent* Parent() const { return parent_; }
    void SetParent(TComponent* value) { parent_ = value; }

    TReaderErrorEvent OnError;
    TFindMethodEvent OnFindMethod;
    TFindComponentClassEvent OnFindComponentClass;
    TSetNameEvent OnSetName;
    TReferenceNameEvent OnReferenceName;
    TFindComponentInstanceEvent OnFindComponentInstance;

private:
    struct TFixup {
        // nil once the instance has been freed.
        TPersistent* Instance;
        const TPropInfo* Prop;
        std::string Name;
        // The component being read when the reference was met; the reference dies with it.
        TComponent* Holder;
        // The collections whose items enclose the instance; clearing one of them drops the reference.
        std::vector<TCollection*> Collections;
    };

    void ReadProperty(TPersistent* instance);
    void ReadPropValue(TPersistent* instance, const TPropInfo* prop);
    void ReadStrings(TPersistent* strings);
    void ReadSetValue(TPersistent* instance, const TPropInfo* prop);
    TClass FindComponentClass(const std::string& className);
    TComponent* ResolveReference(const std::string& name);
    // Lists a component for its Loaded; a component freed before then leaves nil in its slot.
    void AddLoaded(TComponent* component);
    void ReleaseLoaded();
    // Walks one child component, its properties and its children (CheckRootComponent).
    void CheckComponent();
    // Walks the properties (each path told to property, when given) and the children of an object whose header
    // has been read.
    void CheckComponentBody(const std::function<void(const std::string& path)>& property);
    void SkipStr();
    void AddFixup(TPersistent* instance, const TPropInfo* prop, const std::string& name);
    void FixupReferences();
    // Forgets every reference of instance that waits here or for GlobalFixupReferences (~TPersistent).
    static void DropReferencesOf(TPersistent* instance);
    int64_t ReadLength();
    uint8_t ReadByte();
    void Fill();
    int64_t Remaining();
    [[noreturn]] void PropValueError();
    bool HandleError(const std::string& message);

    // The chain of its thread's readers with references to resolve, which this reader joins at its first one.
    bool listed_ = false;
    TReader* prevListed_ = nullptr;
    TReader* nextListed_ = nullptr;
    TComponent* owner_ = nullptr;
    TComponent* parent_ = nullptr;
    std::string propName_;
    bool propHandled_ = false;
    std::vector<TComponent*> loaded_;
    // Per slot of loaded_: whether this read created the component there.
    std::vector<bool> createdSlots_;
    std::vector<TFixup> fixups_;
    // The collections whose items are being read, outermost first.
    std::vector<TCollection*> collections_;
    TComponent* current_ = nullptr;
    int depth_ = 0;
    int64_t streamSize_ = 0;

    friend class TPersistent;
    friend class TComponent;
};

// Writes component streams and their values.
class TWriter : public TFiler {
    VX_CLASS(TWriter, TFiler)
public:
    explicit TWriter(TStream& stream, int bufSize = 4096);
    ~TWriter() override;

    void WriteRootComponent(TComponent* root);
    void WriteComponent(TComponent* component);
    void WriteSignature();
    // An object's header: its prefix (flags, the child position when ffChildPos is among them), class name and
    // name. A class name of 240 characters or more goes behind a prefix byte even without flags, since its length
    // byte would read as one.
    void WriteComponentHeader(uint8_t flags, int childPos, const std::string& className, const std::string& name);
    // Published properties (ancestors first), then the DefineProperties data.
    void WriteProperties(TPersistent* instance);
    // The properties and children of a component whose header has been written (TComponent::WriteState).
    void WriteData(TComponent* instance);

    void WriteValue(TValueType value);
    void WriteListBegin() { WriteValue(vaList); }
    void WriteListEnd() { WriteValue(vaNull); }
    // The smallest of Int8, Int16, Int32; Int64 only beyond 32 bits.
    void WriteInteger(int64_t value);
    void WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }
    // Codes 0..127 as tag 6 with the byte, 128..255 as tag 20 with the UTF-8 of the code page's character.
    void WriteChar(char value);
    void WriteFloat(long double value);
    void WriteSingle(float value);
    void WriteDouble(double value);
    void WriteCurrency(int64_t scaled);
    void WriteDate(double value);
    // 7-bit text as 6 or 12, valid UTF-8 as 20, other 8-bit text as 6 or 12 unchanged.
    void WriteString(const std::string& value);
    // As WriteString when the UTF-8 form is shorter than twice the units, else 18 with UTF-16 units.
    void WriteWideString(const std::u16string& value);
    // "False", "True", "nil", "Null" as their tags, any other identifier as 7.
    void WriteIdent(const std::string& ident);
    // A short string without tag.
    void WriteStr(const std::string& value);
    void WriteCollection(TCollection* collection);
    void Write(const void* buffer, int64_t count);

    int64_t Position();
    void FlushBuffer() override;

    void DefineProperty(const std::string& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

    // One step from the component being written to the object whose properties are being written: a sub-object
    // property (Prop) or, with Prop nil, an item of the collection reached so far; Class is the class met there.
    struct TCreationStep {
        const TPropInfo* Prop;
        TClass Class;
    };

private:
    void WriteProperty(TPersistent* instance, const TPropInfo* prop);
    void WritePropName(const std::string& name);
    void WriteStrings(TPersistent* strings);
    std::string ReferenceName(TComponent* component) const;
    // The value the reader leaves in a float property it finds no value for: what a newly created instance holds
    // there, 0 when that cannot be known.
    long double CreationValue(TPersistent* instance, const TPropInfo* prop) const;

    std::string propPath_;
    int depth_ = 0;
    // Where the object being written sits in the component being written (the class of that component, nil
    // outside one, and the steps to the object), for CreationValue.
    TClass creationBase_ = nullptr;
    std::vector<TCreationStep> creationPath_;
};

// Finds root components by name for references like "World.Lib1".
using TFindGlobalComponent = std::function<TComponent*(const std::string& name)>;
void RegisterFindGlobalComponentProc(const TFindGlobalComponent& proc, const void* key);
void UnregisterFindGlobalComponentProc(const void* key);
TComponent* FindGlobalComponent(const std::string& name);
// The component a dotted name leads to from root ("Owner" stands for the component reached so far), or nil.
TComponent* FindNestedComponent(TComponent* root, const std::string& namePath);
// Resolves the references that were left open at the end of their roots; each one found is set and dropped.
void GlobalFixupReferences();
// The number of references still waiting for GlobalFixupReferences.
int PendingGlobalFixups();

// Whole-stream helpers.
void WriteComponentToStream(TStream& stream, TComponent* root);
TComponent* ReadComponentFromStream(TStream& stream, TComponent* root);

// Text form of component streams and the resource header.
void ObjectBinaryToText(TStream& input, TStream& output);
void ObjectTextToBinary(TStream& input, TStream& output);
void ObjectResourceToText(TStream& input, TStream& output);
void ObjectTextToResource(TStream& input, TStream& output);
// Skips a resource header (0xFF, 16-bit type 10, zero-terminated name, 16-bit flags, Int32 size).
void ReadResHeader(TStream& stream);
// Writes a resource header for data of the given size; the name is upper-cased.
void WriteResHeader(TStream& stream, const std::string& name, uint32_t size);
TStreamOriginalFormat TestStreamFormat(TStream& stream);

} // namespace vx
