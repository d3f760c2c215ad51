// ApplicationFileIO_imp: the file-access hooks and data files of ApplicationFileIO for scripts.
#pragma once

namespace vx {

class TBindingUnit;

// The unit's lines, one per declaration.
void RegisterApplicationFileIO(TBindingUnit& unit);
// Its start-up sections: the registration runs once; the finalisation only counts.
void ApplicationFileIO_impInitialization();
void ApplicationFileIO_impFinalization();

} // namespace vx
