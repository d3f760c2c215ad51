// Host routines as the script machine calls them: one uniform thunk signature over a call record, made by a
// template from a typed C++ free function or member function, with the host type id of every position so
// that registration can check the routine against its parsed declaration.
#pragma once

#include "rtl/SystemObject.h"
#include "rtl/Variants.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellRunTime.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vx {

// One call: the receiver, its class reference, per position a pointer to the value in its host
// representation (by-reference positions point at the variable itself) and the result slot.
struct TKrellNativeCall {
    TObject* Self = nullptr;
    TClass ClassRef = nullptr;
    // Set for a constructor: the routine makes the instance through ClassRef's virtual constructor.
    bool Allocate = false;
    std::vector<void*> Args;
    void* Result = nullptr;
};

using TKrellNativeThunk = void (*)(TKrellNativeCall& call);

// The host types of a native routine's positions.
struct TKrellNativeSignature {
    std::vector<int32_t> ParamTypes;
    std::vector<int32_t> ParamShapes;
    std::vector<uint8_t> ByRef;
    int32_t ResultType = typeVOID;
    // The size of a record result (-1 for other results), checked against the declared record type.
    int32_t ResultRecordSize = -1;
    bool IsMethod = false;
};

struct TKrellNativeRoutine {
    TKrellNativeThunk Thunk = nullptr;
    TKrellNativeSignature Signature;
};

// The base type id of a host C++ type, with Shape 22 for a std::vector of elements ("array of"); -1 when the
// type has no script counterpart.
template <class T, class = void> struct TKrellHostType {
    static constexpr int32_t Id = std::is_class_v<T> ? typeRECORD : -1;
    static constexpr int32_t Shape = 0;
};
#define VX_KRELL_HOST_TYPE(CppType, TypeId)                                                                            \
    template <> struct TKrellHostType<CppType> {                                                                       \
        static constexpr int32_t Id = TypeId;                                                                          \
        static constexpr int32_t Shape = 0;                                                                            \
    };
VX_KRELL_HOST_TYPE(Variant, typeVARIANT)
VX_KRELL_HOST_TYPE(uint8_t, typeBYTE)
VX_KRELL_HOST_TYPE(char, typeCHAR)
VX_KRELL_HOST_TYPE(bool, typeBOOLEAN)
VX_KRELL_HOST_TYPE(int32_t, typeINTEGER)
VX_KRELL_HOST_TYPE(uint32_t, typeCARDINAL)
VX_KRELL_HOST_TYPE(void*, typePOINTER)
VX_KRELL_HOST_TYPE(double, typeDOUBLE)
VX_KRELL_HOST_TYPE(std::string, typeSTRING)
VX_KRELL_HOST_TYPE(char*, typePCHAR)
VX_KRELL_HOST_TYPE(uint16_t, typeWORD)
VX_KRELL_HOST_TYPE(int8_t, typeSHORTINT)
VX_KRELL_HOST_TYPE(int16_t, typeSMALLINT)
VX_KRELL_HOST_TYPE(int64_t, typeINT64)
VX_KRELL_HOST_TYPE(float, typeSINGLE)
VX_KRELL_HOST_TYPE(long double, typeEXTENDED)
VX_KRELL_HOST_TYPE(char16_t, typeWIDECHAR)
VX_KRELL_HOST_TYPE(std::u16string, typeWIDESTRING)
VX_KRELL_HOST_TYPE(char16_t*, typePWIDECHAR)
VX_KRELL_HOST_TYPE(TKrellVarRec, typeTVarRec)
VX_KRELL_HOST_TYPE(TClass, typeCLASSREF)
#undef VX_KRELL_HOST_TYPE
template <class T> struct TKrellHostType<T*, std::enable_if_t<std::is_base_of_v<TObject, T>>> {
    static constexpr int32_t Id = typeCLASS;
    static constexpr int32_t Shape = 0;
};
// A pointer to a C++ interface type (polymorphic, no TObject): an interface value.
template <class T>
struct TKrellHostType<T*, std::enable_if_t<std::is_polymorphic_v<T> && !std::is_base_of_v<TObject, T>>> {
    static constexpr int32_t Id = typeINTERFACE;
    static constexpr int32_t Shape = 0;
};
template <class T> struct TKrellHostType<std::vector<T>> {
    static constexpr int32_t Id = TKrellHostType<T>::Id;
    static constexpr int32_t Shape = typeDYNAMICARRAY;
};

namespace detail {

template <class F> struct TKrellFnTraits;
template <class R, class... A> struct TKrellFnTraits<R (*)(A...)> {
    using Result = R;
    using Class = void;
    using Args = std::tuple<A...>;
};
template <class R, class... A> struct TKrellFnTraits<R (*)(A...) noexcept> : TKrellFnTraits<R (*)(A...)> {};
template <class R, class C, class... A> struct TKrellFnTraits<R (C::*)(A...)> {
    using Result = R;
    using Class = C;
    using Args = std::tuple<A...>;
};
template <class R, class C, class... A> struct TKrellFnTraits<R (C::*)(A...) const> : TKrellFnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct TKrellFnTraits<R (C::*)(A...) noexcept> : TKrellFnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct TKrellFnTraits<R (C::*)(A...) const noexcept> : TKrellFnTraits<R (C::*)(A...)> {};

template <class A>
constexpr bool IsByRefParam = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <class A> std::remove_cvref_t<A>& NativeArg(TKrellNativeCall& call, size_t i)
{
    return *static_cast<std::remove_cvref_t<A>*>(call.Args[i]);
}

// The receiver of a method of a host class, or of a C++ interface that the receiving object implements.
template <class C> C* NativeReceiver(TKrellNativeCall& call)
{
    static_assert(std::is_polymorphic_v<C>, "host methods belong to TObject descendants or C++ interfaces");
    C* self = dynamic_cast<C*>(call.Self);
    if (self == nullptr)
        throw TKrellScriptFailure("Incompatible types");
    return self;
}

void CheckNativeArgCount(const TKrellNativeCall& call, size_t expected);

} // namespace detail

// The thunk of a free function or member function F.
template <auto F> void KrellThunk(TKrellNativeCall& call)
{
    using Traits = detail::TKrellFnTraits<decltype(F)>;
    using Args = typename Traits::Args;
    using R = typename Traits::Result;
    constexpr size_t n = std::tuple_size_v<Args>;
    detail::CheckNativeArgCount(call, n);
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        auto invoke = [&]() -> R {
            if constexpr (std::is_void_v<typename Traits::Class>)
                return F(detail::NativeArg<std::tuple_element_t<I, Args>>(call, I)...);
            else
                return (detail::NativeReceiver<typename Traits::Class>(call)->*F)(
                    detail::NativeArg<std::tuple_element_t<I, Args>>(call, I)...);
        };
        if constexpr (std::is_void_v<R>)
            invoke();
        else
            *static_cast<std::remove_cvref_t<R>*>(call.Result) = invoke();
    }
    (std::make_index_sequence<n>{});
}

template <auto F> TKrellNativeSignature KrellSignatureOf()
{
    using Traits = detail::TKrellFnTraits<decltype(F)>;
    using R = std::remove_cvref_t<typename Traits::Result>;
    TKrellNativeSignature s;
    [&]<class... A>(std::tuple<A...>*) {
        s.ParamTypes = {TKrellHostType<std::remove_cvref_t<A>>::Id...};
        s.ParamShapes = {TKrellHostType<std::remove_cvref_t<A>>::Shape...};
        s.ByRef = {static_cast<uint8_t>(detail::IsByRefParam<A>)...};
    }(static_cast<typename Traits::Args*>(nullptr));
    if constexpr (!std::is_void_v<R>) {
        s.ResultType = TKrellHostType<R>::Id;
        if constexpr (TKrellHostType<R>::Id == typeRECORD) {
            // Record results are copied as bytes into the script's record.
            static_assert(std::is_trivially_copyable_v<R>, "a record result is a plain layout of bytes");
            s.ResultRecordSize = static_cast<int32_t>(sizeof(R));
        }
    }
    s.IsMethod = !std::is_void_v<typename Traits::Class>;
    return s;
}

// The thunk and signature of F, for TKrellMethodDefinition::BindNative.
template <auto F> TKrellNativeRoutine KrellNative()
{
    return {&KrellThunk<F>, KrellSignatureOf<F>()};
}

} // namespace vx
