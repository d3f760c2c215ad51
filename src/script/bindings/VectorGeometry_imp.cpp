/*
 * Makes the vector, matrix, quaternion and scalar maths routines callable from scripts, together
 * with the constants, type names and records their declarations use. Start-up hands
 * RegisterVectorGeometry to RunBindingUnit, and that function fills the binding unit with one
 * entry per constant, type and overload. Each routine entry pairs a C++ function, fixed at compile
 * time as a template argument, with the Pascal declaration that scripts see, so the two halves
 * have to agree. Routines that take pointers or open arrays are bound through small adaptors,
 * which turn script objects and vectors into raw pointers and spans and check the pointers before
 * the routine is entered. The adaptors keep no state between calls, and they borrow the script's
 * storage instead of copying it.
 */
#include "script/bindings/VectorGeometry_imp.h"

#include "engine/base/VectorGeometry.h"
#include "rtl/TypInfo.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellArrays.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vx {

// These three enumerations are the ones RegisterVectorGeometry passes to RttiType, and the strings
// are the identifiers a script writes. TTransType has sixteen names, from three scales, three
// shears, three rotations and three translations to four perspective terms, which is as many as
// the values MatrixDecomposeSized hands back. An enumerator added to one of the C++ types needs
// its name added here as well.
VX_ENUM_TYPE(TTransType, "ttScaleX", "ttScaleY", "ttScaleZ", "ttShearXY", "ttShearXZ", "ttShearYZ", "ttRotateX",
             "ttRotateY", "ttRotateZ", "ttTranslateX", "ttTranslateY", "ttTranslateZ", "ttPerspectiveX",
             "ttPerspectiveY", "ttPerspectiveZ", "ttPerspectiveW")
VX_ENUM_TYPE(TGLInterpolationType, "itLinear", "itPower", "itSin", "itSinAlt", "itTan", "itLn")
VX_ENUM_TYPE(TEulerOrder, "eulXYZ", "eulXZY", "eulYXZ", "eulYZX", "eulZXY", "eulZYX")

namespace {

// ---- pointers and open arrays from scripts

// The scalar elements a pointed-at item is made of.
template <class T> struct TPointee {
    // The general case treats the pointee as a run of Singles, which covers float itself and the
    // vector records. It is the element type a script array must have before ScriptPointer accepts
    // it as storage for T.
    static constexpr int32_t ElemType = typeSINGLE;
    // Size divided by the size of a Single gives the elements per item: a float gives 1, a
    // TTexPoint with its S and T gives 2, a TAffineVector 3 and a TVector 4. ScriptPointer
    // multiplies this by the item count to find how long the script's array must be.
    static constexpr size_t PerItem = sizeof(T) / sizeof(float);
    // The assert looks at the size alone, so it cannot tell a record of Singles from another
    // record whose size is a multiple of four bytes. A pointee made of some other element type
    // therefore needs its own specialisation, as double and long double have below.
    static_assert(sizeof(T) % sizeof(float) == 0, "the vector records are made of Singles");
};
// Needed because a double passes the size check of the general case: its 8 bytes would count as
// two Singles. With this specialisation PDoubleArray parameters ask for an array of Doubles, one
// element per item, so five items need five elements and not ten.
template <> struct TPointee<double> {
    static constexpr int32_t ElemType = typeDOUBLE;
    static constexpr size_t PerItem = 1;
};
// Same reasoning for Extended, whose size depends on the platform. Where long double takes 16
// bytes the general case would count it as four Singles; here one item is one Extended element
// whatever the size. The pointer overloads of MinFloat and MaxFloat on PExtendedArray rely on it.
template <> struct TPointee<long double> {
    static constexpr int32_t ElemType = typeEXTENDED;
    static constexpr size_t PerItem = 1;
};

// What a script passes for a pointer parameter: a script array of the pointee's element type holding at least
// count items (its elements are the storage pointed at), memory the engine handed out, or nil where the routine
// takes nil (an optional result) or has no item to touch; anything else raises EInvalidPointer "Invalid pointer"
// before the routine runs.
template <class T> T* ScriptPointer(TObject* object, int64_t count, bool nilTaken)
{
    // Nil is settled first, since everything after this point looks at the object. Two situations
    // let it through as a null pointer: the routine declares its pointers optional, or the count
    // says there is nothing to touch. A counted routine given nil and a count of 0 is therefore
    // entered with a null pointer, while nil with a count of 3 raises.
    if (object == nullptr) {
        // With ScriptArgs nilTaken is true, so the count no longer matters. With RequiredArgs the
        // count is fixed at 1 and nilTaken is false, so nil falls through to the throw. Only
        // CountedArgs can reach the second half of the condition with a count of zero or less.
        if (nilTaken || count <= 0)
            return nullptr;
        throw EInvalidPointer();
    }
    // The count comes from the script and may be negative. Casting -1 straight to size_t would
    // give the largest possible value and make the size products below meaningless, so anything
    // not above zero becomes no items. The object itself is still checked in that case, only with
    // a required size of 0.
    const size_t items = count > 0 ? static_cast<size_t>(count) : 0;
    // Converts items into scalar elements, because a script array is measured in elements. Five
    // texture points at two Singles each need 10 elements, so an array of 9 Singles fails the
    // length test below and one of 10 or more passes.
    const size_t elements = items * TPointee<T>::PerItem;
    // The argument is typed as an object but may really be plain memory, so liveness has to be
    // established before dynamic_cast reads its type information; doing so on other memory is
    // undefined. An array is then used directly only if its elements are typed, have exactly the
    // pointee's element type, and are numerous enough. The separate test for a non-empty array
    // matters when the count is 0, where the length test alone would pass and ElementPtr(0) would
    // be asked of an array with no element.
    if (IsLiveInstance(object))
        if (auto* array = dynamic_cast<TKrellArray*>(object);
            array != nullptr && array->HasTypedElements() && array->ElemTypeId == TPointee<T>::ElemType &&
            array->ElementCount > 0 && static_cast<size_t>(array->ElementCount) >= elements)
            return static_cast<T*>(array->ElementPtr(0));
    // Everything else arrives here: plain memory, live objects that are not arrays, and arrays
    // that failed one of the tests above. The required size is now in bytes, not elements, so two
    // TVector items ask for 32. The const_cast only removes the constness of the checker's return
    // type; the routine may write through the result.
    return static_cast<T*>(const_cast<void*>(CheckBoundMemory(object, items * sizeof(T))));
}

// The script's side of a host parameter: pointers arrive as objects, spans as the vectors of open arrays.
template <class P> struct TScriptSide {
    using Type = P;
    // Values, references and enumerations go through unchanged, and the count and nil flag are
    // ignored. They are in the signature so that the adaptor can call From in the same way for
    // every parameter. As P keeps its reference, a var parameter still refers to the script's own
    // variable and what the routine writes there reaches it.
    static P From(P p, int64_t, bool) { return p; }
};
// Chosen for pointer parameters such as PVector, PAffineVector or PFloat. The generated function
// takes a TObject* in that place, although the Pascal declaration still names the pointer type,
// and From turns it into a typed pointer at call time.
template <class T> struct TScriptSide<T*> {
    using Type = TObject*;
    // The count and the nil flag come from the adaptor and are the same for all pointers of one
    // call, so a routine with an optional and a required pointer cannot be expressed by these
    // adaptors alone.
    static T* From(TObject* object, int64_t count, bool nilTaken) { return ScriptPointer<T>(object, count, nilTaken); }
};
// An open array declared const in Pascal reaches the host as a vector by const reference, and the
// span only views it. The view is valid for the length of the call, so a host routine must not
// keep it. An empty script array becomes an empty span.
template <class T> struct TScriptSide<std::span<const T>> {
    using Type = const std::vector<T>&;
    static std::span<const T> From(const std::vector<T>& v, int64_t, bool) { return std::span<const T>(v); }
};
// For open arrays declared var. The span refers to the script's vector itself, so elements changed
// by the routine are changed for the script too, but a span cannot alter the length. A routine
// that has to resize its argument needs the vector, which is why MatrixDecomposeSized takes one.
template <class T> struct TScriptSide<std::span<T>> {
    using Type = std::vector<T>&;
    static std::span<T> From(std::vector<T>& v, int64_t, bool) { return std::span<T>(v); }
};

// An adaptor of F whose pointers point at one item each; with CountAt, at as many items as that parameter says.
// NilTaken: the routine takes nil for its pointers (optional results); counted pointers take nil for no items only.
template <auto F, int CountAt, bool NilTaken, class Sig = decltype(F)> struct TScriptArgsAdaptor;
// Splits the function pointer type into its result and parameter list, so that each parameter can
// be mapped on its own. F must have a single definite type for this to match; the static_cast
// written at each use picks one overload and so provides it.
template <auto F, int CountAt, bool NilTaken, class R, class... A>
struct TScriptArgsAdaptor<F, CountAt, NilTaken, R (*)(A...)> {
    // A plain static function, so its address can itself be a template argument of Routine, just
    // like that of an unwrapped routine. It has the same result and the same number and order of
    // parameters as F, only with pointers and spans replaced by their script-side types. The
    // Pascal declaration can thus list the parameters exactly as F does.
    static R Call(typename TScriptSide<A>::Type... a)
    {
        // One item is what a pointer to a single result or operand refers to, so ScriptArgs and
        // RequiredArgs leave this value as it is. For a PVector that means at least four Singles
        // of storage.
        int64_t count = 1;
        // The branch has to be resolved at compile time, because std::get with an index of -1
        // would not compile. The tuple holds references, so reading the count neither copies nor
        // moves the other arguments, and the 32-bit count is widened to 64 bits on assignment.
        if constexpr (CountAt >= 0)
            count = std::get<CountAt>(std::forward_as_tuple(a...));
        // Each argument passes through its own From, and all of them are evaluated before F is
        // entered, so a bad second pointer raises while the first one's target is still untouched.
        // Their order among themselves is not fixed by the language, so no From may depend on
        // another having run.
        return F(TScriptSide<A>::From(std::forward<typename TScriptSide<A>::Type>(a), count, NilTaken)...);
    }
};
// Pointers to one item each that may be nil.
template <auto F> inline constexpr auto ScriptArgs = &TScriptArgsAdaptor<F, -1, true>::Call;
// Pointers to one item each that the routine reads or writes.
template <auto F> inline constexpr auto RequiredArgs = &TScriptArgsAdaptor<F, -1, false>::Call;
// CountAt is the zero-based position in the C++ parameter list: TexPointArrayAdd takes src, delta,
// nb and dest, hence 2. It has to move with the count if a parameter is inserted before it. The
// compiler does not catch a wrong position that happens to name a number: in VectorArrayLerp an
// index of 2 would read the float t as the count and still build.
template <auto F, int CountAt> inline constexpr auto CountedArgs = &TScriptArgsAdaptor<F, CountAt, false>::Call;

// Scripts hold the transformations in a dynamic array: it takes the sixteen values, whatever its length before.
bool MatrixDecomposeSized(const TMatrix& M, std::vector<float>& Tran)
{
    // The braces set all sixteen values to zero first, so any entry that MatrixDecompose leaves
    // alone is handed on as 0 and not as whatever was on the stack.
    TTransformations parts{};
    // The result is kept aside because the copy to the script still has to happen, whether the
    // decomposition succeeded or not.
    const bool decomposed = MatrixDecompose(M, parts);
    // Assign replaces both the length and the contents, so a script may pass an array that was
    // never sized: one of 0 or 40 elements comes back with 16. This also runs when the function
    // returns False, so the script must test the result and not the array's length to learn
    // whether the values mean anything.
    Tran.assign(parts.begin(), parts.end());
    return decomposed;
}

} // namespace

// Fills the unit in blocks: constants, type names and arrays, enumerations, records, routines and
// finally one variable. Adding a routine takes a single entry whose cast and Pascal text describe
// the same parameters in the same order. If the routine takes a raw pointer or a span it must also
// go through one of the adaptors above; the choice among them depends on whether nil is acceptable
// and whether a parameter gives the item count.
void RegisterVectorGeometry(TBindingUnit& u)
{
    // The same value serves as the upper bound of many of the array types declared below, so a
    // script can name the limit instead of repeating a number.
    u.IntConstant("cMaxArray", cMaxArray);
    // The Single constants as scripts see them: widened, not recomputed in double precision.
    u.FloatConstant("EPSILON", static_cast<double>(EPSILON));
    u.FloatConstant("EPSILON2", static_cast<double>(EPSILON2));
    // The cast keeps the Single's rounding. A Single holding pi, for example, widens to about
    // 3.14159274101, whereas pi in double precision is 3.14159265359. Scripts therefore work with
    // the very number the Single routines use, and an equality test against a value coming from
    // those routines is not spoiled by a better approximation.
    u.FloatConstant("cPI", static_cast<double>(cPI));
    u.FloatConstant("cPIdiv180", static_cast<double>(cPIdiv180));
    u.FloatConstant("c180divPI", static_cast<double>(c180divPI));
    u.FloatConstant("c2PI", static_cast<double>(c2PI));
    u.FloatConstant("cPIdiv2", static_cast<double>(cPIdiv2));
    u.FloatConstant("cPIdiv4", static_cast<double>(cPIdiv4));
    u.FloatConstant("c3PIdiv4", static_cast<double>(c3PIdiv4));
    u.FloatConstant("cInv2PI", static_cast<double>(cInv2PI));
    u.FloatConstant("cInv360", static_cast<double>(cInv360));
    u.FloatConstant("c180", static_cast<double>(c180));
    u.FloatConstant("c360", static_cast<double>(c360));
    u.FloatConstant("cOneHalf", static_cast<double>(cOneHalf));
    u.FloatConstant("cLn10", static_cast<double>(cLn10));
    // For floating-point types numeric_limits::min is the smallest positive normal value, about
    // 1.18e-38 for a Single, and not the most negative one, which would be -MaxSingle. The value
    // is widened to Extended without loss, since every Single is exactly representable there.
    u.ExtendedConstant("MinSingle", std::numeric_limits<float>::min());
    u.ExtendedConstant("MaxSingle", std::numeric_limits<float>::max());
    u.ExtendedConstant("MinDouble", std::numeric_limits<double>::min());
    u.ExtendedConstant("MaxDouble", std::numeric_limits<double>::max());
    // These two follow the platform's long double. With the 80-bit format they lie far outside the
    // Double range, while on a platform where long double is the same as double they equal
    // MinDouble and MaxDouble. A script should not count on particular digits here.
    u.ExtendedConstant("MinExtended", std::numeric_limits<long double>::min());
    u.ExtendedConstant("MaxExtended", std::numeric_limits<long double>::max());
    // Unlike the other Min constants this one is negative: the pair is symmetrical, plus and minus
    // 2^63 - 1. The L suffix matters, because the number needs 63 bits of precision. An 80-bit
    // long double holds it exactly, but a double literal would round it to 2^63, that is to
    // 9223372036854775808.
    u.ExtendedConstant("MinComp", -9.223372036854775807e18L);
    u.ExtendedConstant("MaxComp", 9.223372036854775807e18L);

    // The new name comes first and the type it stands for second. Aliases may be chained:
    // PSingleArray stands for PFloatArray, which in turn stands for PFloatVector, so the three are
    // interchangeable in declarations.
    u.Alias("PByteArray", "PByteVector");
    // The two numbers are the lowest and highest index, both included, as in a Pascal static
    // array. These large types describe memory behind a pointer; the bound limits indexing and
    // says nothing about how many elements a given pointer really has, which the counted routines
    // take as a separate parameter.
    u.ArrayType("TByteVector", "Byte", 0, cMaxArray);
    u.ArrayType("TWordVector", "Word", 0, cMaxArray);
    u.Alias("PIntegerArray", "PIntegerVector");
    u.ArrayType("TIntegerVector", "Integer", 0, cMaxArray);
    u.Alias("PFloatArray", "PFloatVector");
    u.Alias("PSingleArray", "PFloatArray");
    u.ArrayType("TFloatVector", "Single", 0, cMaxArray);
    // A dynamic array, in contrast to the fixed-range TFloatVector just above. It carries its own
    // length, and ScaleFloatArray takes it by reference without needing a pointer and a count.
    u.DynamicArrayType("TSingleArray", "Single");
    u.Alias("PDoubleArray", "PDoubleVector");
    u.ArrayType("TDoubleVector", "Double", 0, cMaxArray);
    u.Alias("PExtendedArray", "PExtendedVector");
    u.ArrayType("TExtendedVector", "Extended", 0, cMaxArray);
    u.Alias("PCardinalArray", "PCardinalVector");
    u.ArrayType("TCardinalVector", "Cardinal", 0, cMaxArray);
    // In this group the homogeneous names stand for the four-component vectors and, further down,
    // the affine names for the three-component ones. An alias introduces no new type, so an
    // overload for TVector4f would be the same as one for THomogeneousFltVector and must not be
    // registered next to it.
    u.Alias("THomogeneousByteVector", "TVector4b");
    u.Alias("THomogeneousWordVector", "TVector4w");
    u.Alias("THomogeneousIntVector", "TVector4i");
    u.Alias("THomogeneousFltVector", "TVector4f");
    u.Alias("THomogeneousDblVector", "TVector4d");
    u.Alias("THomogeneousExtVector", "TVector4e");
    u.Alias("THomogeneousPtrVector", "TVector4p");
    u.Alias("TAffineByteVector", "TVector3b");
    u.Alias("TAffineWordVector", "TVector3w");
    u.Alias("TAffineIntVector", "TVector3i");
    u.Alias("TAffineFltVector", "TVector3f");
    u.Alias("TAffineDblVector", "TVector3d");
    u.Alias("TAffineExtVector", "TVector3e");
    u.Alias("TAffinePtrVector", "TVector3p");
    // TVector, the type most routines below are declared with, resolves through
    // THomogeneousFltVector to TVector4f, four Singles. TAffineVector resolves directly to
    // TVector3f, and TVertex is a further name for it.
    u.Alias("TVector", "THomogeneousFltVector");
    u.Alias("THomogeneousVector", "THomogeneousFltVector");
    u.Alias("TAffineVector", "TVector3f");
    u.Alias("TVertex", "TAffineVector");
    u.ArrayType("TAffineVectorArray", "TAffineVector", 0, cMaxArray);
    // The bound is smaller than a simple maximum because the elements are larger: indices 0 to
    // 67108863 make 2^26 elements, which at 16 bytes each span 2^30 bytes. TMatrixArray below
    // reaches the same total with 2^24 elements of 64 bytes. A change in element size would call
    // for a new bound.
    u.ArrayType("TVectorArray", "TVector", 0, 67108863);
    // TTexPoint gets its record layout only further down in this function, and so does
    // TQuaternion, the element of TQuaternionArray. The element is therefore given by name here,
    // and the text has to match the record's name.
    u.ArrayType("TTexPointArray", "TTexPoint", 0, cMaxArray);
    u.Alias("THomogeneousByteMatrix", "TMatrix4b");
    // The Word and Extended matrices are spelled out as arrays of row vectors, where the Byte,
    // Integer, Single and Double ones are aliases. Indices 0 to 3 give four rows of four
    // components; the affine matrices below use 0 to 2 for three rows of three.
    u.ArrayType("THomogeneousWordMatrix", "THomogeneousWordVector", 0, 3);
    u.Alias("THomogeneousIntMatrix", "TMatrix4i");
    u.Alias("THomogeneousFltMatrix", "TMatrix4f");
    u.Alias("THomogeneousDblMatrix", "TMatrix4d");
    u.ArrayType("THomogeneousExtMatrix", "THomogeneousExtVector", 0, 3);
    u.Alias("TAffineByteMatrix", "TMatrix3b");
    u.ArrayType("TAffineWordMatrix", "TAffineWordVector", 0, 2);
    u.Alias("TAffineIntMatrix", "TMatrix3i");
    u.Alias("TAffineFltMatrix", "TMatrix3f");
    u.Alias("TAffineDblMatrix", "TMatrix3d");
    u.ArrayType("TAffineExtMatrix", "TAffineExtVector", 0, 2);
    u.Alias("TMatrix", "THomogeneousFltMatrix");
    u.ArrayType("TMatrixArray", "TMatrix", 0, 16777215);
    u.Alias("THomogeneousMatrix", "THomogeneousFltMatrix");
    u.Alias("TAffineMatrix", "TAffineFltMatrix");
    u.Alias("THmgPlane", "TVector");
    u.Alias("TDoubleHmgPlane", "THomogeneousDblVector");
    u.ArrayType("TQuaternionArray", "TQuaternion", 0, 67108863);
    // Publishes the enumeration under the names listed at the top. None of the routine
    // declarations below has a TTransType parameter, whereas TGLInterpolationType is used by the
    // InterpolateCombined family and TEulerOrder by QuaternionFromEuler, so those two have to stay
    // registered as long as these routines are.
    u.RttiType<TTransType>();
    // Scripts see a dynamic array where the C++ type of the same name has a fixed size. The two
    // layouts cannot be passed for one another, which is why MatrixDecompose is bound through
    // MatrixDecomposeSized and not directly.
    u.DynamicArrayType("TTransformations", "Single");
    // Three SmallInts, the form in which PackRotationMatrix returns a rotation and
    // UnPackRotationMatrix takes it back. It is passed by value or by reference as a whole, so the
    // element type and the bounds must agree with the host type.
    u.ArrayType("TPackedRotationMatrix", "SmallInt", 0, 2);
    u.RttiType<TGLInterpolationType>();
    u.RttiType<TEulerOrder>();

    // The routines take and give the records by value, so the records carry their host layout.
    u.Record<TTexPoint>("TTexPoint").Field("S", "Single", &TTexPoint::S).Field("T", "Single", &TTexPoint::T);
    // The member pointers tie each script field to the place the host compiler gave it, so
    // reordering the C++ members does not need a change here. The Pascal type in the string is
    // given separately, however: if a member changes its type, the string must follow, or scripts
    // would read the bytes as something else.
    u.Record<TQuaternion>("TQuaternion")
        .Field("ImagPart", "TAffineVector", &TQuaternion::ImagPart)
        .Field("RealPart", "Single", &TQuaternion::RealPart);
    // The rectangle stores an origin and a size and not two corners, so Left 10 with Width 5 ends
    // at 15. The only routine here that takes it is RectEquals.
    u.Record<TRectangle>("TRectangle")
        .Field("Left", "Integer", &TRectangle::Left)
        .Field("Top", "Integer", &TRectangle::Top)
        .Field("Width", "Integer", &TRectangle::Width)
        .Field("Height", "Integer", &TRectangle::Height);
    // Six planes, each a THmgPlane and so four Singles. The record is what carries a frustum from
    // ExtractFrustumFromModelViewProjection, which returns it, to IsVolumeClipped, which takes it,
    // and scripts can read or replace single planes in between.
    u.Record<TFrustum>("TFrustum")
        .Field("pLeft", "THmgPlane", &TFrustum::pLeft)
        .Field("pTop", "THmgPlane", &TFrustum::pTop)
        .Field("pRight", "THmgPlane", &TFrustum::pRight)
        .Field("pBottom", "THmgPlane", &TFrustum::pBottom)
        .Field("pNear", "THmgPlane", &TFrustum::pNear)
        .Field("pFar", "THmgPlane", &TFrustum::pFar);

    // One line per overload, bound by its exact C++ type.
    u.Routine<static_cast<TTexPoint (*)(float, float)>(&TexPointMake)>(
        "function TexPointMake(s, t : Single) : TTexPoint;");
    // The cast is needed because an overloaded name has no single address; naming the exact type
    // selects one function, and a mismatch is a compile error. The Pascal text is only a string,
    // so nothing in the cast protects it. The usual pairs are Single with float, Integer with
    // std::int32_t, const records with const references and var parameters with plain references.
    u.Routine<static_cast<TAffineVector (*)(float, float, float)>(&AffineVectorMake)>(
        "function AffineVectorMake(x, y, z : Single) : TAffineVector; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TVector&)>(&AffineVectorMake)>(
        "function AffineVectorMake(const v : TVector) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, float, float, float)>(&SetAffineVector)>(
        "procedure SetAffineVector(var v : TAffineVector; x, y, z : Single);");
    u.Routine<static_cast<void (*)(TAffineVector&, float, float, float)>(&SetVector)>(
        "procedure SetVector(var v : TAffineVector; x, y, z : Single); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TVector&)>(&SetVector)>(
        "procedure SetVector(var v : TAffineVector; const vSrc : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&)>(&SetVector)>(
        "procedure SetVector(var v : TAffineVector; const vSrc : TAffineVector); overload;");
    // The destination decides the overload: a var parameter must match its declared type exactly
    // in Pascal, so a Double vector needs its own entries even though the sources are the same
    // Single vectors as above.
    u.Routine<static_cast<void (*)(TAffineDblVector&, const TAffineVector&)>(&SetVector)>(
        "procedure SetVector(var v : TAffineDblVector; const vSrc : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TAffineDblVector&, const TVector&)>(&SetVector)>(
        "procedure SetVector(var v : TAffineDblVector; const vSrc : TVector); overload;");
    // The default for w exists only in the Pascal text. A default argument is not part of a C++
    // function type, so the pointer takes four numbers in any case and the script side supplies
    // the missing one: SetVector(v, 1, 2, 3) reaches the host as 1, 2, 3 and 0. Changing a default
    // in C++ does not change it for scripts.
    u.Routine<static_cast<void (*)(TVector&, float, float, float, float)>(&SetVector)>(
        "procedure SetVector(var v : TVector; const x, y, z : Single; w : Single = 0); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TAffineVector&, float)>(&SetVector)>(
        "procedure SetVector(var v : TVector; const av : TAffineVector; w : Single = 0); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&SetVector)>(
        "procedure SetVector(var v : TVector; const vSrc : TVector); overload;");
    u.Routine<static_cast<TVector (*)(const TAffineVector&, float)>(&VectorMake)>(
        "function VectorMake(const v : TAffineVector; w : Single = 0) : TVector; overload;");
    u.Routine<static_cast<TVector (*)(float, float, float, float)>(&VectorMake)>(
        "function VectorMake(x, y, z : Single; w : Single = 0) : TVector; overload;");
    // PointMake and MakePoint take no w, unlike VectorMake and SetVector above, so a script that
    // wants to choose the fourth component has to use one of those. PointMake returns its result,
    // while MakePoint writes into the var parameter.
    u.Routine<static_cast<TVector (*)(float, float, float)>(&PointMake)>(
        "function PointMake(x, y, z : Single) : TVector; overload;");
    u.Routine<static_cast<TVector (*)(const TAffineVector&)>(&PointMake)>(
        "function PointMake(const v : TAffineVector) : TVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&)>(&PointMake)>(
        "function PointMake(const v : TVector) : TVector; overload;");
    u.Routine<static_cast<void (*)(TVector&, float, float, float)>(&MakePoint)>(
        "procedure MakePoint(var v : TVector; x, y, z : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TAffineVector&)>(&MakePoint)>(
        "procedure MakePoint(var v : TVector; const av : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&MakePoint)>(
        "procedure MakePoint(var v : TVector; const av : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, float, float, float)>(&MakeVector)>(
        "procedure MakeVector(var v : TAffineVector; x, y, z : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, float, float, float)>(&MakeVector)>(
        "procedure MakeVector(var v : TVector; x, y, z : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TAffineVector&)>(&MakeVector)>(
        "procedure MakeVector(var v : TVector; const av : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&MakeVector)>(
        "procedure MakeVector(var v : TVector; const av : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&)>(&RstVector)>(
        "procedure RstVector(var v : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&)>(&RstVector)>("procedure RstVector(var v : TVector); overload;");
    // Fifteen overloads, and none for TVector4f or TVector3f by name, because TVector and
    // TAffineVector are the same types. Adding them would register the same signature twice.
    u.Routine<static_cast<bool (*)(const TVector&, const TVector&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TAffineVector&, const TAffineVector&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TAffineVector) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector2f&, const TVector2f&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector2f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector2i&, const TVector2i&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector2i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector2d&, const TVector2d&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector2d) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector2s&, const TVector2s&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector2s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector2b&, const TVector2b&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector2b) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, const TVector3i&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector3i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3d&, const TVector3d&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector3d) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, const TVector3s&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector3s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3b&, const TVector3b&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector3b) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, const TVector4i&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector4i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4d&, const TVector4d&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector4d) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, const TVector4s&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector4s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4b&, const TVector4b&)>(&VectorEquals)>(
        "function VectorEquals(const V1, V2 : TVector4b) : Boolean; overload;");
    // Ten overloads: Single, Integer, Double, SmallInt and Byte elements, each in three and four
    // rows. TMatrix and TAffineMatrix resolve to TMatrix4f and TMatrix3f, so they are served by
    // the Single versions.
    u.Routine<static_cast<bool (*)(const TMatrix3f&, const TMatrix3f&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix3f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix3i&, const TMatrix3i&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix3i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix3d&, const TMatrix3d&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix3d) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix3s&, const TMatrix3s&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix3s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix3b&, const TMatrix3b&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix3b) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix4f&, const TMatrix4f&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix4f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix4i&, const TMatrix4i&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix4i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix4d&, const TMatrix4d&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix4d) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix4s&, const TMatrix4s&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix4s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TMatrix4b&, const TMatrix4b&)>(&MatrixEquals)>(
        "function MatrixEquals(const Matrix1, Matrix2 : TMatrix4b) : Boolean; overload;");
    // The Vector2 to Vector4 makers follow one scheme for each element type: from separate
    // components, from a shorter vector plus the missing components, and from a longer vector. For
    // two components there is no shorter vector, so that form is absent here; for four there is no
    // longer one.
    u.Routine<static_cast<TVector2f (*)(float, float)>(&Vector2fMake)>(
        "function Vector2fMake(X, Y : Single) : TVector2f; overload;");
    u.Routine<static_cast<TVector2f (*)(const TVector3f&)>(&Vector2fMake)>(
        "function Vector2fMake(const Vector : TVector3f) : TVector2f; overload;");
    u.Routine<static_cast<TVector2f (*)(const TVector4f&)>(&Vector2fMake)>(
        "function Vector2fMake(const Vector : TVector4f) : TVector2f; overload;");
    u.Routine<static_cast<TVector2i (*)(std::int32_t, std::int32_t)>(&Vector2iMake)>(
        "function Vector2iMake(X, Y : Integer) : TVector2i; overload;");
    u.Routine<static_cast<TVector2i (*)(const TVector3i&)>(&Vector2iMake)>(
        "function Vector2iMake(const Vector : TVector3i) : TVector2i; overload;");
    u.Routine<static_cast<TVector2i (*)(const TVector4i&)>(&Vector2iMake)>(
        "function Vector2iMake(const Vector : TVector4i) : TVector2i; overload;");
    // SmallInt stands for a signed 16-bit number and Byte, further down, for an unsigned 8-bit
    // one. The cast must name exactly these widths: the values a script can pass are limited to
    // -32768 to 32767 and 0 to 255 respectively.
    u.Routine<static_cast<TVector2s (*)(std::int16_t, std::int16_t)>(&Vector2sMake)>(
        "function Vector2sMake(X, Y : SmallInt) : TVector2s; overload;");
    u.Routine<static_cast<TVector2s (*)(const TVector3s&)>(&Vector2sMake)>(
        "function Vector2sMake(const Vector : TVector3s) : TVector2s; overload;");
    u.Routine<static_cast<TVector2s (*)(const TVector4s&)>(&Vector2sMake)>(
        "function Vector2sMake(const Vector : TVector4s) : TVector2s; overload;");
    u.Routine<static_cast<TVector2d (*)(double, double)>(&Vector2dMake)>(
        "function Vector2dMake(X, Y : Double) : TVector2d; overload;");
    u.Routine<static_cast<TVector2d (*)(const TVector3d&)>(&Vector2dMake)>(
        "function Vector2dMake(const Vector : TVector3d) : TVector2d; overload;");
    u.Routine<static_cast<TVector2d (*)(const TVector4d&)>(&Vector2dMake)>(
        "function Vector2dMake(const Vector : TVector4d) : TVector2d; overload;");
    u.Routine<static_cast<TVector2b (*)(std::uint8_t, std::uint8_t)>(&Vector2bMake)>(
        "function Vector2bMake(X, Y : Byte) : TVector2b; overload;");
    u.Routine<static_cast<TVector2b (*)(const TVector3b&)>(&Vector2bMake)>(
        "function Vector2bMake(const Vector : TVector3b) : TVector2b; overload;");
    u.Routine<static_cast<TVector2b (*)(const TVector4b&)>(&Vector2bMake)>(
        "function Vector2bMake(const Vector : TVector4b) : TVector2b; overload;");
    // Only X is required. Vector3fMake(5) is completed from the Pascal defaults and arrives in the
    // host as 5, 0, 0, whereas Vector3fMake(v) with a vector selects one of the other two
    // overloads by the type of its first argument. The defaults must stay at the end of the list,
    // as Pascal requires.
    u.Routine<static_cast<TVector3f (*)(float, float, float)>(&Vector3fMake)>(
        "function Vector3fMake(X : Single; Y : Single = 0; Z : Single = 0) : TVector3f; overload;");
    u.Routine<static_cast<TVector3f (*)(const TVector2f&, float)>(&Vector3fMake)>(
        "function Vector3fMake(const Vector : TVector2f; Z : Single = 0) : TVector3f; overload;");
    u.Routine<static_cast<TVector3f (*)(const TVector4f&)>(&Vector3fMake)>(
        "function Vector3fMake(const Vector : TVector4f) : TVector3f; overload;");
    u.Routine<static_cast<TVector3i (*)(std::int32_t, std::int32_t, std::int32_t)>(&Vector3iMake)>(
        "function Vector3iMake(X : Integer; Y : Integer = 0; Z : Integer = 0) : TVector3i; overload;");
    u.Routine<static_cast<TVector3i (*)(const TVector2i&, std::int32_t)>(&Vector3iMake)>(
        "function Vector3iMake(const Vector : TVector2i; Z : Integer = 0) : TVector3i; overload;");
    u.Routine<static_cast<TVector3i (*)(const TVector4i&)>(&Vector3iMake)>(
        "function Vector3iMake(const Vector : TVector4i) : TVector3i; overload;");
    u.Routine<static_cast<TVector3s (*)(std::int16_t, std::int16_t, std::int16_t)>(&Vector3sMake)>(
        "function Vector3sMake(X : SmallInt; Y : SmallInt = 0; Z : SmallInt = 0) : TVector3s; overload;");
    u.Routine<static_cast<TVector3s (*)(const TVector2s&, std::int16_t)>(&Vector3sMake)>(
        "function Vector3sMake(const Vector : TVector2s; Z : SmallInt = 0) : TVector3s; overload;");
    u.Routine<static_cast<TVector3s (*)(const TVector4s&)>(&Vector3sMake)>(
        "function Vector3sMake(const Vector : TVector4s) : TVector3s; overload;");
    u.Routine<static_cast<TVector3d (*)(double, double, double)>(&Vector3dMake)>(
        "function Vector3dMake(X : Double; Y : Double = 0; Z : Double = 0) : TVector3d; overload;");
    u.Routine<static_cast<TVector3d (*)(const TVector2d&, double)>(&Vector3dMake)>(
        "function Vector3dMake(const Vector : TVector2d; Z : Double = 0) : TVector3d; overload;");
    u.Routine<static_cast<TVector3d (*)(const TVector4d&)>(&Vector3dMake)>(
        "function Vector3dMake(const Vector : TVector4d) : TVector3d; overload;");
    u.Routine<static_cast<TVector3b (*)(std::uint8_t, std::uint8_t, std::uint8_t)>(&Vector3bMake)>(
        "function Vector3bMake(X : Byte; Y : Byte = 0; Z : Byte = 0) : TVector3b; overload;");
    u.Routine<static_cast<TVector3b (*)(const TVector2b&, std::uint8_t)>(&Vector3bMake)>(
        "function Vector3bMake(const Vector : TVector2b; Z : Byte = 0) : TVector3b; overload;");
    u.Routine<static_cast<TVector3b (*)(const TVector4b&)>(&Vector3bMake)>(
        "function Vector3bMake(const Vector : TVector4b) : TVector3b; overload;");
    u.Routine<static_cast<TVector4f (*)(float, float, float, float)>(&Vector4fMake)>(
        "function Vector4fMake(X : Single; Y : Single = 0; Z : Single = 0; W : Single = 0) : TVector4f; overload;");
    u.Routine<static_cast<TVector4f (*)(const TVector3f&, float)>(&Vector4fMake)>(
        "function Vector4fMake(const Vector : TVector3f; W : Single = 0) : TVector4f; overload;");
    // The const in front of Z and W has no effect on how the numbers travel: the C++ parameters
    // are plain floats. In CombineVector below the same word stands for a const float reference,
    // so the cast and not the word const tells how the argument is passed.
    u.Routine<static_cast<TVector4f (*)(const TVector2f&, float, float)>(&Vector4fMake)>(
        "function Vector4fMake(const Vector: TVector2f; const Z: Single = 0; const W: Single = 0): TVector4f; "
        "overload;");
    u.Routine<static_cast<TVector4i (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>(&Vector4iMake)>(
        "function Vector4iMake(X : Integer; Y : Integer = 0; Z : Integer = 0; W : Integer = 0) : TVector4i; overload;");
    u.Routine<static_cast<TVector4i (*)(const TVector3i&, std::int32_t)>(&Vector4iMake)>(
        "function Vector4iMake(const Vector : TVector3i; W : Integer = 0) : TVector4i; overload;");
    u.Routine<static_cast<TVector4i (*)(const TVector2i&, std::int32_t, std::int32_t)>(&Vector4iMake)>(
        "function Vector4iMake(const Vector : TVector2i; Z : Integer = 0; W : Integer = 0) : TVector4i; overload;");
    u.Routine<static_cast<TVector4s (*)(std::int16_t, std::int16_t, std::int16_t, std::int16_t)>(&Vector4sMake)>(
        "function Vector4sMake(X : SmallInt; Y : SmallInt = 0; Z : SmallInt = 0; W : SmallInt = 0) : TVector4s; "
        "overload;");
    u.Routine<static_cast<TVector4s (*)(const TVector3s&, std::int16_t)>(&Vector4sMake)>(
        "function Vector4sMake(const Vector : TVector3s; W : SmallInt = 0) : TVector4s; overload;");
    u.Routine<static_cast<TVector4s (*)(const TVector2s&, std::int16_t, std::int16_t)>(&Vector4sMake)>(
        "function Vector4sMake(const Vector : TVector2s; Z : SmallInt = 0; W : SmallInt = 0) : TVector4s; overload;");
    u.Routine<static_cast<TVector4d (*)(double, double, double, double)>(&Vector4dMake)>(
        "function Vector4dMake(X : Double; Y : Double = 0; Z : Double = 0; W : Double = 0) : TVector4d; overload;");
    u.Routine<static_cast<TVector4d (*)(const TVector3d&, double)>(&Vector4dMake)>(
        "function Vector4dMake(const Vector : TVector3d; W : Double = 0) : TVector4d; overload;");
    u.Routine<static_cast<TVector4d (*)(const TVector2d&, double, double)>(&Vector4dMake)>(
        "function Vector4dMake(const Vector : TVector2d; Z : Double = 0; W : Double = 0) : TVector4d; overload;");
    u.Routine<static_cast<TVector4b (*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)>(&Vector4bMake)>(
        "function Vector4bMake(X : Byte; Y : Byte = 0; Z : Byte = 0; W : Byte = 0) : TVector4b; overload;");
    u.Routine<static_cast<TVector4b (*)(const TVector3b&, std::uint8_t)>(&Vector4bMake)>(
        "function Vector4bMake(const Vector : TVector3b; W : Byte = 0) : TVector4b; overload;");
    u.Routine<static_cast<TVector4b (*)(const TVector2b&, std::uint8_t, std::uint8_t)>(&Vector4bMake)>(
        "function Vector4bMake(const Vector : TVector2b; Z : Byte = 0; W : Byte = 0) : TVector4b; overload;");
    // The four comparison families, from VectorMoreThen to VectorLessEqualThen, have the same
    // twelve overloads each: six against another vector and six against one number, for Single,
    // Integer and SmallInt vectors of three and four components. The spelling of the names is what
    // scripts call, so it has to be kept even if the C++ functions were renamed.
    u.Routine<static_cast<bool (*)(const TVector3f&, const TVector3f&)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector, ComparedVector : TVector3f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, const TVector4f&)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector, ComparedVector : TVector4f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, const TVector3i&)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector, ComparedVector : TVector3i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, const TVector4i&)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector, ComparedVector : TVector4i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, const TVector3s&)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector, ComparedVector : TVector3s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, const TVector4s&)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector, ComparedVector : TVector4s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3f&, float)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector : TVector3f; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, float)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector : TVector4f; ComparedNumber : Single) : Boolean; overload;");
    // The number compared against is a Single even for Integer vectors. A Single holds whole
    // numbers exactly only up to 2^24, so a script passing 16777217 actually compares with
    // 16777216. For exact tests on large integers the overloads taking a second vector keep both
    // sides as integers.
    u.Routine<static_cast<bool (*)(const TVector3i&, float)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector : TVector3i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, float)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector : TVector4i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, float)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector : TVector3s; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, float)>(&VectorMoreThen)>(
        "function VectorMoreThen(const SourceVector : TVector4s; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3f&, const TVector3f&)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector, ComparedVector : TVector3f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, const TVector4f&)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector, ComparedVector : TVector4f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, const TVector3i&)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector, ComparedVector : TVector3i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, const TVector4i&)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector, ComparedVector : TVector4i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, const TVector3s&)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector, ComparedVector : TVector3s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, const TVector4s&)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector, ComparedVector : TVector4s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3f&, float)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector : TVector3f; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, float)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector : TVector4f; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, float)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector : TVector3i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, float)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector : TVector4i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, float)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector : TVector3s; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, float)>(&VectorMoreEqualThen)>(
        "function VectorMoreEqualThen(const SourceVector : TVector4s; ComparedNumber : Single) : Boolean; overload;");
    // From here on the strict and non-strict forms differ only in the function whose address is
    // taken and in the name in the text. When copying such an entry both places have to be
    // changed, because a text naming one comparison and an address of another would still compile.
    u.Routine<static_cast<bool (*)(const TVector3f&, const TVector3f&)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector, ComparedVector : TVector3f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, const TVector4f&)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector, ComparedVector : TVector4f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, const TVector3i&)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector, ComparedVector : TVector3i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, const TVector4i&)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector, ComparedVector : TVector4i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, const TVector3s&)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector, ComparedVector : TVector3s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, const TVector4s&)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector, ComparedVector : TVector4s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3f&, float)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector : TVector3f; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, float)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector : TVector4f; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, float)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector : TVector3i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, float)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector : TVector4i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, float)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector : TVector3s; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, float)>(&VectorLessThen)>(
        "function VectorLessThen(const SourceVector : TVector4s; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3f&, const TVector3f&)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector, ComparedVector : TVector3f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, const TVector4f&)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector, ComparedVector : TVector4f) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, const TVector3i&)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector, ComparedVector : TVector3i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, const TVector4i&)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector, ComparedVector : TVector4i) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, const TVector3s&)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector, ComparedVector : TVector3s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, const TVector4s&)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector, ComparedVector : TVector4s) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3f&, float)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector : TVector3f; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4f&, float)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector : TVector4f; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3i&, float)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector : TVector3i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4i&, float)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector : TVector4i; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector3s&, float)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector : TVector3s; ComparedNumber : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector4s&, float)>(&VectorLessEqualThen)>(
        "function VectorLessEqualThen(const SourceVector : TVector4s; ComparedNumber : Single) : Boolean; overload;");
    // The addition comes in three shapes: as a function returning the sum, as a procedure writing
    // to a var parameter, and as a procedure writing through a pointer. The first two need no
    // adaptor, since values and references cross the boundary as they are.
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&)>(&VectorAdd)>(
        "function VectorAdd(const v1, v2 : TAffineVector) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, TAffineVector&)>(&VectorAdd)>(
        "procedure VectorAdd(const v1, v2 : TAffineVector; var vr : TAffineVector); overload;");
    // The target is written without being optional, hence RequiredArgs: nil raises EInvalidPointer
    // before the routine is entered. A script may pass an array of at least three Singles here,
    // and the sum is then stored in its first three elements.
    u.Routine<
        RequiredArgs<static_cast<void (*)(const TAffineVector&, const TAffineVector&, PAffineVector)>(&VectorAdd)>>(
        "procedure VectorAdd(const v1, v2 : TAffineVector; vr : PAffineVector); overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&)>(&VectorAdd)>(
        "function VectorAdd(const v1, v2 : TVector) : TVector; overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, TVector&)>(&VectorAdd)>(
        "procedure VectorAdd(const v1, v2 : TVector; var vr : TVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, float)>(&VectorAdd)>(
        "function VectorAdd(const v : TAffineVector; f : Single) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, float)>(&VectorAdd)>(
        "function VectorAdd(const v : TVector; f : Single) : TVector; overload;");
    // AddVector changes its first argument in place, where VectorAdd leaves both operands alone.
    // The second overload mixes an affine target with a homogeneous operand, so the two types need
    // not match.
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&)>(&AddVector)>(
        "procedure AddVector(var v1 : TAffineVector; const v2 : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TVector&)>(&AddVector)>(
        "procedure AddVector(var v1 : TAffineVector; const v2 : TVector); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&AddVector)>(
        "procedure AddVector(var v1 : TVector; const v2 : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, float)>(&AddVector)>(
        "procedure AddVector(var v : TAffineVector; f : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, float)>(&AddVector)>(
        "procedure AddVector(var v : TVector; f : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&AddPoint)>(
        "procedure AddPoint(var v1 : TVector; const v2 : TVector);");
    // The first point is a var parameter because the host function takes a non-const reference. A
    // script must therefore pass a variable, and neither a constant nor the result of another call
    // will do, even though the sum is delivered as the function result.
    u.Routine<static_cast<TVector (*)(TVector&, const TVector&)>(&PointAdd)>(
        "function PointAdd(var v1 : TVector; const v2 : TVector) : TVector;");
    // Position 2 is nb, and it applies to src and dest alike. With nb = 4 each of them must offer
    // 8 Singles, two per texture point. The offset delta is a reference to one record and takes no
    // part in the count. With nb = 0 both pointers may be nil.
    u.Routine<CountedArgs<
        static_cast<void (*)(PTexPointArray, const TTexPoint&, std::int32_t, PTexPointArray)>(&TexPointArrayAdd), 2>>(
        "procedure TexPointArrayAdd(src : PTexPointArray; const delta : TTexPoint; nb : Integer; dest : "
        "PTexPointArray);");
    // The count is still at position 2, since the additional scale argument comes after it. All
    // pointers are measured against nb wherever they stand in the list, so the position of dest
    // does not matter.
    u.Routine<CountedArgs<static_cast<void (*)(PTexPointArray, const TTexPoint&, std::int32_t, const TTexPoint&,
                                               PTexPointArray)>(&TexPointArrayScaleAndAdd),
                          2>>("procedure TexPointArrayScaleAndAdd(src : PTexPointArray; const delta : TTexPoint; nb : "
                              "Integer; const scale : TTexPoint; dest : PTexPointArray);");
    // The same rule with three Singles per item: nb = 4 asks for 12 elements in src and 12 in
    // dest.
    u.Routine<CountedArgs<static_cast<void (*)(PAffineVectorArray, const TAffineVector&, std::int32_t,
                                               PAffineVectorArray)>(&VectorArrayAdd),
                          2>>("procedure VectorArrayAdd(src : PAffineVectorArray; const delta : TAffineVector; nb : "
                              "Integer; dest : PAffineVectorArray);");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&)>(&VectorSubtract)>(
        "function VectorSubtract(const V1, V2 : TAffineVector) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, TAffineVector&)>(&VectorSubtract)>(
        "procedure VectorSubtract(const v1, v2 : TAffineVector; var result : TAffineVector); overload;");
    // Two affine operands with a homogeneous result. The type of the result variable is what
    // separates this entry from the previous one, so a script selects between them merely by the
    // variable it passes last.
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, TVector&)>(&VectorSubtract)>(
        "procedure VectorSubtract(const v1, v2 : TAffineVector; var result : TVector); overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TAffineVector&, TVector&)>(&VectorSubtract)>(
        "procedure VectorSubtract(const v1 : TVector; const v2 : TAffineVector; var result : TVector); overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&)>(&VectorSubtract)>(
        "function VectorSubtract(const V1, V2 : TVector) : TVector; overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, TVector&)>(&VectorSubtract)>(
        "procedure VectorSubtract(const v1, v2 : TVector; var result : TVector); overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, TAffineVector&)>(&VectorSubtract)>(
        "procedure VectorSubtract(const v1, v2 : TVector; var result : TAffineVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, float)>(&VectorSubtract)>(
        "function VectorSubtract(const v1 : TAffineVector; delta : Single) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, float)>(&VectorSubtract)>(
        "function VectorSubtract(const v1 : TVector; delta : Single) : TVector; overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&)>(&SubtractVector)>(
        "procedure SubtractVector(var V1 : TAffineVector; const V2 : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&SubtractVector)>(
        "procedure SubtractVector(var V1 : TVector; const V2 : TVector); overload;");
    // Binds to a const reference to a Single, so a script may pass an ordinary expression as the
    // factor. The pointer variant that follows exists for callers that already hold the address of
    // the factor.
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&, const float&)>(&CombineVector)>(
        "procedure CombineVector(var vr : TAffineVector; const v : TAffineVector; const f : Single); overload;");
    // The pointer is only read, but it is read unconditionally as far as the binding is concerned,
    // so RequiredArgs turns nil into an exception. An array with at least one Single is accepted,
    // and its first element is the factor.
    u.Routine<RequiredArgs<static_cast<void (*)(TAffineVector&, const TAffineVector&, PFloat)>(&CombineVector)>>(
        "procedure CombineVector(var vr : TAffineVector; const v : TAffineVector; pf : PFloat); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&, const float&)>(&CombineVector)>(
        "procedure CombineVector(var vr : TVector; const v : TVector; const f : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TAffineVector&, const float&)>(&CombineVector)>(
        "procedure CombineVector(var vr : TVector; const v : TAffineVector; const f : Single); overload;");
    u.Routine<static_cast<TTexPoint (*)(const TTexPoint&, const TTexPoint&, float, float)>(&TexPointCombine)>(
        "function TexPointCombine(const t1, t2 : TTexPoint; f1, f2 : Single) : TTexPoint;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, float, float)>(&VectorCombine)>(
        "function VectorCombine(const V1, V2 : TAffineVector; F1, F2 : Single) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&, float, float)>(&VectorCombine)>(
        "function VectorCombine(const V1, V2 : TVector; F1, F2 : Single) : TVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TAffineVector&, float, float)>(&VectorCombine)>(
        "function VectorCombine(const V1 : TVector; const V2 : TAffineVector; F1, F2 : Single) : TVector; overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TAffineVector&, float, float, TVector&)>(&VectorCombine)>(
        "procedure VectorCombine(const V1 : TVector; const V2 : TAffineVector; F1, F2 : Single; var vr : TVector); "
        "overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, float, float, TVector&)>(&VectorCombine)>(
        "procedure VectorCombine(const V1, V2 : TVector; F1, F2 : Single; var vr : TVector); overload;");
    // This overload takes a single factor, named F2 after its counterpart in the five-argument
    // form. The number of arguments alone distinguishes the two: four here, five above.
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, float, TVector&)>(&VectorCombine)>(
        "procedure VectorCombine(const V1, V2 : TVector; F2 : Single; var vr : TVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&, float,
                                            float, float)>(&VectorCombine3)>(
        "function VectorCombine3(const V1, V2, V3 : TAffineVector; F1, F2, F3 : Single) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&, float, float,
                                   float, TAffineVector&)>(&VectorCombine3)>(
        "procedure VectorCombine3(const V1, V2, V3 : TAffineVector; F1, F2, F3 : Single; var vr : TAffineVector); "
        "overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&, const TVector&, float, float, float)>(
        &VectorCombine3)>(
        "function VectorCombine3(const V1, V2, V3 : TVector; F1, F2, F3 : Single) : TVector; overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, const TVector&, float, float, float, TVector&)>(
        &VectorCombine3)>(
        "procedure VectorCombine3(const V1, V2, V3 : TVector; F1, F2, F3 : Single; var vr : TVector); overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&)>(&VectorDotProduct)>(
        "function VectorDotProduct(const V1, V2 : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TVector&)>(&VectorDotProduct)>(
        "function VectorDotProduct(const V1, V2 : TVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TAffineVector&)>(&VectorDotProduct)>(
        "function VectorDotProduct(const V1 : TVector; const V2 : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(&PointProject)>(
        "function PointProject(const p, origin, direction : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TVector&, const TVector&)>(&PointProject)>(
        "function PointProject(const p, origin, direction : TVector) : Single; overload;");
    // The function forms return the type of their operands. The procedure forms cover the four
    // pairings of operand and result type, so a product of TVector operands can be stored straight
    // into a TAffineVector without a conversion in the script.
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&)>(&VectorCrossProduct)>(
        "function VectorCrossProduct(const V1, V2 : TAffineVector) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&)>(&VectorCrossProduct)>(
        "function VectorCrossProduct(const V1, V2 : TVector) : TVector; overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, TVector&)>(&VectorCrossProduct)>(
        "procedure VectorCrossProduct(const v1, v2 : TVector; var vr : TVector); overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, TVector&)>(&VectorCrossProduct)>(
        "procedure VectorCrossProduct(const v1, v2 : TAffineVector; var vr : TVector); overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, TAffineVector&)>(&VectorCrossProduct)>(
        "procedure VectorCrossProduct(const v1, v2 : TVector; var vr : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, TAffineVector&)>(&VectorCrossProduct)>(
        "procedure VectorCrossProduct(const v1, v2 : TAffineVector; var vr : TAffineVector); overload;");
    u.Routine<static_cast<float (*)(float, float, float)>(&Lerp)>("function Lerp(start, stop, t : Single) : Single;");
    u.Routine<static_cast<float (*)(float, float, float)>(&AngleLerp)>(
        "function AngleLerp(start, stop, t : Single) : Single;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, const TMatrix&, float)>(&MatrixLerp)>(
        "function MatrixLerp(const m1, m2 : TMatrix; Delta : Single) : TMatrix;");
    u.Routine<static_cast<float (*)(float, float)>(&DistanceBetweenAngles)>(
        "function DistanceBetweenAngles(angle1, angle2 : Single) : Single;");
    u.Routine<static_cast<TTexPoint (*)(const TTexPoint&, const TTexPoint&, float)>(&TexPointLerp)>(
        "function TexPointLerp(const t1, t2 : TTexPoint; t : Single) : TTexPoint;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, float)>(&VectorLerp)>(
        "function VectorLerp(const v1, v2 : TAffineVector; t : Single) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, float, TAffineVector&)>(&VectorLerp)>(
        "procedure VectorLerp(const v1, v2 : TAffineVector; t : Single; var vr : TAffineVector); overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&, float)>(&VectorLerp)>(
        "function VectorLerp(const v1, v2 : TVector; t : Single) : TVector; overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, float, TVector&)>(&VectorLerp)>(
        "procedure VectorLerp(const v1, v2 : TVector; t : Single; var vr : TVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, float)>(&VectorAngleLerp)>(
        "function VectorAngleLerp(const v1, v2 : TAffineVector; t : Single) : TAffineVector;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, float)>(&VectorAngleCombine)>(
        "function VectorAngleCombine(const v1, v2 : TAffineVector; f : Single) : TAffineVector;");
    // Here the count is the fourth parameter, so the position is 3; position 2 is the
    // interpolation factor t. All three pointers must hold n vectors of four Singles: n = 10 means
    // 40 elements each.
    u.Routine<CountedArgs<
        static_cast<void (*)(PVectorArray, PVectorArray, float, std::int32_t, PVectorArray)>(&VectorArrayLerp), 3>>(
        "procedure VectorArrayLerp(src1, src2 : PVectorArray; t : Single; n : Integer; dest : PVectorArray); "
        "overload;");
    // The affine overload has the same parameter order and so the same position, but its items are
    // three Singles wide: n = 10 needs 30 elements. The item size follows from the pointer type in
    // the cast, not from the Pascal text.
    u.Routine<CountedArgs<static_cast<void (*)(PAffineVectorArray, PAffineVectorArray, float, std::int32_t,
                                               PAffineVectorArray)>(&VectorArrayLerp),
                          3>>("procedure VectorArrayLerp(src1, src2 : PAffineVectorArray; t : Single; n : Integer; "
                              "dest : PAffineVectorArray); overload;");
    u.Routine<static_cast<float (*)(float, float, float, float)>(&InterpolatePower)>(
        "function InterpolatePower(Start, Stop, Delta, DistortionDegree : Single) : Single;");
    u.Routine<static_cast<float (*)(float, float, float, float)>(&InterpolateLn)>(
        "function InterpolateLn(Start, Stop, Delta, DistortionDegree : Single) : Single;");
    u.Routine<static_cast<float (*)(float, float, float)>(&InterpolateSin)>(
        "function InterpolateSin(Start, Stop, Delta : Single) : Single;");
    u.Routine<static_cast<float (*)(float, float, float)>(&InterpolateTan)>(
        "function InterpolateTan(Start, Stop, Delta : Single) : Single;");
    u.Routine<static_cast<float (*)(float, float, float)>(&InterpolateSinAlt)>(
        "function InterpolateSinAlt(Start, Stop, Delta : Single) : Single;");
    // The six parameters are all Singles, so neither compiler notices if two of them change
    // places. The order in the text has to be kept equal to that of the C++ function: original
    // range first, then the current value, then the target range and the distortion.
    u.Routine<static_cast<float (*)(float, float, float, float, float, float)>(&InterpolateCombinedFastPower)>(
        "function InterpolateCombinedFastPower(OriginalStart, OriginalStop, OriginalCurrent, TargetStart, TargetStop, "
        "DistortionDegree : Single) : Single;");
    // The interpolation kind arrives as the enumeration itself and needs no adaptor, because it is
    // passed by value. Its type name in the text must be the one published through RttiType above.
    // The safe and the fast variant have identical signatures, and only the function and the name
    // tell them apart.
    u.Routine<static_cast<float (*)(float, float, float, float, float, float, TGLInterpolationType)>(
        &InterpolateCombinedSafe)>(
        "function InterpolateCombinedSafe(OriginalStart, OriginalStop, OriginalCurrent, TargetStart, TargetStop, "
        "DistortionDegree : Single; InterpolationType : TGLInterpolationType) : Single;");
    u.Routine<static_cast<float (*)(float, float, float, float, float, float, TGLInterpolationType)>(
        &InterpolateCombinedFast)>(
        "function InterpolateCombinedFast(OriginalStart, OriginalStop, OriginalCurrent, TargetStart, TargetStop, "
        "DistortionDegree : Single; InterpolationType : TGLInterpolationType) : Single;");
    u.Routine<static_cast<float (*)(float, float, float, float, TGLInterpolationType)>(&InterpolateCombined)>(
        "function InterpolateCombined(Start, Stop, Delta, DistortionDegree : Single; InterpolationType : "
        "TGLInterpolationType) : Single;");
    u.Routine<static_cast<float (*)(float, float)>(&VectorLength)>(
        "function VectorLength(x, y : Single) : Single; overload;");
    u.Routine<static_cast<float (*)(float, float, float)>(&VectorLength)>(
        "function VectorLength(x, y, z : Single) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&)>(&VectorLength)>(
        "function VectorLength(const v : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&)>(&VectorLength)>(
        "function VectorLength(const v : TVector) : Single; overload;");
    // The adaptor is used here for the span and not for a pointer: scripts deliver an open array
    // as a vector, which the host function does not take. The nil flag that comes with ScriptArgs
    // has no bearing when the parameter list contains no pointer.
    u.Routine<ScriptArgs<static_cast<float (*)(std::span<const float>)>(&VectorLength)>>(
        "function VectorLength(const v : array of Single) : Single; overload;");
    u.Routine<static_cast<float (*)(float, float)>(&VectorNorm)>(
        "function VectorNorm(x, y : Single) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&)>(&VectorNorm)>(
        "function VectorNorm(const v : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&)>(&VectorNorm)>(
        "function VectorNorm(const v : TVector) : Single; overload;");
    u.Routine<ScriptArgs<static_cast<float (*)(std::span<const float>)>(&VectorNorm)>>(
        "function VectorNorm(const V : array of Single) : Single; overload;");
    // Names come in pairs here: the ones starting with the verb, such as NormalizeVector,
    // NegateVector and ScaleVector, change their var argument, and the ones starting with Vector
    // return a new value. VectorScale additionally has procedure forms that write to a separate vr
    // and leave the source as it was.
    u.Routine<static_cast<void (*)(TAffineVector&)>(&NormalizeVector)>(
        "procedure NormalizeVector(var v : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&)>(&NormalizeVector)>(
        "procedure NormalizeVector(var v : TVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&)>(&VectorNormalize)>(
        "function VectorNormalize(const v : TAffineVector) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&)>(&VectorNormalize)>(
        "function VectorNormalize(const v : TVector) : TVector; overload;");
    // The list is both input and output, and n is at position 1. Two vectors need an array of at
    // least 6 Singles; any elements beyond those n vectors lie outside the part the routine is
    // told about.
    u.Routine<CountedArgs<static_cast<void (*)(PAffineVectorArray, std::int32_t)>(&NormalizeVectorArray), 1>>(
        "procedure NormalizeVectorArray(list : PAffineVectorArray; n : Integer);");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&)>(&VectorAngleCosine)>(
        "function VectorAngleCosine(const V1, V2 : TAffineVector) : Single;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&)>(&VectorNegate)>(
        "function VectorNegate(const v : TAffineVector) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&)>(&VectorNegate)>(
        "function VectorNegate(const v : TVector) : TVector; overload;");
    u.Routine<static_cast<void (*)(TAffineVector&)>(&NegateVector)>(
        "procedure NegateVector(var V : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&)>(&NegateVector)>("procedure NegateVector(var V : TVector); overload;");
    // The open array is handed over as a view of the script's own vector, so the negated values
    // appear in the array the script passed. This works for any length, unlike the two overloads
    // for fixed vectors before it.
    u.Routine<ScriptArgs<static_cast<void (*)(std::span<float>)>(&NegateVector)>>(
        "procedure NegateVector(var V : array of Single); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, float)>(&ScaleVector)>(
        "procedure ScaleVector(var v : TAffineVector; factor : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, float)>(&ScaleVector)>(
        "procedure ScaleVector(var v : TVector; factor : Single); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&)>(&ScaleVector)>(
        "procedure ScaleVector(var v : TAffineVector; const factor : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&ScaleVector)>(
        "procedure ScaleVector(var v : TVector; const factor : TVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, float)>(&VectorScale)>(
        "function VectorScale(const v : TAffineVector; factor : Single) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, float, TAffineVector&)>(&VectorScale)>(
        "procedure VectorScale(const v : TAffineVector; factor : Single; var vr : TAffineVector); overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, float)>(&VectorScale)>(
        "function VectorScale(const v : TVector; factor : Single) : TVector; overload;");
    u.Routine<static_cast<void (*)(const TVector&, float, TVector&)>(&VectorScale)>(
        "procedure VectorScale(const v : TVector; factor : Single; var vr : TVector); overload;");
    u.Routine<static_cast<void (*)(const TVector&, float, TAffineVector&)>(&VectorScale)>(
        "procedure VectorScale(const v : TVector; factor : Single; var vr : TAffineVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&)>(&VectorScale)>(
        "function VectorScale(const v, Factor : TAffineVector) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&)>(&VectorScale)>(
        "function VectorScale(const v, Factor : TVector) : TVector; overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&DivideVector)>(
        "procedure DivideVector(var v : TVector; const divider : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&)>(&DivideVector)>(
        "procedure DivideVector(var v : TAffineVector; const divider : TAffineVector); overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TVector&)>(&VectorDivide)>(
        "function VectorDivide(const v, divider : TVector) : TVector; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&)>(&VectorDivide)>(
        "function VectorDivide(const v, divider : TAffineVector) : TAffineVector; overload;");
    // The text spells the name exactly like the C++ function, with a small p. Pascal identifiers
    // ignore case, so scripts may also write TexPointEquals, but the address in the cast has to
    // use the C++ spelling.
    u.Routine<static_cast<bool (*)(const TTexPoint&, const TTexPoint&)>(&TexpointEquals)>(
        "function TexpointEquals(const p1, p2 : TTexPoint) : Boolean;");
    u.Routine<static_cast<bool (*)(const TRectangle&, const TRectangle&)>(&RectEquals)>(
        "function RectEquals(const Rect1, Rect2 : TRectangle) : Boolean;");
    // Takes two TVector arguments despite the word Affine in its name, so a script holding affine
    // vectors uses the TAffineVector overload of VectorEquals instead.
    u.Routine<static_cast<bool (*)(const TVector&, const TVector&)>(&AffineVectorEquals)>(
        "function AffineVectorEquals(const V1, V2 : TVector) : Boolean;");
    u.Routine<static_cast<bool (*)(const TVector&)>(&VectorIsNull)>(
        "function VectorIsNull(const v : TVector) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TAffineVector&)>(&VectorIsNull)>(
        "function VectorIsNull(const v : TAffineVector) : Boolean; overload;");
    u.Routine<static_cast<float (*)(const TTexPoint&, const TTexPoint&)>(&VectorSpacing)>(
        "function VectorSpacing(const v1, v2 : TTexPoint) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&)>(&VectorSpacing)>(
        "function VectorSpacing(const v1, v2 : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TVector&)>(&VectorSpacing)>(
        "function VectorSpacing(const v1, v2 : TVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&)>(&VectorDistance)>(
        "function VectorDistance(const v1, v2 : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TVector&)>(&VectorDistance)>(
        "function VectorDistance(const v1, v2 : TVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&)>(&VectorDistance2)>(
        "function VectorDistance2(const v1, v2 : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TVector&)>(&VectorDistance2)>(
        "function VectorDistance2(const v1, v2 : TVector) : Single; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&)>(&VectorPerpendicular)>(
        "function VectorPerpendicular(const V, N : TAffineVector) : TAffineVector;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&)>(&VectorReflect)>(
        "function VectorReflect(const V, N : TAffineVector) : TAffineVector;");
    u.Routine<static_cast<void (*)(TVector&, const TAffineVector&, float)>(&RotateVector)>(
        "procedure RotateVector(var vector : TVector; const axis : TAffineVector; angle : Single); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&, float)>(&RotateVector)>(
        "procedure RotateVector(var vector : TVector; const axis : TVector; angle : Single); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, float)>(&RotateVectorAroundY)>(
        "procedure RotateVectorAroundY(var v : TAffineVector; alpha : Single);");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, float)>(&VectorRotateAroundX)>(
        "function VectorRotateAroundX(const v : TAffineVector; alpha : Single) : TAffineVector;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, float)>(&VectorRotateAroundY)>(
        "function VectorRotateAroundY(const v : TAffineVector; alpha : Single) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, float, TAffineVector&)>(&VectorRotateAroundY)>(
        "procedure VectorRotateAroundY(const v : TAffineVector; alpha : Single; var vr : TAffineVector); overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, float)>(&VectorRotateAroundZ)>(
        "function VectorRotateAroundZ(const v : TAffineVector; alpha : Single) : TAffineVector;");
    u.Routine<static_cast<void (*)(TVector&)>(&AbsVector)>("procedure AbsVector(var v : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&)>(&AbsVector)>(
        "procedure AbsVector(var v : TAffineVector); overload;");
    u.Routine<static_cast<TVector (*)(const TVector&)>(&VectorAbs)>(
        "function VectorAbs(const v : TVector) : TVector; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&)>(&VectorAbs)>(
        "function VectorAbs(const v : TAffineVector) : TAffineVector; overload;");
    // The destination comes first, as in SetVector. The three overloads convert between differing
    // matrix types: Single to Double, four rows to three, and three rows to four. Matrices of the
    // same type need no routine, since a script can simply assign them.
    u.Routine<static_cast<void (*)(THomogeneousDblMatrix&, const TMatrix&)>(&SetMatrix)>(
        "procedure SetMatrix(var dest : THomogeneousDblMatrix; const src : TMatrix); overload;");
    u.Routine<static_cast<void (*)(TAffineMatrix&, const TMatrix&)>(&SetMatrix)>(
        "procedure SetMatrix(var dest : TAffineMatrix; const src : TMatrix); overload;");
    u.Routine<static_cast<void (*)(TMatrix&, const TAffineMatrix&)>(&SetMatrix)>(
        "procedure SetMatrix(var dest : TMatrix; const src : TAffineMatrix); overload;");
    u.Routine<static_cast<void (*)(TMatrix&, std::int32_t, const TVector&)>(&SetMatrixRow)>(
        "procedure SetMatrixRow(var dest : TMatrix; rowNb : Integer; const aRow : TVector);");
    u.Routine<static_cast<TMatrix (*)(const TAffineVector&)>(&CreateScaleMatrix)>(
        "function CreateScaleMatrix(const v : TAffineVector) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TVector&)>(&CreateScaleMatrix)>(
        "function CreateScaleMatrix(const v : TVector) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TAffineVector&)>(&CreateTranslationMatrix)>(
        "function CreateTranslationMatrix(const V : TAffineVector) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TVector&)>(&CreateTranslationMatrix)>(
        "function CreateTranslationMatrix(const V : TVector) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TVector&, const TVector&)>(&CreateScaleAndTranslationMatrix)>(
        "function CreateScaleAndTranslationMatrix(const scale, offset : TVector) : TMatrix;");
    // With two arguments the sine comes first and the cosine second, so no rotation is 0, 1. With
    // one argument the overload taking an angle is chosen. The text lists the pair in the same
    // order as the C++ function, and swapping the names here would mislead scripts without any
    // compiler complaint.
    u.Routine<static_cast<TMatrix (*)(float, float)>(&CreateRotationMatrixX)>(
        "function CreateRotationMatrixX(sine, cosine : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(float)>(&CreateRotationMatrixX)>(
        "function CreateRotationMatrixX(angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(float, float)>(&CreateRotationMatrixY)>(
        "function CreateRotationMatrixY(sine, cosine : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(float)>(&CreateRotationMatrixY)>(
        "function CreateRotationMatrixY(angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(float, float)>(&CreateRotationMatrixZ)>(
        "function CreateRotationMatrixZ(sine, cosine : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(float)>(&CreateRotationMatrixZ)>(
        "function CreateRotationMatrixZ(angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TAffineVector&, float)>(&CreateRotationMatrix)>(
        "function CreateRotationMatrix(const anAxis : TAffineVector; angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TVector&, float)>(&CreateRotationMatrix)>(
        "function CreateRotationMatrix(const anAxis : TVector; angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TAffineMatrix (*)(const TAffineVector&, float)>(&CreateAffineRotationMatrix)>(
        "function CreateAffineRotationMatrix(const anAxis : TAffineVector; angle : Single) : TAffineMatrix;");
    u.Routine<static_cast<TAffineMatrix (*)(const TAffineMatrix&, const TAffineMatrix&)>(&MatrixMultiply)>(
        "function MatrixMultiply(const M1, M2 : TAffineMatrix) : TAffineMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, const TMatrix&)>(&MatrixMultiply)>(
        "function MatrixMultiply(const M1, M2 : TMatrix) : TMatrix; overload;");
    u.Routine<static_cast<void (*)(const TMatrix&, const TMatrix&, TMatrix&)>(&MatrixMultiply)>(
        "procedure MatrixMultiply(const M1, M2 : TMatrix; var MResult : TMatrix); overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TMatrix&)>(&VectorTransform)>(
        "function VectorTransform(const V : TVector; const M : TMatrix) : TVector; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TMatrix&)>(&VectorTransform)>(
        "function VectorTransform(const V : TAffineVector; const M : TMatrix) : TAffineVector; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineMatrix&)>(&VectorTransform)>(
        "function VectorTransform(const V : TAffineVector; const M : TAffineMatrix) : TAffineVector; overload;");
    u.Routine<static_cast<TVector (*)(const TVector&, const TAffineMatrix&)>(&VectorTransform)>(
        "function VectorTransform(const V : TVector; const M : TAffineMatrix) : TVector; overload;");
    u.Routine<static_cast<float (*)(const TAffineMatrix&)>(&MatrixDeterminant)>(
        "function MatrixDeterminant(const M : TAffineMatrix) : Single; overload;");
    u.Routine<static_cast<float (*)(const TMatrix&)>(&MatrixDeterminant)>(
        "function MatrixDeterminant(const M : TMatrix) : Single; overload;");
    u.Routine<static_cast<void (*)(TMatrix&)>(&AdjointMatrix)>("procedure AdjointMatrix(var M : TMatrix); overload;");
    u.Routine<static_cast<void (*)(TAffineMatrix&)>(&AdjointMatrix)>(
        "procedure AdjointMatrix(var M : TAffineMatrix); overload;");
    u.Routine<static_cast<void (*)(TAffineMatrix&, float)>(&ScaleMatrix)>(
        "procedure ScaleMatrix(var M : TAffineMatrix; factor : Single); overload;");
    u.Routine<static_cast<void (*)(TMatrix&, float)>(&ScaleMatrix)>(
        "procedure ScaleMatrix(var M : TMatrix; factor : Single); overload;");
    u.Routine<static_cast<void (*)(TMatrix&, const TAffineVector&)>(&TranslateMatrix)>(
        "procedure TranslateMatrix(var M : TMatrix; const v : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TMatrix&, const TVector&)>(&TranslateMatrix)>(
        "procedure TranslateMatrix(var M : TMatrix; const v : TVector); overload;");
    u.Routine<static_cast<void (*)(TMatrix&)>(&NormalizeMatrix)>("procedure NormalizeMatrix(var M : TMatrix);");
    u.Routine<static_cast<void (*)(TAffineMatrix&)>(&TransposeMatrix)>(
        "procedure TransposeMatrix(var M : TAffineMatrix); overload;");
    u.Routine<static_cast<void (*)(TMatrix&)>(&TransposeMatrix)>(
        "procedure TransposeMatrix(var M : TMatrix); overload;");
    // InvertMatrix overwrites its argument, while MatrixInvert below takes a const matrix and
    // returns the inverse. Scripts that still need the original have to use the second form or
    // make a copy first.
    u.Routine<static_cast<void (*)(TMatrix&)>(&InvertMatrix)>("procedure InvertMatrix(var M : TMatrix); overload;");
    u.Routine<static_cast<void (*)(TAffineMatrix&)>(&InvertMatrix)>(
        "procedure InvertMatrix(var M : TAffineMatrix); overload;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&)>(&MatrixInvert)>(
        "function MatrixInvert(const M : TMatrix) : TMatrix; overload;");
    u.Routine<static_cast<TAffineMatrix (*)(const TAffineMatrix&)>(&MatrixInvert)>(
        "function MatrixInvert(const M : TAffineMatrix) : TAffineMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&)>(&AnglePreservingMatrixInvert)>(
        "function AnglePreservingMatrixInvert(const mat : TMatrix) : TMatrix;");
    // Bound to the local wrapper but declared under the library's name, so scripts do not notice
    // the detour. No cast is needed, because MatrixDecomposeSized has only one signature. The var
    // parameter may be an unsized array and comes back with sixteen elements.
    u.Routine<&MatrixDecomposeSized>(
        "function MatrixDecompose(const M: TMatrix; var Tran: TTransformations): Boolean;");
    // Three arguments are three points, two arguments are a point and a normal. Since both roles
    // have the same vector type, the number of arguments is all that tells them apart, and leaving
    // out a point silently turns the second one into a normal.
    u.Routine<static_cast<THmgPlane (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(&PlaneMake)>(
        "function PlaneMake(const p1, p2, p3 : TAffineVector) : THmgPlane; overload;");
    u.Routine<static_cast<THmgPlane (*)(const TVector&, const TVector&, const TVector&)>(&PlaneMake)>(
        "function PlaneMake(const p1, p2, p3 : TVector) : THmgPlane; overload;");
    u.Routine<static_cast<THmgPlane (*)(const TAffineVector&, const TAffineVector&)>(&PlaneMake)>(
        "function PlaneMake(const point, normal : TAffineVector) : THmgPlane; overload;");
    u.Routine<static_cast<THmgPlane (*)(const TVector&, const TVector&)>(&PlaneMake)>(
        "function PlaneMake(const point, normal : TVector) : THmgPlane; overload;");
    u.Routine<static_cast<void (*)(TDoubleHmgPlane&, const THmgPlane&)>(&SetPlane)>(
        "procedure SetPlane(var dest : TDoubleHmgPlane; const src : THmgPlane);");
    u.Routine<static_cast<void (*)(THmgPlane&)>(&NormalizePlane)>("procedure NormalizePlane(var plane : THmgPlane);");
    u.Routine<static_cast<float (*)(const THmgPlane&, const TAffineVector&)>(&PlaneEvaluatePoint)>(
        "function PlaneEvaluatePoint(const plane : THmgPlane; const point : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const THmgPlane&, const TVector&)>(&PlaneEvaluatePoint)>(
        "function PlaneEvaluatePoint(const plane : THmgPlane; const point : TVector) : Single; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &CalcPlaneNormal)>("function CalcPlaneNormal(const p1, p2, p3 : TAffineVector) : TAffineVector; overload;");
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&, TAffineVector&)>(
        &CalcPlaneNormal)>(
        "procedure CalcPlaneNormal(const p1, p2, p3 : TAffineVector; var vr : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(const TVector&, const TVector&, const TVector&, TAffineVector&)>(&CalcPlaneNormal)>(
        "procedure CalcPlaneNormal(const p1, p2, p3 : TVector; var vr : TAffineVector); overload;");
    u.Routine<static_cast<bool (*)(const TVector&, const TVector&, const TVector&)>(&PointIsInHalfSpace)>(
        "function PointIsInHalfSpace(const point, planePoint, planeNormal : TVector) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &PointIsInHalfSpace)>(
        "function PointIsInHalfSpace(const point, planePoint, planeNormal : TAffineVector) : Boolean; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TVector&, const TVector&)>(&PointPlaneDistance)>(
        "function PointPlaneDistance(const point, planePoint, planeNormal : TVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &PointPlaneDistance)>(
        "function PointPlaneDistance(const point, planePoint, planeNormal : TAffineVector) : Single; overload;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &PointSegmentClosestPoint)>(
        "function PointSegmentClosestPoint(const point, segmentStart, segmentStop : TAffineVector) : TAffineVector;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &PointSegmentDistance)>(
        "function PointSegmentDistance(const point, segmentStart, segmentStop : TAffineVector) : Single;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &PointLineClosestPoint)>(
        "function PointLineClosestPoint(const point, linePoint, lineDirection : TAffineVector) : TAffineVector;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &PointLineDistance)>(
        "function PointLineDistance(const point, linePoint, lineDirection : TAffineVector) : Single;");
    // Both closest points are delivered through var parameters, so a script has to supply two
    // variables even if it needs only one of them. SegmentSegmentDistance takes the same four end
    // points in the same order when only the distance matters.
    u.Routine<static_cast<void (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&,
                                   const TAffineVector&, TAffineVector&, TAffineVector&)>(&SegmentSegmentClosestPoint)>(
        "procedure SegmentSegmentClosestPoint(const S0Start, S0Stop, S1Start, S1Stop : TAffineVector; var "
        "Segment0Closest, Segment1Closest : TAffineVector);");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&,
                                    const TAffineVector&)>(&SegmentSegmentDistance)>(
        "function SegmentSegmentDistance(const S0Start, S0Stop, S1Start, S1Stop : TAffineVector) : Single;");
    // Shows the adaptor on a mixed list: the imaginary part goes from a vector to a span, while
    // the real part passes through unchanged. The result is a record returned by value and needs
    // no mapping.
    u.Routine<ScriptArgs<static_cast<TQuaternion (*)(std::span<const float>, float)>(&QuaternionMake)>>(
        "function QuaternionMake(const Imag : array of Single; Real : Single) : TQuaternion;");
    u.Routine<static_cast<TQuaternion (*)(const TQuaternion&)>(&QuaternionConjugate)>(
        "function QuaternionConjugate(const Q : TQuaternion) : TQuaternion;");
    u.Routine<static_cast<float (*)(const TQuaternion&)>(&QuaternionMagnitude)>(
        "function QuaternionMagnitude(const Q : TQuaternion) : Single;");
    u.Routine<static_cast<void (*)(TQuaternion&)>(&NormalizeQuaternion)>(
        "procedure NormalizeQuaternion(var Q : TQuaternion);");
    u.Routine<static_cast<TQuaternion (*)(const TAffineVector&, const TAffineVector&)>(&QuaternionFromPoints)>(
        "function QuaternionFromPoints(const V1, V2 : TAffineVector) : TQuaternion;");
    u.Routine<static_cast<void (*)(const TQuaternion&, TAffineVector&, TAffineVector&)>(&QuaternionToPoints)>(
        "procedure QuaternionToPoints(const Q : TQuaternion; var ArcFrom, ArcTo : TAffineVector);");
    u.Routine<static_cast<TQuaternion (*)(const TMatrix&)>(&QuaternionFromMatrix)>(
        "function QuaternionFromMatrix(const mat : TMatrix) : TQuaternion;");
    // The quaternion is passed by value on both sides, without const in the text. The host routine
    // therefore works on its own copy, and the script's quaternion keeps its value whatever the
    // routine does with it. QuaternionToAffineMatrix below is declared in the same way.
    u.Routine<static_cast<TMatrix (*)(TQuaternion)>(&QuaternionToMatrix)>(
        "function QuaternionToMatrix(quat : TQuaternion) : TMatrix;");
    u.Routine<static_cast<TAffineMatrix (*)(TQuaternion)>(&QuaternionToAffineMatrix)>(
        "function QuaternionToAffineMatrix(quat : TQuaternion) : TAffineMatrix;");
    u.Routine<static_cast<TQuaternion (*)(float, const TAffineVector&)>(&QuaternionFromAngleAxis)>(
        "function QuaternionFromAngleAxis(angle : Single; const axis : TAffineVector) : TQuaternion;");
    u.Routine<static_cast<TQuaternion (*)(float, float, float)>(&QuaternionFromRollPitchYaw)>(
        "function QuaternionFromRollPitchYaw(r, p, y : Single) : TQuaternion;");
    u.Routine<static_cast<TQuaternion (*)(float, float, float, TEulerOrder)>(&QuaternionFromEuler)>(
        "function QuaternionFromEuler(x, y, z : Single; eulerOrder : TEulerOrder) : TQuaternion;");
    u.Routine<static_cast<TQuaternion (*)(const TQuaternion&, const TQuaternion&)>(&QuaternionMultiply)>(
        "function QuaternionMultiply(const qL, qR : TQuaternion) : TQuaternion;");
    u.Routine<static_cast<TQuaternion (*)(const TQuaternion&, const TQuaternion&, float)>(&QuaternionSlerp)>(
        "function QuaternionSlerp(const source, dest : TQuaternion; t : Single) : TQuaternion; overload;");
    // Adds an Integer spin in third place, before t. Three arguments select the plain form and
    // four this one, so the fraction t is the last argument in both.
    u.Routine<static_cast<TQuaternion (*)(const TQuaternion&, const TQuaternion&, std::int32_t, float)>(
        &QuaternionSlerp)>("function QuaternionSlerp(const QStart, QEnd : TQuaternion; Spin : Integer; t : Single) : "
                           "TQuaternion; overload;");
    // Extended corresponds to long double on the host side. Several of the following functions
    // exist for Extended and for Single under one name, so the type of the argument decides in
    // which precision the calculation runs and what type comes back.
    u.Routine<static_cast<long double (*)(long double)>(&LnXP1)>("function LnXP1(X : Extended) : Extended;");
    u.Routine<static_cast<long double (*)(long double)>(&Log10)>("function Log10(X : Extended) : Extended;");
    u.Routine<static_cast<long double (*)(long double)>(&Log2)>("function Log2(X : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&Log2)>("function Log2(X : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double, long double)>(&LogN)>(
        "function LogN(Base, X : Extended) : Extended;");
    u.Routine<static_cast<long double (*)(long double, std::int32_t)>(&IntPower)>(
        "function IntPower(Base : Extended; Exponent : Integer) : Extended;");
    // The type of the exponent picks the overload: a whole number such as 3 matches the Integer
    // version, and 0.5 can only go to the Single one. IntPower above covers whole exponents on an
    // Extended base.
    u.Routine<static_cast<float (*)(float, std::int32_t)>(&Power)>(
        "function Power(Base : Single; Exponent : Integer) : Single; overload;");
    u.Routine<static_cast<float (*)(float, float)>(&Power)>(
        "function Power(Base, Exponent : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double)>(&DegToRad)>(
        "function DegToRad(Degrees : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&DegToRad)>("function DegToRad(Degrees : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double)>(&RadToDeg)>(
        "function RadToDeg(Radians : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&RadToDeg)>("function RadToDeg(Radians : Single) : Single; overload;");
    u.Routine<static_cast<float (*)(float)>(&NormalizeAngle)>("function NormalizeAngle(angle : Single) : Single;");
    u.Routine<static_cast<float (*)(float)>(&NormalizeDegAngle)>(
        "function NormalizeDegAngle(angle : Single) : Single;");
    // Sine first, cosine second, in all six overloads. In the first three the angle and both
    // results share one type. All results are var parameters, so a script needs variables of
    // exactly that type.
    u.Routine<static_cast<void (*)(long double, long double&, long double&)>(&SinCos)>(
        "procedure SinCos(Theta : Extended; var Sin, Cos : Extended); overload;");
    u.Routine<static_cast<void (*)(double, double&, double&)>(&SinCos)>(
        "procedure SinCos(Theta : Double; var Sin, Cos : Double); overload;");
    u.Routine<static_cast<void (*)(float, float&, float&)>(&SinCos)>(
        "procedure SinCos(Theta : Single; var Sin, Cos : Single); overload;");
    // The last three overloads also take a radius, and there theta and radius are Doubles
    // throughout; only the result type varies between Extended, Double and Single. One entry per
    // result type is necessary because a var argument is not converted: a Single variable cannot
    // receive an Extended result.
    u.Routine<static_cast<void (*)(double, double, long double&, long double&)>(&SinCos)>(
        "procedure SinCos(theta, radius : Double; var Sin, Cos : Extended); overload;");
    u.Routine<static_cast<void (*)(double, double, double&, double&)>(&SinCos)>(
        "procedure SinCos(theta, radius : Double; var Sin, Cos : Double); overload;");
    u.Routine<static_cast<void (*)(double, double, float&, float&)>(&SinCos)>(
        "procedure SinCos(theta, radius : Double; var Sin, Cos : Single); overload;");
    // Both arrays are filled through spans, which cannot grow them, so the script has to set their
    // lengths before the call. An array of length 0 gives the routine nothing to write to.
    u.Routine<ScriptArgs<static_cast<void (*)(std::span<float>, std::span<float>, float, float)>(&PrepareSinCosCache)>>(
        "procedure PrepareSinCosCache(var s, c : array of Single; startAngle, stopAngle : Single);");
    u.Routine<static_cast<long double (*)(long double)>(&ArcCos)>(
        "function ArcCos(X : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&ArcCos)>("function ArcCos(X : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double)>(&ArcSin)>(
        "function ArcSin(X : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&ArcSin)>("function ArcSin(X : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double, long double)>(&ArcTan2)>(
        "function ArcTan2(Y, X : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float, float)>(&ArcTan2)>("function ArcTan2(Y, X : Single) : Single; overload;");
    u.Routine<static_cast<float (*)(float, float)>(&FastArcTan2)>("function FastArcTan2(y, x : Single) : Single;");
    u.Routine<static_cast<long double (*)(long double)>(&Tan)>("function Tan(X : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&Tan)>("function Tan(X : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double)>(&CoTan)>("function CoTan(X : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&CoTan)>("function CoTan(X : Single) : Single; overload;");
    u.Routine<static_cast<float (*)(float)>(&Sinh)>("function Sinh(x : Single) : Single; overload;");
    u.Routine<static_cast<double (*)(double)>(&Sinh)>("function Sinh(x : Double) : Double; overload;");
    u.Routine<static_cast<float (*)(float)>(&Cosh)>("function Cosh(x : Single) : Single; overload;");
    u.Routine<static_cast<double (*)(double)>(&Cosh)>("function Cosh(x : Double) : Double; overload;");
    u.Routine<static_cast<float (*)(float)>(&RSqrt)>("function RSqrt(v : Single) : Single;");
    u.Routine<static_cast<float (*)(float, float)>(&RLength)>("function RLength(x, y : Single) : Single;");
    u.Routine<static_cast<std::int32_t (*)(std::int32_t)>(&ISqrt)>("function ISqrt(i : Integer) : Integer;");
    u.Routine<static_cast<std::int32_t (*)(std::int32_t, std::int32_t)>(&ILength)>(
        "function ILength(x, y : Integer) : Integer; overload;");
    u.Routine<static_cast<std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t)>(&ILength)>(
        "function ILength(x, y, z : Integer) : Integer; overload;");
    // An ordinary parameterless procedure offered to scripts. Its name has nothing to do with the
    // registration of this unit, which only stores its address and does not call it.
    u.Routine<static_cast<void (*)()>(&RegisterBasedExp)>("procedure RegisterBasedExp;");
    u.Routine<static_cast<void (*)(TAffineVector&)>(&RandomPointOnSphere)>(
        "procedure RandomPointOnSphere(var p : TAffineVector);");
    u.Routine<static_cast<float (*)(float)>(&RoundInt)>("function RoundInt(v : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double)>(&RoundInt)>(
        "function RoundInt(v : Extended) : Extended; overload;");
    // The result type is part of the naming: Trunc gives an Integer, Trunc64 an Int64. An Integer
    // ends at 2147483647, so a value such as 3e9 needs the 64-bit version. Round, Ceil and Floor
    // follow the same pattern, and Int and Frac stay in floating point.
    u.Routine<static_cast<std::int32_t (*)(float)>(&Trunc)>("function Trunc(v : Single) : Integer;");
    u.Routine<static_cast<std::int64_t (*)(long double)>(&Trunc64)>("function Trunc64(v : Extended) : Int64;");
    u.Routine<static_cast<float (*)(float)>(&Int)>("function Int(v : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double)>(&Int)>("function Int(v : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float)>(&Frac)>("function Frac(v : Single) : Single; overload;");
    u.Routine<static_cast<long double (*)(long double)>(&Frac)>("function Frac(v : Extended) : Extended; overload;");
    u.Routine<static_cast<std::int32_t (*)(float)>(&Round)>("function Round(v : Single) : Integer;");
    u.Routine<static_cast<std::int64_t (*)(float)>(&Round64)>("function Round64(v : Single) : Int64; overload;");
    u.Routine<static_cast<std::int64_t (*)(long double)>(&Round64)>(
        "function Round64(v : Extended) : Int64; overload;");
    u.Routine<static_cast<std::int32_t (*)(float)>(&Ceil)>("function Ceil(v : Single) : Integer;");
    u.Routine<static_cast<std::int64_t (*)(long double)>(&Ceil64)>("function Ceil64(v : Extended) : Int64;");
    u.Routine<static_cast<std::int32_t (*)(float)>(&Floor)>("function Floor(v : Single) : Integer;");
    u.Routine<static_cast<std::int64_t (*)(long double)>(&Floor64)>("function Floor64(v : Extended) : Int64;");
    // The scale is a var parameter because the C++ function takes a non-const reference, so a
    // script has to keep the factor in a Single variable and cannot write it as a number in the
    // call.
    u.Routine<static_cast<std::int32_t (*)(std::int32_t, float&)>(&ScaleAndRound)>(
        "function ScaleAndRound(i : Integer; var s : Single) : Integer;");
    u.Routine<static_cast<std::int32_t (*)(float)>(&Sign)>("function Sign(x : Single) : Integer;");
    u.Routine<static_cast<bool (*)(float, float, float)>(&IsInRange)>(
        "function IsInRange(x, a, b : Single) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(double, double, double)>(&IsInRange)>(
        "function IsInRange(x, a, b : Double) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TAffineVector&, const TAffineVector&)>(&IsInCube)>(
        "function IsInCube(const p, d : TAffineVector) : Boolean; overload;");
    u.Routine<static_cast<bool (*)(const TVector&, const TVector&)>(&IsInCube)>(
        "function IsInCube(const p, d : TVector) : Boolean; overload;");
    // First of ten MinFloat overloads, which MaxFloat repeats further down: three on a pointer and
    // a count, one on an open array, three on two values and three on three values. In the pointer
    // forms position 1 is nbItems, and with 0 items nil is let through to the routine.
    u.Routine<CountedArgs<static_cast<float (*)(PSingleArray, std::int32_t)>(&MinFloat), 1>>(
        "function MinFloat(values : PSingleArray; nbItems : Integer) : Single; overload;");
    // The element type must match the pointer type exactly: an array of Singles is not accepted as
    // storage for PDoubleArray, however long it is. Four items ask for four Double elements, or
    // for 32 bytes if the script passes plain memory.
    u.Routine<CountedArgs<static_cast<double (*)(PDoubleArray, std::int32_t)>(&MinFloat), 1>>(
        "function MinFloat(values : PDoubleArray; nbItems : Integer) : Double; overload;");
    u.Routine<CountedArgs<static_cast<long double (*)(PExtendedArray, std::int32_t)>(&MinFloat), 1>>(
        "function MinFloat(values : PExtendedArray; nbItems : Integer) : Extended; overload;");
    // The open array carries its own length, so no count can be wrong here. For scripts that hold
    // their data in arrays this form replaces the pointer form, which is of use for memory the
    // engine handed out.
    u.Routine<ScriptArgs<static_cast<float (*)(std::span<const float>)>(&MinFloat)>>(
        "function MinFloat(const v : array of Single) : Single; overload;");
    u.Routine<static_cast<float (*)(float, float)>(&MinFloat)>(
        "function MinFloat(v1, v2 : Single) : Single; overload;");
    u.Routine<static_cast<double (*)(double, double)>(&MinFloat)>(
        "function MinFloat(v1, v2 : Double) : Double; overload;");
    u.Routine<static_cast<long double (*)(long double, long double)>(&MinFloat)>(
        "function MinFloat(v1, v2 : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float, float, float)>(&MinFloat)>(
        "function MinFloat(v1, v2, v3 : Single) : Single; overload;");
    u.Routine<static_cast<double (*)(double, double, double)>(&MinFloat)>(
        "function MinFloat(v1, v2, v3 : Double) : Double; overload;");
    u.Routine<static_cast<long double (*)(long double, long double, long double)>(&MinFloat)>(
        "function MinFloat(v1, v2, v3 : Extended) : Extended; overload;");
    u.Routine<CountedArgs<static_cast<float (*)(PSingleArray, std::int32_t)>(&MaxFloat), 1>>(
        "function MaxFloat(values : PSingleArray; nbItems : Integer) : Single; overload;");
    u.Routine<CountedArgs<static_cast<double (*)(PDoubleArray, std::int32_t)>(&MaxFloat), 1>>(
        "function MaxFloat(values : PDoubleArray; nbItems : Integer) : Double; overload;");
    u.Routine<CountedArgs<static_cast<long double (*)(PExtendedArray, std::int32_t)>(&MaxFloat), 1>>(
        "function MaxFloat(values : PExtendedArray; nbItems : Integer) : Extended; overload;");
    u.Routine<ScriptArgs<static_cast<float (*)(std::span<const float>)>(&MaxFloat)>>(
        "function MaxFloat(const v : array of Single) : Single; overload;");
    u.Routine<static_cast<float (*)(float, float)>(&MaxFloat)>(
        "function MaxFloat(v1, v2 : Single) : Single; overload;");
    u.Routine<static_cast<double (*)(double, double)>(&MaxFloat)>(
        "function MaxFloat(v1, v2 : Double) : Double; overload;");
    u.Routine<static_cast<long double (*)(long double, long double)>(&MaxFloat)>(
        "function MaxFloat(v1, v2 : Extended) : Extended; overload;");
    u.Routine<static_cast<float (*)(float, float, float)>(&MaxFloat)>(
        "function MaxFloat(v1, v2, v3 : Single) : Single; overload;");
    u.Routine<static_cast<double (*)(double, double, double)>(&MaxFloat)>(
        "function MaxFloat(v1, v2, v3 : Double) : Double; overload;");
    u.Routine<static_cast<long double (*)(long double, long double, long double)>(&MaxFloat)>(
        "function MaxFloat(v1, v2, v3 : Extended) : Extended; overload;");
    // The Integer and Cardinal overloads give different answers for the same bits: 4294967295 is
    // the largest Cardinal, but read as an Integer it is -1 and so smaller than 0. Both are
    // therefore registered, and the declared type of the arguments decides.
    u.Routine<static_cast<std::int32_t (*)(std::int32_t, std::int32_t)>(&MinInteger)>(
        "function MinInteger(v1, v2 : Integer) : Integer; overload;");
    u.Routine<static_cast<std::uint32_t (*)(std::uint32_t, std::uint32_t)>(&MinInteger)>(
        "function MinInteger(v1, v2 : Cardinal) : Cardinal; overload;");
    u.Routine<static_cast<std::int32_t (*)(std::int32_t, std::int32_t)>(&MaxInteger)>(
        "function MaxInteger(v1, v2 : Integer) : Integer; overload;");
    u.Routine<static_cast<std::uint32_t (*)(std::uint32_t, std::uint32_t)>(&MaxInteger)>(
        "function MaxInteger(v1, v2 : Cardinal) : Cardinal; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(&TriangleArea)>(
        "function TriangleArea(const p1, p2, p3 : TAffineVector) : Single;");
    // nSides is also the number of corner points the pointer must provide, at three Singles each:
    // a four-sided polygon needs 12 elements. PolygonSignedArea uses the same layout and the same
    // position for the count.
    u.Routine<CountedArgs<static_cast<float (*)(PAffineVectorArray, std::int32_t)>(&PolygonArea), 1>>(
        "function PolygonArea(p : PAffineVectorArray; nSides : Integer) : Single;");
    u.Routine<static_cast<float (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&)>(
        &TriangleSignedArea)>("function TriangleSignedArea(const p1, p2, p3 : TAffineVector) : Single;");
    u.Routine<CountedArgs<static_cast<float (*)(PAffineVectorArray, std::int32_t)>(&PolygonSignedArea), 1>>(
        "function PolygonSignedArea(p : PAffineVectorArray; nSides : Integer) : Single;");
    // In this form factor is a var parameter, matching the non-const reference in C++, whereas the
    // overload for TSingleArray takes it by value. A script calling the pointer form must
    // therefore hold the factor in a variable. OffsetFloatArray makes the same distinction for
    // delta.
    u.Routine<CountedArgs<static_cast<void (*)(PSingleArray, std::int32_t, float&)>(&ScaleFloatArray), 1>>(
        "procedure ScaleFloatArray(values : PSingleArray; nb : Integer; var factor : Single); overload;");
    // No adaptor here, although an array is involved: the host function takes the dynamic array
    // itself by reference. The comparable OffsetFloatArray overload takes a span and so has to go
    // through ScriptArgs.
    u.Routine<static_cast<void (*)(TSingleArray&, float)>(&ScaleFloatArray)>(
        "procedure ScaleFloatArray(var values : TSingleArray; factor : Single); overload;");
    u.Routine<CountedArgs<static_cast<void (*)(PSingleArray, std::int32_t, float&)>(&OffsetFloatArray), 1>>(
        "procedure OffsetFloatArray(values : PSingleArray; nb : Integer; var delta : Single); overload;");
    u.Routine<ScriptArgs<static_cast<void (*)(std::span<float>, float)>(&OffsetFloatArray)>>(
        "procedure OffsetFloatArray(var values : array of Single; delta : Single); overload;");
    // The only overload in this group with two pointers. The count has moved to position 2 behind
    // them, and both the destination and the deltas must hold at least nb Singles.
    u.Routine<CountedArgs<static_cast<void (*)(PSingleArray, PSingleArray, std::int32_t)>(&OffsetFloatArray), 2>>(
        "procedure OffsetFloatArray(valuesDest, valuesDelta : PSingleArray; nb : Integer); overload;");
    u.Routine<static_cast<float (*)(const TVector&)>(&MaxXYZComponent)>(
        "function MaxXYZComponent(const v : TVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&)>(&MaxXYZComponent)>(
        "function MaxXYZComponent(const v : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&)>(&MinXYZComponent)>(
        "function MinXYZComponent(const v : TVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TAffineVector&)>(&MinXYZComponent)>(
        "function MinXYZComponent(const v : TAffineVector) : Single; overload;");
    u.Routine<static_cast<float (*)(const TVector&)>(&MaxAbsXYZComponent)>(
        "function MaxAbsXYZComponent(const v : TVector) : Single;");
    u.Routine<static_cast<float (*)(const TVector&)>(&MinAbsXYZComponent)>(
        "function MinAbsXYZComponent(const v : TVector) : Single;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&MaxVector)>(
        "procedure MaxVector(var v : TVector; const v1 : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&)>(&MaxVector)>(
        "procedure MaxVector(var v : TAffineVector; const v1 : TAffineVector); overload;");
    u.Routine<static_cast<void (*)(TVector&, const TVector&)>(&MinVector)>(
        "procedure MinVector(var v : TVector; const v1 : TVector); overload;");
    u.Routine<static_cast<void (*)(TAffineVector&, const TAffineVector&)>(&MinVector)>(
        "procedure MinVector(var v : TAffineVector; const v1 : TAffineVector); overload;");
    // Sorts the script's array in place through a span of Extended. The element type must be
    // Extended in the script as well, because a var array of Singles has a different layout and
    // cannot be viewed as this type.
    u.Routine<ScriptArgs<static_cast<void (*)(std::span<long double>)>(&SortArrayAscending)>>(
        "procedure SortArrayAscending(var a : array of Extended);");
    u.Routine<static_cast<float (*)(float, float, float)>(&ClampValue)>(
        "function ClampValue(aValue, aMin, aMax : Single) : Single; overload;");
    // The two-argument form has a lower limit only. To apply an upper limit a script has to use
    // the three-argument form, where the minimum still comes before the maximum.
    u.Routine<static_cast<float (*)(float, float)>(&ClampValue)>(
        "function ClampValue(aValue, aMin : Single) : Single; overload;");
    u.Routine<static_cast<std::string (*)()>(&GeometryOptimizationMode)>("function GeometryOptimizationMode : String;");
    // Begin and end are two independent procedures for scripts, and nothing in the binding
    // connects them. A script that calls the first has to see to the second itself, for instance
    // in a finally block.
    u.Routine<static_cast<void (*)()>(&BeginFPUOnlySection)>("procedure BeginFPUOnlySection;");
    u.Routine<static_cast<void (*)()>(&EndFPUOnlySection)>("procedure EndFPUOnlySection;");
    u.Routine<static_cast<TVector (*)(const TAffineVector&)>(&ConvertRotation)>(
        "function ConvertRotation(const Angles : TAffineVector) : TVector;");
    u.Routine<ScriptArgs<static_cast<TAffineDblVector (*)(std::span<const double>)>(&MakeAffineDblVector)>>(
        "function MakeAffineDblVector(const v : array of Double) : TAffineDblVector;");
    u.Routine<ScriptArgs<static_cast<THomogeneousDblVector (*)(std::span<const double>)>(&MakeDblVector)>>(
        "function MakeDblVector(const v : array of Double) : THomogeneousDblVector;");
    u.Routine<static_cast<TAffineVector (*)(const TAffineDblVector&)>(&VectorAffineDblToFlt)>(
        "function VectorAffineDblToFlt(const v : TAffineDblVector) : TAffineVector;");
    u.Routine<static_cast<TVector (*)(const THomogeneousDblVector&)>(&VectorDblToFlt)>(
        "function VectorDblToFlt(const v : THomogeneousDblVector) : TVector;");
    u.Routine<static_cast<TAffineDblVector (*)(const TAffineVector&)>(&VectorAffineFltToDbl)>(
        "function VectorAffineFltToDbl(const v : TAffineVector) : TAffineDblVector;");
    u.Routine<static_cast<THomogeneousDblVector (*)(const TVector&)>(&VectorFltToDbl)>(
        "function VectorFltToDbl(const v : TVector) : THomogeneousDblVector;");
    u.Routine<ScriptArgs<static_cast<bool (*)(std::span<const float>, std::span<const float>, float, float)>(
        &PointInPolygon)>>("function PointInPolygon(const xp, yp : array of Single; x, y : Single) : Boolean;");
    // Dividend is a 32-bit Integer, but the quotient and the remainder are returned in Words. The
    // quotient must therefore not exceed 65535: 131071 divided by 2 just fits, with 65535 and
    // remainder 1. Both results need Word variables in the script.
    u.Routine<static_cast<void (*)(std::int32_t, std::uint16_t, std::uint16_t&, std::uint16_t&)>(&DivMod)>(
        "procedure DivMod(Dividend : Integer; Divisor : Word; var Result, Remainder : Word);");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, float)>(&Turn)>(
        "function Turn(const Matrix : TMatrix; angle : Single) : TMatrix; overload;");
    // The additional vector comes between the matrix and the angle, so the angle is last in both
    // overloads. Pitch and Roll are bound in the same two shapes, with MasterRight and
    // MasterDirection in that place.
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, const TAffineVector&, float)>(&Turn)>(
        "function Turn(const Matrix : TMatrix; const MasterUp : TAffineVector; Angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, float)>(&Pitch)>(
        "function Pitch(const Matrix : TMatrix; Angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, const TAffineVector&, float)>(&Pitch)>(
        "function Pitch(const Matrix : TMatrix; const MasterRight : TAffineVector; Angle : Single) : TMatrix; "
        "overload;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, float)>(&Roll)>(
        "function Roll(const Matrix : TMatrix; Angle : Single) : TMatrix; overload;");
    u.Routine<static_cast<TMatrix (*)(const TMatrix&, const TAffineVector&, float)>(&Roll)>(
        "function Roll(const Matrix : TMatrix; const MasterDirection : TAffineVector; Angle : Single) : TMatrix; "
        "overload;");
    // The intersection point is optional. If the script leaves it out, the nil from the Pascal
    // default arrives as a null object, and ScriptArgs passes a null pointer on to the routine
    // instead of raising. If it is given, it must offer room for one TVector, that is four
    // Singles.
    u.Routine<ScriptArgs<static_cast<std::int32_t (*)(const TVector&, const TVector&, const THmgPlane&, PVector)>(
        &IntersectLinePlane)>>("function IntersectLinePlane(const point, direction : TVector; const plane : THmgPlane; "
                               "intersectPoint : PVector = nil) : Integer;");
    u.Routine<static_cast<bool (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&,
                                   const TAffineVector&, const TAffineVector&)>(&IntersectTriangleBox)>(
        "function IntersectTriangleBox(const p1, p2, p3, aMinExtent, aMaxExtent : TAffineVector) : Boolean;");
    // Three optional results with different pointees: the point and the normal take three Singles
    // each, the depth a single one. Each pointer is checked on its own against its type, so any
    // combination may be nil. Since defaults fill up only from the end, a script that wants just
    // the depth has to write nil for the two before it.
    u.Routine<ScriptArgs<static_cast<bool (*)(const TVector&, float, const TMatrix&, const TAffineVector&,
                                              PAffineVector, PAffineVector, float*)>(&IntersectSphereBox)>>(
        "function IntersectSphereBox(const SpherePos : TVector; SphereRadius : Single; const BoxMatrix : TMatrix; "
        "const BoxScale : TAffineVector; intersectPoint : PAffineVector = nil; normal : PAffineVector = nil; depth : "
        "PSingle = nil) : Boolean;");
    u.Routine<ScriptArgs<static_cast<bool (*)(const TVector&, const TVector&, const TVector&, const TVector&, PVector)>(
        &RayCastPlaneIntersect)>>("function RayCastPlaneIntersect(const rayStart, rayVector, planePoint, planeNormal : "
                                  "TVector; intersectPoint : PVector = nil) : Boolean;");
    u.Routine<
        ScriptArgs<static_cast<bool (*)(const TVector&, const TVector&, float, PVector)>(&RayCastPlaneXZIntersect)>>(
        "function RayCastPlaneXZIntersect(const rayStart, rayVector : TVector; planeY : Single; intersectPoint : "
        "PVector = nil) : Boolean;");
    // Both the point and the normal are homogeneous vectors here, four Singles each, although the
    // corners of the triangle are affine ones. An array of only three Singles would fit
    // RayCastBoxIntersect below but is too short for this routine.
    u.Routine<
        ScriptArgs<static_cast<bool (*)(const TVector&, const TVector&, const TAffineVector&, const TAffineVector&,
                                        const TAffineVector&, PVector, PVector)>(&RayCastTriangleIntersect)>>(
        "function RayCastTriangleIntersect(const rayStart, rayVector : TVector; const p1, p2, p3 : TAffineVector; "
        "intersectPoint : PVector = nil; intersectNormal : PVector = nil) : Boolean; overload;");
    u.Routine<static_cast<float (*)(const TVector&, const TVector&, const TVector&)>(&RayCastMinDistToPoint)>(
        "function RayCastMinDistToPoint(const rayStart, rayVector, point : TVector) : Single;");
    u.Routine<static_cast<bool (*)(const TVector&, const TVector&, const TVector&, float)>(&RayCastIntersectsSphere)>(
        "function RayCastIntersectsSphere(const rayStart, rayVector, sphereCenter : TVector; sphereRadius : Single) : "
        "Boolean;");
    // In contrast to the optional pointers of its neighbours, i1 and i2 are var parameters. The
    // script has to provide both variables on every call and cannot pass nil for either, so no
    // adaptor is needed.
    u.Routine<static_cast<std::int32_t (*)(const TVector&, const TVector&, const TVector&, float, TVector&, TVector&)>(
        &RayCastSphereIntersect)>("function RayCastSphereIntersect(const rayStart, rayVector, sphereCenter : TVector; "
                                  "sphereRadius : Single; var i1, i2 : TVector) : Integer;");
    u.Routine<ScriptArgs<static_cast<bool (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&,
                                              const TAffineVector&, PAffineVector)>(&RayCastBoxIntersect)>>(
        "function RayCastBoxIntersect(const rayStart, rayVector, aMinExtent, aMaxExtent : TAffineVector; "
        "intersectPoint : PAffineVector = nil) : Boolean;");
    u.Routine<static_cast<float (*)(float, float)>(&SphereVisibleRadius)>(
        "function SphereVisibleRadius(distance, radius : Single) : Single;");
    u.Routine<static_cast<TFrustum (*)(const TMatrix&)>(&ExtractFrustumFromModelViewProjection)>(
        "function ExtractFrustumFromModelViewProjection(const modelViewProj : TMatrix) : TFrustum;");
    u.Routine<static_cast<bool (*)(const TAffineVector&, float, const TFrustum&)>(&IsVolumeClipped)>(
        "function IsVolumeClipped(const objPos : TAffineVector; objRadius : Single; const Frustum : TFrustum) : "
        "Boolean;");
    u.Routine<static_cast<TMatrix (*)(const THmgPlane&, const TVector&)>(&MakeParallelProjectionMatrix)>(
        "function MakeParallelProjectionMatrix(const plane : THmgPlane; const dir : TVector) : TMatrix;");
    u.Routine<static_cast<TMatrix (*)(const TVector&, const TVector&, const TVector&)>(&MakeShadowMatrix)>(
        "function MakeShadowMatrix(const planePoint, planeNormal, lightPos : TVector) : TMatrix;");
    u.Routine<static_cast<TMatrix (*)(const TAffineVector&, const TAffineVector&)>(&MakeReflectionMatrix)>(
        "function MakeReflectionMatrix(const planePoint, planeNormal : TAffineVector) : TMatrix;");
    // Turns a matrix into the three SmallInts of TPackedRotationMatrix, the type
    // UnPackRotationMatrix expects. Six bytes take the place of sixteen Singles, so the rotation
    // that comes back is subject to rounding.
    u.Routine<static_cast<TPackedRotationMatrix (*)(const TMatrix&)>(&PackRotationMatrix)>(
        "function PackRotationMatrix(const mat : TMatrix) : TPackedRotationMatrix;");
    u.Routine<static_cast<TMatrix (*)(const TPackedRotationMatrix&)>(&UnPackRotationMatrix)>(
        "function UnPackRotationMatrix(const packedMatrix : TPackedRotationMatrix) : TMatrix;");
    // The two coordinates are written through var parameters and the Boolean is the function
    // result, so a script should look at the result before it uses u and v.
    u.Routine<static_cast<bool (*)(const TAffineVector&, const TAffineVector&, const TAffineVector&,
                                   const TAffineVector&, float&, float&)>(&BarycentricCoordinates)>(
        "function BarycentricCoordinates(const v1, v2, v3, p : TAffineVector; var u, v : Single) : Boolean;");

    // Registers the address and not the current value, so scripts see the host's variable as it is
    // at the time of access. The type in the text must have the size of the C++ variable, because
    // it determines how many bytes are read or written at that address.
    u.Variable("vSIMD", "BYTE", &vSIMD);
}

// Start-up section of the unit. The registration function is passed on by address and is called by
// RunBindingUnit with the unit to fill, so nothing in this namespace has to create or keep a
// TBindingUnit.
void VectorGeometry_impInitialization()
{
    // The string identifies the unit and is repeated in the finalisation below. The two have to
    // stay identical, since the name is the only thing the closing call hands over.
    RunBindingUnit("VectorGeometry_imp", RegisterVectorGeometry);
}

// Counterpart of the initialisation, meant to run after it. It receives no registration function
// and undoes none of the entries by itself; it merely reports the unit's name to
// FinishBindingUnit.
void VectorGeometry_impFinalization()
{
    FinishBindingUnit("VectorGeometry_imp");
}

} // namespace vx
