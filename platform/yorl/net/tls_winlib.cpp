/* tls_winlib.cpp - binding of the Windows TLS client's calls at the first TLS connection. */
#include "tls_winlib.h"

#include <string>

namespace {

const char *const rgszSecur32[] = {
#define WINTLS_STRING(name) #name,
    WINTLS_SECUR32_NAMES(WINTLS_STRING)
};
const char *const rgszCrypt32[] = {
    WINTLS_CRYPT32_NAMES(WINTLS_STRING)
#undef WINTLS_STRING
};
const size_t cSecur32 = sizeof(rgszSecur32) / sizeof(rgszSecur32[0]);
const size_t cCrypt32 = sizeof(rgszCrypt32) / sizeof(rgszCrypt32[0]);

struct BINDING {
    WINTLSLIB lib;
    ERC erc;
};

/* A library of the system folder, by its full path (never one found
 * beside the program or in the current folder). */
std::string SzSystemLib(const char *szName)
{
    char szDir[MAX_PATH];
    UINT cch = GetSystemDirectoryA(szDir, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH)
        return szName;
    return std::string(szDir, cch) + "\\" + szName;
}

BINDING BindingLoad()
{
    static_assert(sizeof(WINTLSLIB) == (cSecur32 + cCrypt32) * sizeof(void *), "one pointer per name");
    BINDING binding{};
    void **rgpfn = reinterpret_cast<void **>(&binding.lib);
    if (FYorlFault("TLS.Load"))
        binding.erc = ercAbsNotFound;
    else
        binding.erc = YbDllBindAll(SzSystemLib("secur32.dll").c_str(), rgszSecur32, cSecur32, rgpfn);
    if (binding.erc == ercAbsNone)
        binding.erc = YbDllBindAll(SzSystemLib("crypt32.dll").c_str(), rgszCrypt32, cCrypt32, rgpfn + cSecur32);
    return binding;
}

} // namespace

const WINTLSLIB *PwintlslibBind(ERC *perc)
{
    static const BINDING binding = BindingLoad();
    *perc = binding.erc;
    return binding.erc == ercAbsNone ? &binding.lib : NULL;
}
