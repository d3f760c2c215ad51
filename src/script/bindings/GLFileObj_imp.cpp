/*
 * Gives scripts the OBJ reader and writer, the MTL material lookup, two constants and an error
 * class they can catch. Engine errors are C++ exceptions, so the registration also installs a
 * converter that turns one into a script object carrying the line number.
 */
#include "script/bindings/GLFileObj_imp.h"

#include "engine/formats/GLFileObj.h"
#include "script/bindings/BindingRegistry.h"
#include "script/core/KrellEngineCore.h"

namespace vx {

namespace glfileobj_imp {

// The reader's error as scripts catch it: the line the reader was at when it raised the error.
class EGLOBJFileError : public TObject {
    // The class shares its name with the engine's exception, which is why it sits in a namespace
    // of its own: in the registration below the bare name still means the engine's exception.
    VX_CLASS(EGLOBJFileError, TObject)
public:
    explicit EGLOBJFileError(int32_t lineNo = 0) : lineNo_(lineNo) {}
    int32_t LineNo() const { return lineNo_; }

private:
    // Set once by the constructor and never changed; 0 stands for an error whose line is not
    // known.
    int32_t lineNo_;
};

} // namespace glfileobj_imp

namespace {

// A class function: the class's own answer, whichever class or instance it is called with.
TDataFileCapabilities ObjCapabilitiesOf(TKrellCreation)
{
    return TGLOBJVectorFile::ClassCapabilities();
}

// The stream passes through Referenced before the engine gets its address, here and in the save
// below.
void ObjLoadFromStreamOf(TKrellSelf<TGLOBJVectorFile> self, TStream* aStream)
{
    self->LoadFromStream(&Referenced(aStream));
}

void ObjSaveToStreamOf(TKrellSelf<TGLOBJVectorFile> self, TStream* aStream)
{
    self->SaveToStream(&Referenced(aStream));
}

} // namespace

void RegisterGLFileObj(TBindingUnit& u)
{
    u.IntConstant("BufSize", BufSize);
    u.IntConstant("LineLen", LineLen);

    {
        auto& c = u.Class<TGLOBJVectorFile>();
        c.Method<&ObjCapabilitiesOf>("class function Capabilities : TDataFileCapabilities; override;");
        c.Method<&ObjLoadFromStreamOf>("procedure LoadFromStream(aStream: TStream); override;");
        c.Method<&ObjSaveToStreamOf>("procedure SaveToStream(aStream: TStream); override;");
    }
    {
        using C = glfileobj_imp::EGLOBJFileError;
        u.Class<C>().Property<&C::LineNo, nullptr>("LineNo", "Integer");
        // The converter returns a newly allocated object, which passes to whoever called it. An
        // exception with LineNo 12 gives a script object whose LineNo is 12.
        RegisterHostErrorClass("EGLOBJFileError", [](const Exception& e) -> TObject* {
            const auto* error = dynamic_cast<const EGLOBJFileError*>(&e);
            return new C(error != nullptr ? error->LineNo : 0);
        });
    }
    {
        using C = TGLMTLFile;
        auto& c = u.Class<C>();
        // Both lookups take the material's name first and the property's second; only the vector
        // form takes a default value as well.
        c.Method<&C::MaterialStringProperty>(
            "function MaterialStringProperty(const materialName, propertyName : String) : String;");
        c.Method<&C::MaterialVectorProperty>("function MaterialVectorProperty(const materialName, propertyName : "
                                             "String; const defaultValue : TVector) : TVector;");
        c.Method<&C::Prepare>("procedure Prepare;");
    }
}

void GLFileObj_impInitialization()
{
    RunBindingUnit("GLFileObj_imp", RegisterGLFileObj);
}

void GLFileObj_impFinalization()
{
    FinishBindingUnit("GLFileObj_imp");
}

} // namespace vx
