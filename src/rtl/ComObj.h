// Automation objects reached by ProgID: the late-bound dispatch interface, its parameter block and exception
// record, the creation routines and the errors of the automation layer. There is no COM here: the server table is
// empty in the programs, so creating or finding an object raises EOleSysError; tests register servers of their own.
#pragma once

#include "rtl/SysUtils.h"
#include "rtl/Variants.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx {

using HRESULT = int32_t;
using DISPID = int32_t;
using LCID = uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
inline constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3);

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

class IDispatch;
using IDispatchPtr = std::shared_ptr<IDispatch>;

// One argument or result of a call. Value's type is the automation type: 32-bit integers, strings as wide
// strings, omitted arguments as an error value of DISP_E_PARAMNOTFOUND, doubles, dates, Singles, arrays, empty and
// null; a dispatch value (varDispatch) is held by Dispatch, which Value's pointer names.
struct TVariantArg {
    Variant Value;
    IDispatchPtr Dispatch;
};

// The parameter block: arguments last first, then the dispatch ids of the named ones (which come first in Args).
struct TDispParams {
    std::vector<TVariantArg> Args;
    std::vector<DISPID> NamedArgs;
};

// What a server reports of a failed call.
struct TExcepInfo {
    std::string Source;
    std::string Description;
    std::string HelpFile;
    int32_t HelpContext = 0;
    HRESULT SCode = 0;
};

// A late-bound automation object. Objects are shared: callers hold them through IDispatchPtr, and a server hands
// out only objects made by std::make_shared.
class IDispatch : public std::enable_shared_from_this<IDispatch> {
public:
    virtual ~IDispatch() = default;
    // The dispatch ids of a member name and of its named arguments (ids.size() == names.size());
    // DISP_E_UNKNOWNNAME for a name the object does not know.
    virtual HRESULT GetIDsOfNames(std::span<const std::u16string> names, LCID localeId, std::span<DISPID> ids) = 0;
    // flags: DISPATCH_*; result may be nil; a failure with DISP_E_EXCEPTION fills excepInfo.
    virtual HRESULT Invoke(DISPID dispId, LCID localeId, uint16_t flags, TDispParams& params, TVariantArg* result,
                           TExcepInfo* excepInfo) = 0;
};

VX_DECLARE_EXCEPTION(EOleError, Exception, "")

class EOleSysError : public EOleError {
public:
    EOleSysError(std::string message, HRESULT errorCode) : EOleError(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EOleSysError"; }
    HRESULT ErrorCode;
};

class EOleException : public EOleSysError {
public:
    EOleException(std::string message, HRESULT errorCode, std::string source, std::string helpFile, int32_t helpContext)
        : EOleSysError(std::move(message), errorCode), Source(std::move(source)), HelpFile(std::move(helpFile)),
          HelpContext(helpContext)
    {}
    const char* ClassName() const noexcept override { return "EOleException"; }
    std::string Source;
    std::string HelpFile;
    int32_t HelpContext;
};

// A new object of the server registered under progId (ProgIDs ignore case).
IDispatchPtr CreateOleObject(const std::string& progId);
// The running object of that server: the newest one CreateOleObject made that is still alive ("Operation
// unavailable" when none is).
IDispatchPtr GetActiveOleObject(const std::string& progId);
// Raises EOleSysError for a failure status, with the text of the status.
void OleCheck(HRESULT result);
// The text of a status: the known ones by name, others as "OLE error %.8X".
std::string OleErrorText(HRESULT result);

// The server table: what makes the objects of a ProgID. Registering again replaces.
using TOleServerFactory = std::function<IDispatchPtr()>;
void RegisterOleServer(const std::string& progId, TOleServerFactory create);
void UnregisterOleServer(const std::string& progId);

} // namespace vx
