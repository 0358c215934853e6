// The COM run-time stand-in: each thread keeps how often it was initialised and for which model,
// so that nested and unbalanced calls behave as the launcher's callers expect of COM.
#include "ce_com.h"

static thread_local DWORD comInitCount;
static thread_local DWORD comModel;

HRESULT CoInitializeEx(void* reserved, DWORD coInit)
{
    if (reserved != NULL)
        return E_INVALIDARG;
    // Only the model bit matters; the other flags are hints.
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (comInitCount == 0) {
        comModel = model;
        comInitCount = 1;
        return S_OK;
    }
    if (model != comModel)
        return RPC_E_CHANGED_MODE;
    comInitCount++;
    return S_FALSE;
}

void CoUninitialize(void)
{
    if (comInitCount > 0)
        comInitCount--;
}

extern "C" DWORD ce_CoInitCount(void)
{
    return comInitCount;
}
