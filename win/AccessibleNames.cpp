/*
 * Gives controls names and descriptions through the accessibility property service, and keeps the
 * names in a map of its own that NameOf reads.
 */
#include "AccessibleNames.h"

#include <initguid.h>
#include <objbase.h>
#include <oleacc.h>

TAccessibleNames::TAccessibleNames() {
    void* services = nullptr;
    // COM must already be initialised on this thread; on failure Services stays null, which the
    // setters check.
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAccPropServices, &services)))
        Services = static_cast<IAccPropServices*>(services);
}

TAccessibleNames::~TAccessibleNames() {
    if (Services)
        Services->Release();
}

void TAccessibleNames::Set(HWND control, const std::wstring& name) {
    // Recorded before the service is tried; a later name replaces the earlier one.
    if (control)
        Given[control] = name;
    if (Services && control)
        Services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 PROPID_ACC_NAME, name.c_str());
}

std::wstring TAccessibleNames::NameOf(HWND control) const {
    const auto found = Given.find(control);
    return found == Given.end() ? std::wstring() : found->second;
}

void TAccessibleNames::SetDescription(HWND control, const std::wstring& description) {
    // Unlike a name, a description is not kept, so without the service it is lost.
    if (Services && control)
        Services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 PROPID_ACC_DESCRIPTION, description.c_str());
}
