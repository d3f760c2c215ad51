#include "script/bindings/SBaseZIP_imp.h"

#include "kernel/SBaseZIP.h"
#include "script/bindings/BindingRegistry.h"

namespace vx {

namespace {

// The kernel's routines read and write both streams unchecked; a script may pass nil.
void CompressStreamOf(TStream* inpStream, TStream* outStream)
{
    CompressStream(&Referenced(inpStream), &Referenced(outStream));
}

void DecompressStreamOf(TStream* inpStream, TStream* outStream)
{
    DecompressStream(&Referenced(inpStream), &Referenced(outStream));
}

} // namespace

void RegisterSBaseZIP(TBindingUnit& u)
{
    u.Routine<&CompressStreamOf>("procedure CompressStream(inpStream, outStream: TStream);");
    u.Routine<&DecompressStreamOf>("procedure DecompressStream(inpStream, outStream: TStream);");
}

void SBaseZIP_impInitialization()
{
    RunBindingUnit("SBaseZIP_imp", RegisterSBaseZIP);
}

void SBaseZIP_impFinalization()
{
    FinishBindingUnit("SBaseZIP_imp");
}

} // namespace vx
