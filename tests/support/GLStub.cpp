/*
 * Stands in for an OpenGL driver by handing out functions that write their calls to a log. The
 * binding asks StubLoader for each name, which answers with a test's override, else with an entry
 * of StubTable. Those entries are plain functions without an object, so they reach the current
 * TGLStub through vStub, which the constructor sets and the destructor clears. Most only record;
 * the scripted ones also take their answer from the stub's strings or its error queue.
 */
#include "support/GLStub.h"

#include <cstdio>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace vx::test {

namespace {

// While this is null the entries record nothing and return zero or null results.
TGLStub* vStub = nullptr;

// Formats the arguments only when a stub is there to log them; a void entry has no result to make,
// hence the compile-time test.
template <class Ret, class... A> Ret RecordCall(const char* name, const std::tuple<A...>& args)
{
    if (vStub) {
        std::string call = std::apply([&](const A&... a) { return TGLStub::Call(name, a...); }, args);
        vStub->Record(std::move(call));
    }
    if constexpr (!std::is_void_v<Ret>)
        return Ret{};
}

// Args arrives with its own parentheses, so "std::make_tuple Args" expands to a complete call, and
// #Name gives the logged name.
#define VX_STUB_ENTRY(Ret, Name, Params, Args)                                                                         \
    Ret Stub_##Name Params                                                                                             \
    {                                                                                                                  \
        return RecordCall<Ret>(#Name, std::make_tuple Args);                                                           \
    }
// The same list is expanded here to define the functions and again in StubTable to enter them, so
// the two stay in step.
#define VX_GL11_ENTRY VX_STUB_ENTRY
#define VX_GLEXT_ENTRY VX_STUB_ENTRY
#define VX_GLU_ENTRY VX_STUB_ENTRY
#include "OpenGL1xEntries.inc"
#undef VX_GL11_ENTRY
#undef VX_GLEXT_ENTRY
#undef VX_GLU_ENTRY
#undef VX_STUB_ENTRY

// The entry points whose answers are scripted or whose vector arguments are logged by value.
const GLubyte* ScriptedGetString(GLenum name)
{
    if (vStub)
        vStub->Record(TGLStub::Call("glGetString", name));
    return vStub ? vStub->String(name, false) : nullptr;
}

// Unlike glGetString, this query leaves no entry in the log.
const GLubyte* ScriptedGluGetString(GLenum name)
{
    return vStub ? vStub->String(name, true) : nullptr;
}

GLenum ScriptedGetError()
{
    if (vStub)
        vStub->Record("glGetError()");
    return vStub ? vStub->NextError() : 0;
}

const GLubyte* ScriptedGluErrorString(GLenum error)
{
    // Static, so the returned pointer outlives the call; the next call overwrites the text.
    static std::string text;
    text = "error " + std::to_string(error);
    return reinterpret_cast<const GLubyte*>(text.c_str());
}

// Logs the values v points at, where the generic entry would log just "ptr": 0.5 and 1 with N = 2
// give "glTexCoord2fv([0.5, 1])". The caller must supply N floats.
template <int N> void VectorCall(const char* name, const float* v)
{
    if (vStub)
        vStub->Record(TGLStub::Call(name, TGLStub::Floats(v, N)));
}

template <int N> void UnitVectorCall(const char* name, GLenum unit, const float* v)
{
    if (vStub)
        vStub->Record(TGLStub::Call(name, unit, TGLStub::Floats(v, N)));
}

void StubMaterialfv(GLenum face, GLenum pname, const GLfloat* params)
{
    if (vStub)
        vStub->Record(TGLStub::Call("glMaterialfv", face, pname, TGLStub::Floats(params, 4)));
}

void StubLoadMatrixf(const GLfloat* m)
{
    VectorCall<16>("glLoadMatrixf", m);
}

void StubTexGenfv(GLenum coord, GLenum pname, const GLfloat* params)
{
    if (vStub)
        vStub->Record(TGLStub::Call("glTexGenfv", coord, pname, TGLStub::Floats(params, 4)));
}

void StubTexGeniv(GLenum coord, GLenum pname, const GLint* params)
{
    if (vStub)
        vStub->Record(TGLStub::Call("glTexGeniv", coord, pname, TGLStub::Ints(params, 4)));
}

void StubTexCoord2fv(const GLfloat* v)
{
    VectorCall<2>("glTexCoord2fv", v);
}
void StubTexCoord3fv(const GLfloat* v)
{
    VectorCall<3>("glTexCoord3fv", v);
}
void StubTexCoord4fv(const GLfloat* v)
{
    VectorCall<4>("glTexCoord4fv", v);
}
void StubMultiTexCoord2fvARB(GLenum unit, const GLfloat* v)
{
    UnitVectorCall<2>("glMultiTexCoord2fvARB", unit, v);
}
void StubMultiTexCoord3fvARB(GLenum unit, const GLfloat* v)
{
    UnitVectorCall<3>("glMultiTexCoord3fvARB", unit, v);
}
void StubMultiTexCoord4fvARB(GLenum unit, const GLfloat* v)
{
    UnitVectorCall<4>("glMultiTexCoord4fvARB", unit, v);
}

const std::unordered_map<std::string, void*>& StubTable()
{
    static const std::unordered_map<std::string, void*> table = [] {
        std::unordered_map<std::string, void*> t;
#define VX_TABLE_ENTRY(Ret, Name, Params, Args) t[#Name] = reinterpret_cast<void*>(&Stub_##Name);
#define VX_GL11_ENTRY VX_TABLE_ENTRY
#define VX_GLEXT_ENTRY VX_TABLE_ENTRY
#define VX_GLU_ENTRY VX_TABLE_ENTRY
#include "OpenGL1xEntries.inc"
#undef VX_GL11_ENTRY
#undef VX_GLEXT_ENTRY
#undef VX_GLU_ENTRY
#undef VX_TABLE_ENTRY
        // These assignments must follow the list, since they replace any generic entry of the same
        // name.
        t["glGetString"] = reinterpret_cast<void*>(&ScriptedGetString);
        t["gluGetString"] = reinterpret_cast<void*>(&ScriptedGluGetString);
        t["glGetError"] = reinterpret_cast<void*>(&ScriptedGetError);
        t["gluErrorString"] = reinterpret_cast<void*>(&ScriptedGluErrorString);
        t["glMaterialfv"] = reinterpret_cast<void*>(&StubMaterialfv);
        t["glLoadMatrixf"] = reinterpret_cast<void*>(&StubLoadMatrixf);
        t["glTexGenfv"] = reinterpret_cast<void*>(&StubTexGenfv);
        t["glTexGeniv"] = reinterpret_cast<void*>(&StubTexGeniv);
        t["glTexCoord2fv"] = reinterpret_cast<void*>(&StubTexCoord2fv);
        t["glTexCoord3fv"] = reinterpret_cast<void*>(&StubTexCoord3fv);
        t["glTexCoord4fv"] = reinterpret_cast<void*>(&StubTexCoord4fv);
        t["glMultiTexCoord2fvARB"] = reinterpret_cast<void*>(&StubMultiTexCoord2fvARB);
        t["glMultiTexCoord3fvARB"] = reinterpret_cast<void*>(&StubMultiTexCoord3fvARB);
        t["glMultiTexCoord4fvARB"] = reinterpret_cast<void*>(&StubMultiTexCoord4fvARB);
        return t;
    }();
    return table;
}

// An override wins over the table; a name found in neither gives nullptr, as for an entry point
// the driver lacks.
void* StubLoader(const char* name)
{
    if (void* fn = vStub ? vStub->OverrideOf(name) : nullptr)
        return fn;
    const auto& table = StubTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

} // namespace

// The earlier loader and capabilities are saved before anything replaces them. vStub and the
// strings are set before the loader is installed and ReadExtensions runs, because the stub
// functions answer from them.
TGLStub::TGLStub()
{
    previousLoader_ = GetGLProcLoader();
    previousCapabilities_ = vGLCapabilities;
    vStub = this;
    strings_[GL_VERSION] = "1.1";
    strings_[GL_EXTENSIONS] = "";
    gluStrings_[GLU_VERSION] = "1.3";
    gluStrings_[GLU_EXTENSIONS] = "";
    SetGLProcLoader(&StubLoader);
    ReadExtensions();
}

// vStub is cleared first, so nothing is recorded in an object being destroyed. The capabilities
// are put back last, over whatever the change of loader did to them.
TGLStub::~TGLStub()
{
    vStub = nullptr;
    SetGLProcLoader(previousLoader_);
    vGLCapabilities = previousCapabilities_;
}

// The log is cleared at the end, so a test sees only its own calls and not those made while
// reading the driver.
void TGLStub::ReadDriver(const std::string& version, const std::string& extensions)
{
    strings_[GL_VERSION] = version;
    strings_[GL_EXTENSIONS] = extensions;
    ReadExtensions();
    ReadImplementationProperties();
    Clear();
}

// A second override of a name replaces the first, and a null fn brings back the table's entry,
// since StubLoader takes null as no override.
void TGLStub::Override(const std::string& name, void* fn)
{
    overrides_[name] = fn;
    SetGLProcLoader(&StubLoader);
    ReadExtensions();
}

void* TGLStub::OverrideOf(const char* name) const
{
    auto it = overrides_.find(name);
    return it == overrides_.end() ? nullptr : it->second;
}

// The bracket is part of the comparison, so counting "glTexCoord2f" does not count
// "glTexCoord2fv(...)".
int TGLStub::Count(const std::string& name) const
{
    int n = 0;
    for (const std::string& call : calls_)
        if (call.compare(0, name.size() + 1, name + "(") == 0)
            ++n;
    return n;
}

std::string TGLStub::Text(float v)
{
    return Text(static_cast<double>(v));
}

// %g keeps six significant digits, so 0.1f widened to double still reads "0.1", while 1234567
// reads "1.23457e+06".
std::string TGLStub::Text(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string TGLStub::Floats(const float* values, int count)
{
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += (i ? ", " : "") + Text(values[i]);
    return s + "]";
}

std::string TGLStub::Ints(const int* values, int count)
{
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += (i ? ", " : "") + std::to_string(values[i]);
    return s + "]";
}

TGLStub* TGLStub::Instance()
{
    return vStub;
}

// The pointer refers to the stored string and holds until that string is changed or the stub goes.
const GLubyte* TGLStub::String(GLenum name, bool glu)
{
    auto& map = glu ? gluStrings_ : strings_;
    auto it = map.find(name);
    return it == map.end() ? nullptr : reinterpret_cast<const GLubyte*>(it->second.c_str());
}

// With 1280 and 1281 queued, three calls give 1280, 1281 and 0.
GLenum TGLStub::NextError()
{
    if (errors_.empty())
        return 0;
    const GLenum error = errors_.front();
    errors_.pop_front();
    return error;
}

} // namespace vx::test
