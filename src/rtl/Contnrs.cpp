#include "rtl/Contnrs.h"

namespace vx {

TObjectList::~TObjectList()
{
    // The base destructor cannot reach this class's Notify any more, so the owned objects go here.
    Clear();
}

void TObjectList::Notify(void* ptr, TListNotification action)
{
    if (ownsObjects_ && action == lnDeleted)
        delete static_cast<TObject*>(ptr);
    TList::Notify(ptr, action);
}

} // namespace vx
