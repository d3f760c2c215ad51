// Script arrays and sets: the rectangular multi-dimensional array behind array literals, static arrays, "array
// of" arguments and set values, the set operations the machine calls, and the conversions between script sets and
// arrays and the host's native sets and dynamic arrays.
//
// An array object is a script object of a class of class kind 5 whose host instance is a TKrellArray; the object
// frees the array. Elements are addressed by flat position, the first index varying fastest. Variant elements
// never move while their array lives (the machine aliases them): they sit in chunks found through a chunk table,
// growth adds chunks and a shrink clears cells without releasing them. Typed elements (host representations of a
// base type) sit in one flat block and are read and written as copies.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/Variants.h"
#include "script/core/KrellRunTime.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class TKrellClassRec;
class TKrellEngineCore;
class TKrellMethodBody;
class TKrellScriptObject;
struct TTypeInfo;

// The largest element block an array or host dynamic array may take; a larger one, or a negative dimension,
// raises ERangeError "Range check error" before anything is allocated.
inline constexpr int64_t KrellMaxArrayBytes = int64_t(1) << 30;

class TKrellArray : public TPersistent {
    VX_CLASS(TKrellArray, TPersistent)
public:
    static void Publish(TPublisher& p);

    // Dimension j holds bounds[j] + 1 elements. An element type of 0, of no base type or of no fixed host size
    // (RECORD, ARRAY, SHORTSTRING, SET, PCHAR, PWIDECHAR) gives VARIANT elements.
    explicit TKrellArray(std::span<const int32_t> bounds = {}, int32_t elemTypeId = typeVARIANT);
    TKrellArray(std::initializer_list<int32_t> bounds, int32_t elemTypeId = typeVARIANT)
        : TKrellArray(std::span<const int32_t>(bounds.begin(), bounds.size()), elemTypeId)
    {}
    // Releases the elements; live script objects held by Variant elements are marked disposable.
    ~TKrellArray() override;
    TKrellArray(const TKrellArray&) = delete;
    TKrellArray& operator=(const TKrellArray&) = delete;

    bool HasTypedElements() const { return ElemTypeId != typeVARIANT; }
    int32_t GetLength() const { return DimCount > 0 ? Sizes[0] : 0; }
    // Dimensions count from 1.
    int32_t GetDimSize(int32_t d) const;
    // The first dimension becomes n long; elements present in both shapes keep their indexes.
    void SetLength(int32_t n);
    // New dimensions from bounds (bound + 1 each). With the same dimension count every element present in both
    // shapes keeps its indexes; otherwise the first elements in storage order stay.
    void Resize(std::span<const int32_t> bounds);
    bool IndexesFit() const;
    // Grows to hold the current indexes: an empty array takes their count as its dimension count; any other must
    // be addressed with DimCount indexes. No size shrinks.
    void Expand();
    void SetBounds(int32_t low, int32_t high);

    // ---- the index list of the next element access
    void ClearIndexes() { CurrentIndexes.Clear(); }
    int32_t AddIndex(int32_t i) { return CurrentIndexes.Add(i); }
    // In front: the machine pops indexes last first.
    void InsertIndex(int32_t i) { CurrentIndexes.Insert(0, i); }

    // ---- element access at the current indexes. "Not enough parameters" / "Too many parameters" (script
    // failures) when their count differs from DimCount; ERangeError when an index lies outside its dimension.
    void* GetItemPtr();
    void _Get(Variant& value);
    Variant _Get();
    void _Put(const Variant& value);
    // The same after Expand when the indexes do not fit.
    void* GetItemPtrExpanding();
    void GetExpanding(Variant& value);
    void PutExpanding(const Variant& value);
    // With the index list set from indexes.
    void Get(std::span<const int32_t> indexes, Variant& value);
    Variant Get(std::initializer_list<int32_t> indexes);
    void* GetPtr(std::span<const int32_t> indexes);
    void Put(std::span<const int32_t> indexes, const Variant& value);
    void Put(std::initializer_list<int32_t> indexes, const Variant& value);
    // The forms scripts call ("function Get(const Indexes: array of Integer): Variant;", "procedure Put(const
    // Indexes: array of Integer; const Value: Variant);").
    Variant Get(const std::vector<int32_t>& indexes);
    void Put(const std::vector<int32_t>& indexes, const Variant& value);

    // The element at a flat position (below ElementCount) and its value.
    void* ElementPtr(int32_t position) const;
    // The same without the calls: the typed block (nil for Variant elements) and a Variant element's cell.
    uint8_t* TypedBlock() const { return block_; }
    [[gnu::always_inline]] Variant* CellAt(int32_t position) const
    {
        if (chunkStarts_.size() == 1) [[likely]]
            return &chunks_[0][static_cast<size_t>(position)];
        return Cell(position);
    }
    // The cells of a one-dimensional array of Variant elements that all sit in its first chunk, and their count
    // (the element count); a count of 0 for any other shape or element kind. Kept by every change of shape, so
    // that a reader checks an index against the count alone.
    [[gnu::always_inline]] Variant* LineCells() const { return lineCells_; }
    [[gnu::always_inline]] int32_t LineCount() const { return lineCount_; }
    // The published DimCount is plain data that scripts may write; the line cells follow it.
    void SetDimCount(int32_t n);
    void GetElement(int32_t position, Variant& value) const;
    Variant GetElement(int32_t position) const;
    void PutElement(int32_t position, const Variant& value);

    // A deep copy as a new array object of Scripter (nested array objects copied too; an array met again on the
    // path being copied stands for its copy).
    void Duplicate(Variant& value) const;
    // Copies every element of source, an array of the same shape and element type, over this one's (the
    // assignment of static arrays, which own their elements); Variant elements are copied as they stand. False,
    // with nothing changed, for another shape or element type.
    bool AssignElements(const TKrellArray& source);
    // Every element takes value (converted by the element type for typed elements).
    void Fill(const Variant& value);

    int32_t ElementCount = 0;
    // Written by shaping and SetDimCount alone.
    int32_t DimCount = 0;
    std::vector<int32_t> Sizes;
    TKrellIds CurrentIndexes{true};
    Variant Owner;
    int32_t LastIndex = 0;
    std::string InputString;
    int32_t Index = 0;
    int32_t Low = 0;
    int32_t High = 0;
    TKrellEngineCore* Scripter = nullptr;
    int32_t ElemTypeId = typeVARIANT;
    int32_t ElemSize = 16;

private:
    // The arrays being copied, each with its copy's object.
    using TCopyPath = std::vector<std::pair<const TKrellArray*, TKrellScriptObject*>>;
    Variant DuplicateOnPath(TCopyPath& path) const;
    // The element count of a shape; ERangeError for a negative size or a block above the limit.
    static int32_t CheckedShape(std::span<const int64_t> sizes, int32_t elemSize);
    // The new shape's elements present in the old one keep their indexes (see Resize).
    void Reshape(std::span<const int64_t> newSizes);
    void EnsureCells(int32_t count);
    void KeepLine();
    Variant* Cell(int32_t position) const;
    int32_t CurrentPosition() const;

    // Variant elements: chunks that never move; ChunkStarts[k] is the flat position of Chunks[k]'s first cell.
    std::vector<std::unique_ptr<Variant[]>> chunks_;
    std::vector<int32_t> chunkStarts_;
    int32_t capacity_ = 0;
    // Typed elements: one block of ElementCount constructed host values.
    uint8_t* block_ = nullptr;
    // See LineCells.
    Variant* lineCells_ = nullptr;
    int32_t lineCount_ = 0;
};

// ---- routines on script values (an array object is a Variant referring to a script object of an array class)

// The array behind an array object; nil for any other value.
TKrellArray* ScriptValueToArray(const Variant& value);
// A new array object of the engine core's array class (disposable) holding array, which it then owns.
TKrellScriptObject* NewArrayObject(TKrellEngineCore& engineCore, std::unique_ptr<TKrellArray> array);
// A one-dimensional VARIANT array object of the values.
Variant MakeScriptArray(TKrellEngineCore& engineCore, std::span<const Variant> values);

// Equality used by sets, IN and the machine's comparison of arrays; TypeA or TypeB SET (19) compares arrays as
// sets. A pair of arrays already under comparison counts as equal.
bool ScriptValuesEqual(TKrellEngineCore* engineCore, const Variant& a, const Variant& b, int32_t typeA = 0,
                       int32_t typeB = 0);
// 1-based position of the first value of the list equal to value; -1 when none.
int32_t IndexOfValue(TKrellEngineCore* engineCore, TKrellVarList& list, const Variant& value);

// Set operations on array objects; "Incompatible types" for an operand that is no array object. Results are new
// set objects of A's engine core.
void SetUnion(const Variant& a, const Variant& b, Variant& result);
void SetDifference(const Variant& a, const Variant& b, Variant& result);
void SetIntersection(const Variant& a, const Variant& b, Variant& result);
bool SetIsSubset(const Variant& a, const Variant& b);
bool SetIsProperSubset(const Variant& a, const Variant& b);
bool SetEquals(const Variant& a, const Variant& b);
bool InSet(const Variant& value, const Variant& setValue);

// Native 32-bit sets: members 0..31.
uint32_t ScriptSetToSet(const Variant& setValue);
void SetToScriptSet(uint32_t nativeSet, TKrellEngineCore& engineCore, Variant& result);
// Bit n is set when the name of the element enumeration's value n occurs in text.
uint32_t StrToSetValue(const TTypeInfo* setTypeInfo, const std::string& text);

// A copy of the value; array objects are duplicated.
void CopyScriptValue(const Variant& src, Variant& dst);
// "array" for typed elements; else the elements bracketed per dimension, the last dimension outermost, with
// "..." for an array met again inside itself.
void ScriptArrayToStr(const TKrellArray& array, std::string& text);
std::string ScriptArrayToStr(const TKrellArray& array);

// ---- host dynamic arrays

// A host dynamic array (reference count 1) of the array's first dimension converted to elemTypeId; a nested
// array object becomes a nested host array in a pointer-sized element. Any other value gives an empty host
// array (header only).
void* ScriptArrayToDynArray(const Variant& value, int32_t elemTypeId);
// A new object of the dynamic-array class className owning a copy of the host array; nothing for nil data.
// "Class \"%s\" not registered" for an unknown class.
void DynArrayToScriptArray(TKrellEngineCore& engineCore, const void* data, const std::string& className,
                           int32_t elemTypeId, Variant& value);
// A new empty object (no elements yet) of a dynamic-array class.
TKrellScriptObject* NewDynArrayObject(TKrellClassRec& classRec);
// SetLength of a dynamic-array object: a new block of n elements keeping the first ones; an external (host)
// block is dropped, never freed. "Incompatible types" for an object of another class.
void SetDynArrayLength(TKrellScriptObject& object, int32_t n);
// What makes the values of a new record element's fields that are values of their own (records, arrays), as a
// record variable gets them: the machine's field initialisers, set when it starts; nil leaves them unmade.
using TKrellRecordElementMaker = void (*)(TKrellEngineCore& core, TKrellScriptObject& element);
void SetRecordElementMaker(TKrellRecordElementMaker maker);
// The type of the elements in a dynamic-array object's block, kept by its scripter's class record: the definition
// is shared by every scripter, while whether its element type names a script class (elements held as Variants
// referring to script objects) is the scripter's own.
int32_t DynArrayElementType(const TKrellScriptObject& object);
// Elements of a dynamic-array object's host array, converted by the element type: ERangeError outside
// 0..length-1, "Dynamic array not initialized" before SetLength.
bool IsDynArrayObject(const TKrellScriptObject& object);
void GetDynArrayElement(TKrellScriptObject& object, int32_t index, Variant& value);
void PutDynArrayElement(TKrellScriptObject& object, int32_t index, const Variant& value);
// The read and write handlers of dynamic-array classes: element body.Name of the receiver's host array.
void DynArrayReadHandler(TKrellMethodBody& body);
void DynArrayWriteHandler(TKrellMethodBody& body);

} // namespace vx
