/* tls_ossllib.cpp - binding of the OpenSSL calls at the first TLS connection. */
#include "ybnet.h"
#include "yorli.h"

#include "tls_ossllib.h"

#include <openssl/opensslv.h>

namespace {

#define OSSL_STR2(v) #v
#define OSSL_STR(v) OSSL_STR2(v)
/* The run-time name of the library built against (its dependency on
 * libcrypto is resolved by the loader). */
const char szLibSsl[] = "libssl.so." OSSL_STR(OPENSSL_SHLIB_VERSION);

const char *const rgszName[] = {
#define OSSL_STRING(name) #name,
    OSSL_NAMES(OSSL_STRING)
#undef OSSL_STRING
};

struct BINDING {
    OSSLLIB lib;
    ERC erc;
};

BINDING BindingLoad()
{
    BINDING binding{};
    static_assert(sizeof(OSSLLIB) == sizeof(rgszName) / sizeof(rgszName[0]) * sizeof(void *),
                  "one pointer per name");
    if (FYorlFault("TLS.Load"))
        binding.erc = ercAbsNotFound;
    else
        binding.erc = YbDllBindAll(szLibSsl, rgszName, sizeof(rgszName) / sizeof(rgszName[0]),
                                   reinterpret_cast<void **>(&binding.lib));
    return binding;
}

} // namespace

const OSSLLIB *PossllibBind(ERC *perc)
{
    static const BINDING binding = BindingLoad();
    *perc = binding.erc;
    return binding.erc == ercAbsNone ? &binding.lib : NULL;
}
