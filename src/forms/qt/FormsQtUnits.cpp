/*
 * Ties the Qt side's sections into one table held by a single TLibraryStartup, which
 * InitializeFormsQtUnits and FinalizeFormsQtUnits drive. The sections are thin calls to register
 * functions, so a program gets its Qt backends by calling the initialiser and not by static
 * constructors. The model's own start-up pair is handed over as the prerequisite of the table.
 */
#include "forms/qt/FormsQtUnits.h"

#include "forms/FormsUnits.h"
#include "forms/qt/FormsQtUnitSections.h"
#include "forms/qt/ImgView32Qt.h"
#include "forms/qt/LazyStringTreeQt.h"
#include "forms/qt/PropertyInspectorQt.h"
#include "forms/qt/QtBackends.h"
#include "forms/qt/QtStdBackends.h"
#include "forms/qt/QtWidgetSet.h"

#include "rtl/UnitStartup.h"

namespace vx {

void QtBackendsInitialization()
{
    RegisterQtBackends();
}

void QtBackendsFinalization()
{
    UnregisterQtBackends();
}

void QtStdBackendsInitialization()
{
    RegisterQtStdBackends();
}

void QtStdBackendsFinalization()
{
    UnregisterQtStdBackends();
}

void QtWidgetSetInitialization()
{
    RegisterWidgetSet(&QtWidgetSet());
}

void QtWidgetSetFinalization()
{
    // Clears the registration while it still holds this widget set, so one registered later by
    // other code stays in place.
    if (RegisteredWidgetSet() == &QtWidgetSet())
        RegisterWidgetSet(nullptr);
}

void PropertyInspectorQtInitialization()
{
    RegisterPropertyInspectorBackend();
}

void PropertyInspectorQtFinalization()
{
    UnregisterPropertyInspectorBackend();
}

void ImgView32QtInitialization()
{
    RegisterImgView32Backend();
}

void ImgView32QtFinalization()
{
    UnregisterImgView32Backend();
}

void LazyStringTreeQtInitialization()
{
    RegisterLazyStringTreeBackend();
}

void LazyStringTreeQtFinalization()
{
    UnregisterLazyStringTreeBackend();
}

namespace {

TLibraryStartup& FormsQtStartup()
{
    // Built at the first call and shared by both entry points, so that finalising works on the
    // same object that initialising did.
    static TLibraryStartup startup(
        {{InitializeFormsUnits, FinalizeFormsUnits}},
        {
            {"QtBackends", QtBackendsInitialization, QtBackendsFinalization},
            {"QtStdBackends", QtStdBackendsInitialization, QtStdBackendsFinalization},
            {"QtWidgetSet", QtWidgetSetInitialization, QtWidgetSetFinalization},
            {"PropertyInspectorQt", PropertyInspectorQtInitialization, PropertyInspectorQtFinalization},
            {"ImgView32Qt", ImgView32QtInitialization, ImgView32QtFinalization},
            {"LazyStringTreeQt", LazyStringTreeQtInitialization, LazyStringTreeQtFinalization},
        });
    return startup;
}

} // namespace

void InitializeFormsQtUnits()
{
    FormsQtStartup().Initialize();
}

void FinalizeFormsQtUnits()
{
    FormsQtStartup().Finalize();
}

} // namespace vx
