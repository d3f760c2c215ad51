/*
 * Keeps a table of factories by ProgID and makes automation objects from it, raising EOleSysError
 * when a ProgID is not registered or no object can be given. CreateOleObject runs the factory and
 * notes the result as the running object, which GetActiveOleObject later hands out. One mutex
 * guards the table, and ProgIDs are upper-cased on every access.
 */
#include "rtl/ComObj.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace vx {

namespace {

struct TOleServer {
    TOleServerFactory Create;
    // Weak, so the table does not keep an object alive; it empties itself when the last holder
    // lets go.
    std::weak_ptr<IDispatch> Running;
};

struct TOleServers {
    std::mutex Lock;
    // Keyed by the upper-cased ProgID.
    std::map<std::string, TOleServer> ByProgId;
};

TOleServers& Servers()
{
    // Never deleted, so the table can still be used while other static objects are being destroyed
    // at exit.
    static TOleServers* const servers = new TOleServers;
    return *servers;
}

[[noreturn]] void NotAvailable(const std::string& progId)
{
    throw EOleSysError("COM automation is not available on this platform (ProgID \"" + progId + "\")",
                       static_cast<HRESULT>(0x800401F3));
}

} // namespace

IDispatchPtr CreateOleObject(const std::string& progId)
{
    TOleServerFactory create;
    {
        TOleServers& s = Servers();
        std::lock_guard<std::mutex> guard(s.Lock);
        auto it = s.ByProgId.find(UpperCase(progId));
        if (it == s.ByProgId.end())
            NotAvailable(progId);
        // Copied so that the factory runs without the lock and may itself use the server table.
        create = it->second.Create;
    }
    IDispatchPtr object = create();
    if (object == nullptr)
        throw EOleSysError(OleErrorText(E_FAIL), E_FAIL);
    TOleServers& s = Servers();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Looked up again because the server may have been unregistered while the factory ran; the
    // object is then returned without being recorded.
    if (auto it = s.ByProgId.find(UpperCase(progId)); it != s.ByProgId.end())
        it->second.Running = object;
    return object;
}

IDispatchPtr GetActiveOleObject(const std::string& progId)
{
    TOleServers& s = Servers();
    std::lock_guard<std::mutex> guard(s.Lock);
    auto it = s.ByProgId.find(UpperCase(progId));
    if (it == s.ByProgId.end())
        NotAvailable(progId);
    IDispatchPtr running = it->second.Running.lock();
    if (running == nullptr)
        throw EOleSysError(OleErrorText(MK_E_UNAVAILABLE), MK_E_UNAVAILABLE);
    return running;
}

std::string OleErrorText(HRESULT result)
{
    switch (result) {
    case E_FAIL:
        return "Unspecified error";
    case DISP_E_MEMBERNOTFOUND:
        return "Member not found";
    case DISP_E_PARAMNOTFOUND:
        return "Parameter not found";
    case DISP_E_TYPEMISMATCH:
        return "Type mismatch";
    case DISP_E_UNKNOWNNAME:
        return "Unknown name";
    case DISP_E_EXCEPTION:
        return "Exception occurred";
    case DISP_E_BADPARAMCOUNT:
        return "Invalid number of parameters";
    case MK_E_UNAVAILABLE:
        return "Operation unavailable";
    default: {
        char text[32];
        // Always eight hex digits: a status of 1 gives "OLE error 00000001", 18 characters that
        // fit the buffer.
        std::snprintf(text, sizeof text, "OLE error %.8X", static_cast<unsigned>(result));
        return text;
    }
    }
}

void OleCheck(HRESULT result)
{
    // Failure codes have the top bit set and so are negative as HRESULT, such as E_FAIL; zero and
    // positive statuses pass.
    if (result < 0)
        throw EOleSysError(OleErrorText(result), result);
}

void RegisterOleServer(const std::string& progId, TOleServerFactory create)
{
    TOleServers& s = Servers();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Replacing an entry also clears Running, so GetActiveOleObject finds nothing until the new
    // server has made an object.
    s.ByProgId[UpperCase(progId)] = TOleServer{std::move(create), {}};
}

void UnregisterOleServer(const std::string& progId)
{
    TOleServers& s = Servers();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Objects already made live on with their holders but can no longer be found here; an unknown
    // ProgID is ignored.
    s.ByProgId.erase(UpperCase(progId));
}

} // namespace vx
