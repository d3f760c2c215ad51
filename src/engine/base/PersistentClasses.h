// The engine's own archiving layer: value readers and writers over a stream (a compact tagged binary form and an
// indented one-value-per-line text form), persistent objects that archive themselves through them, the general
// object list, and the small persistent bases the engine derives from.
//
// An archiving class overrides WriteToFiler/ReadFromFiler, calls the inherited one first, writes an Integer
// archive version and then its values; a reader raises through RaiseFilerException for a version it does not know.
#pragma once

#include "engine/base/VectorTypes.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

VX_DECLARE_EXCEPTION(EInvalidFileSignature, Exception, "")
VX_DECLARE_EXCEPTION(EFilerException, Exception, "")

// ---- Value readers and writers ----------------------------------------------------------------------------------

class TVirtualReader;
class TVirtualWriter;

// Class references of the readers and writers: what SaveToStream/LoadFromStream create on a stream.
struct TVirtualReaderClassInfo {
    TClass Class;
    TVirtualReader* (*Create)(TStream* stream);
};
struct TVirtualWriterClassInfo {
    TClass Class;
    TVirtualWriter* (*Create)(TStream* stream);
};
using TVirtualReaderClass = const TVirtualReaderClassInfo*;
using TVirtualWriterClass = const TVirtualWriterClassInfo*;

template <class T> TVirtualReaderClass VirtualReaderClassOf()
{
    static const TVirtualReaderClassInfo info{T::StaticClass(), [](TStream* s) -> TVirtualReader* { return new T(s); }};
    return &info;
}
template <class T> TVirtualWriterClass VirtualWriterClassOf()
{
    static const TVirtualWriterClassInfo info{T::StaticClass(), [](TStream* s) -> TVirtualWriter* { return new T(s); }};
    return &info;
}

// Reads archived values from a stream it does not own.
class TVirtualReader : public TObject {
    VX_CLASS(TVirtualReader, TObject)
public:
    explicit TVirtualReader(TStream* stream) : stream_(stream) {}

    TStream* Stream() const { return stream_; }

    virtual void Read(void* buf, int32_t count) = 0;
    // The kind of the next value, which stays unread.
    virtual TValueType NextValue() = 0;
    virtual int32_t ReadInteger() = 0;
    virtual bool ReadBoolean() = 0;
    virtual std::string ReadString() = 0;
    virtual Extended ReadFloat() = 0;
    virtual void ReadListBegin() = 0;
    virtual void ReadListEnd() = 0;
    virtual bool EndOfList() = 0;

    // Raises EReadError "<class name>, read type error".
    [[noreturn]] void ReadTypeError();
    // Fills aStrings with what WriteTStrings stored; an object slot gets the stored number back.
    void ReadTStrings(TStrings* aStrings);

protected:
    // Bytes between the position and the end of the stream.
    int64_t BytesLeft();

    TStream* stream_;
};

// Writes archived values to a stream it does not own.
class TVirtualWriter : public TObject {
    VX_CLASS(TVirtualWriter, TObject)
public:
    explicit TVirtualWriter(TStream* stream) : stream_(stream) {}

    TStream* Stream() const { return stream_; }

    virtual void Write(const void* buf, int32_t count) = 0;
    virtual void WriteInteger(int32_t anInteger) = 0;
    virtual void WriteBoolean(bool aBoolean) = 0;
    virtual void WriteString(const std::string& aString) = 0;
    virtual void WriteFloat(Extended aFloat) = 0;
    virtual void WriteListBegin() = 0;
    virtual void WriteListEnd() = 0;

    // The lines and, when storeObjects, each line's object slot as a number (0 for a real object).
    void WriteTStrings(const TStrings* aStrings, bool storeObjects = true);

protected:
    TStream* stream_;
};

// The tagged binary form: one tag byte per value, then its payload, little-endian.
class TBinaryReader : public TVirtualReader {
    VX_CLASS(TBinaryReader, TVirtualReader)
public:
    explicit TBinaryReader(TStream* stream) : TVirtualReader(stream) {}

    void Read(void* buf, int32_t count) override;
    TValueType NextValue() override;
    int32_t ReadInteger() override;
    bool ReadBoolean() override;
    std::string ReadString() override;
    Extended ReadFloat() override;
    void ReadListBegin() override;
    void ReadListEnd() override;
    bool EndOfList() override;

protected:
    uint8_t ReadTag();
    // The payload of a tag 18 (UTF-16) or 20 (UTF-8) string.
    std::u16string ReadWideText(uint8_t tag);

private:
    // A 4-byte length that must fit in the bytes left, counted in units of unitSize bytes.
    int32_t ReadLength(int unitSize);
};

class TBinaryWriter : public TVirtualWriter {
    VX_CLASS(TBinaryWriter, TVirtualWriter)
public:
    explicit TBinaryWriter(TStream* stream) : TVirtualWriter(stream) {}

    void Write(const void* buf, int32_t count) override;
    void WriteInteger(int32_t anInteger) override;
    void WriteBoolean(bool aBoolean) override;
    void WriteString(const std::string& aString) override;
    void WriteFloat(Extended aFloat) override;
    void WriteListBegin() override;
    void WriteListEnd() override;

    // 8-bit text: tag 6 with a 1-byte length up to 255 bytes, else tag 12 with a 4-byte length.
    virtual void WriteAnsiText(const std::string& aString);
    // UTF-16 text with tag 18.
    virtual void WriteWideText(const std::u16string& aString);
};

// The text form: one "<type word> <data>" line per value, indented 3 blanks per list level.
class TTextReader : public TVirtualReader {
    VX_CLASS(TTextReader, TVirtualReader)
public:
    explicit TTextReader(TStream* stream) : TVirtualReader(stream) {}

    void Read(void* buf, int32_t count) override;
    TValueType NextValue() override;
    int32_t ReadInteger() override;
    bool ReadBoolean() override;
    std::string ReadString() override;
    Extended ReadFloat() override;
    void ReadListBegin() override;
    void ReadListEnd() override;
    bool EndOfList() override;

protected:
    // Reads one line into the type word and data; raises EFilerException when expected is given and differs.
    void ReadTypedLine(const std::string& expected);

    std::string valueType_;
    std::string data_;

private:
    void ReadLine();
};

class TTextWriter : public TVirtualWriter {
    VX_CLASS(TTextWriter, TVirtualWriter)
public:
    explicit TTextWriter(TStream* stream) : TVirtualWriter(stream) {}
    ~TTextWriter() override = default;

    void Write(const void* buf, int32_t count) override;
    void WriteInteger(int32_t anInteger) override;
    void WriteBoolean(bool aBoolean) override;
    void WriteString(const std::string& aString) override;
    void WriteFloat(Extended aFloat) override;
    void WriteListBegin() override;
    void WriteListEnd() override;

protected:
    void WriteLine(const std::string& valueType, const std::string& data);

    int indentation_ = 0;
};

// ---- Persistent objects -----------------------------------------------------------------------------------------

// IInterface's answers for an interface the object does not implement.
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The base of every object that archives itself through the filers above. Interface references never control its
// lifetime: _AddRef answers 1 and _Release 0.
class TPersistentObject : public TPersistent {
    VX_CLASS(TPersistentObject, TPersistent)
public:
    TPersistentObject() = default;
    ~TPersistentObject() override = default;
    // Creates an object of the class and reads it from the reader.
    template <class T> static T* CreateFromFiler(TVirtualReader* reader)
    {
        T* obj = new T();
        try {
            obj->ReadFromFiler(reader);
        } catch (...) {
            delete obj;
            throw;
        }
        return obj;
    }

    // A same-class source is copied through an archive; others go to TPersistent.
    void Assign(TPersistent* source) override;

    // Characters written raw before the archive and checked when reading; empty by default.
    virtual std::string FileSignature() const { return {}; }
    // The filers SaveToFile and LoadFromFile use when none is given.
    virtual TVirtualWriterClass FileVirtualWriter() const;
    virtual TVirtualReaderClass FileVirtualReader() const;

    // A new object of the same class assigned from this one; the caller owns it.
    virtual TPersistentObject* CreateClone() const;
    virtual void WriteToFiler(TVirtualWriter* writer);
    virtual void ReadFromFiler(TVirtualReader* reader);
    // A nil writer or reader class means the binary form.
    virtual void SaveToStream(TStream* stream, TVirtualWriterClass writerClass = nullptr);
    virtual void LoadFromStream(TStream* stream, TVirtualReaderClass readerClass = nullptr);
    // A nil writer or reader class means FileVirtualWriter/FileVirtualReader.
    virtual void SaveToFile(const std::string& fileName, TVirtualWriterClass writerClass = nullptr);
    virtual void LoadFromFile(const std::string& fileName, TVirtualReaderClass readerClass = nullptr);
    virtual std::string SaveToString(TVirtualWriterClass writerClass = nullptr);
    virtual void LoadFromString(const std::string& data, TVirtualReaderClass readerClass = nullptr);

    // Raises EFilerException "<class name> : unknown archive version <n>".
    [[noreturn]] void RaiseFilerException(int32_t archiveVersion) const;

    // The interface methods: S_OK for an interface the object's class implements (by class), else E_NOINTERFACE.
    int32_t QueryInterface(TClass iid, void** obj);
    int32_t _AddRef() { return 1; }
    int32_t _Release() { return 0; }
};

using TPersistentObjectClass = TClass;

// Raises EFilerException "<class name> : unknown archive version <n>".
[[noreturn]] void RaiseFilerException(TClass aClass, int32_t archiveVersion);
// Converts UTF-8 bytes to UTF-16 without validating trailing bytes; a sequence cut by the end of the input gives
// U+FFFD and ends the result.
std::u16string UTF8ToWideString(const std::string& s);

// ---- Object list ------------------------------------------------------------------------------------------------

using TPointerObjectList = TObject * [268435455 + 1];
using PPointerObjectList = TObject**;
// Negative when item1 sorts before item2, 0 when equal, positive when after.
using TObjectListSortCompare = int (*)(TObject* item1, TObject* item2);

// A growable array of object references. It frees objects only in the operations whose names say so (and when an
// archive is read into it); its destructor does not. No item access is range-checked.
class TPersistentObjectList : public TPersistentObject {
    VX_CLASS(TPersistentObjectList, TPersistentObject)
public:
    TPersistentObjectList() = default;
    ~TPersistentObjectList() override;

    void WriteToFiler(TVirtualWriter* writer) override;
    void ReadFromFiler(TVirtualReader* reader) override;
    // Reads the archive calling afterSenderObjectCreated (when set) with each object before it reads itself.
    void ReadFromFilerWithEvent(TVirtualReader* reader, const TNotifyEvent& afterSenderObjectCreated);

    int Add(TObject* item);
    void AddNils(int nbVals);
    void Delete(int index);
    void DeleteItems(int index, int nbVals);
    void Exchange(int index1, int index2);
    void Insert(int index, TObject* item);
    void InsertNils(int index, int nbVals);
    void Move(int curIndex, int newIndex);
    TObject* Pop();
    void PopAndFree();
    int Push(TObject* item) { return Add(item); }
    int Remove(TObject* item);
    void DeleteAndFree(int index);
    void DeleteAndFreeItems(int index, int nbVals);
    int RemoveAndFree(TObject* item);
    // Index of the first object copied, 0 for a nil list.
    int AddObjects(const TPersistentObjectList* objectList);
    void RemoveObjects(const TPersistentObjectList* objectList);
    virtual void Clear();
    virtual void Clean();
    // Clean, then frees the list itself.
    void CleanFree();
    void FreeAllItems();
    TPersistentObjectList* Expand();
    int IndexOf(TObject* item) const;
    void Pack();
    void RequiredCapacity(int aCapacity);
    void Sort(TObjectListSortCompare compareFunc);

    [[noreturn]] virtual void RaiseIndexError();
    virtual void AfterSenderObjectCreated(TObject* sender);

    TObject* Items(int index) const { return list_[index]; }
    void SetItems(int index, TObject* item) { list_[index] = item; }
    TObject* operator[](int index) const { return list_[index]; }
    int Count() const { return count_; }
    void SetCount(int newCount);
    int Capacity() const { return capacity_; }
    void SetCapacity(int newCapacity);
    int GrowthDelta() const { return growthDelta_; }
    void SetGrowthDelta(int value) { growthDelta_ = value; }
    TObject* First() const { return list_[0]; }
    void SetFirst(TObject* item) { list_[0] = item; }
    TObject* Last() const { return list_[count_ - 1]; }
    void SetLast(TObject* item) { list_[count_ - 1] = item; }
    PPointerObjectList List() { return list_.data(); }

private:
    void QuickSort(int lo, int hi, TObjectListSortCompare compareFunc);

    std::vector<TObject*> list_; // Capacity entries
    int count_ = 0;
    int capacity_ = 0;
    int growthDelta_ = 16;
};

// ---- Small persistent bases -------------------------------------------------------------------------------------

// A persistent object that knows its owner (not owned).
class TGLOwnedPersistent : public TPersistent {
    VX_CLASS(TGLOwnedPersistent, TPersistent)
public:
    explicit TGLOwnedPersistent(TPersistent* AOwner = nullptr) : owner_(AOwner) {}
    TPersistent* GetOwner() const override { return owner_; }

private:
    TPersistent* owner_;
};

// A persistent object whose interface references never control its lifetime (_AddRef/_Release answer -1).
class TGLInterfacedPersistent : public TPersistent {
    VX_CLASS(TGLInterfacedPersistent, TPersistent)
public:
    virtual int32_t QueryInterface(TClass iid, void** obj);
    virtual int32_t _AddRef() { return -1; }
    virtual int32_t _Release() { return -1; }
};

// A collection item whose interface references never control its lifetime (_AddRef/_Release answer -1).
class TGLInterfacedCollectionItem : public TCollectionItem {
    VX_CLASS(TGLInterfacedCollectionItem, TCollectionItem)
public:
    explicit TGLInterfacedCollectionItem(TCollection* collection) : TCollectionItem(collection) {}
    virtual int32_t QueryInterface(TClass iid, void** obj);
    virtual int32_t _AddRef() { return -1; }
    virtual int32_t _Release() { return -1; }
};

} // namespace vx
