// The eight plug-ins as the tests expect them (bsexpect.h).

#include "bsexpect.h"

namespace {

// Turns each entry of a strings.inc into one {id, text} pair of the map that includes it, so the
// macro has to stay defined until the last include. If an id came twice, the map would keep just
// one of the texts.
#define BSSTR(id, text) {id, text},
const std::map<uint32_t, std::string> mpCorvale = {
#include "corvale/strings.inc"
};
const std::map<uint32_t, std::string> mpPentra = {
#include "pentra/strings.inc"
};
const std::map<uint32_t, std::string> mpMiravo3 = {
#include "miravo3/strings.inc"
};
const std::map<uint32_t, std::string> mpMiravo2 = {
#include "miravo2/strings.inc"
};
const std::map<uint32_t, std::string> mpMiravo = {
#include "miravo/strings.inc"
};
const std::map<uint32_t, std::string> mpTullen2 = {
#include "tullen2/strings.inc"
};
const std::map<uint32_t, std::string> mpTullen = {
#include "tullen/strings.inc"
};
const std::map<uint32_t, std::string> mpHarwick = {
#include "harwick/strings.inc"
};
#undef BSSTR

} // namespace

const std::vector<BSEXPECT> &RgbsExpect()
{
    // Built on the first call by copying the maps above, so it must not be called from another
    // file's static initializers. The table tests pair their own arrays with these rows by index:
    // moving a row means moving theirs too.
    static const std::vector<BSEXPECT> rg = {
        {"007 - Corvale", &g_bsbCorvale, mpCorvale, {"Unknown", "Corvale"}},
        {"00C - Pentra", &g_bsbPentra, mpPentra, {"Unknown", "Pentra"}},
        {"00D - Miravo3", &g_bsbMiravo3, mpMiravo3, {"Unknown", "Miravo3"}},
        {"006 - Miravo2", &g_bsbMiravo2, mpMiravo2, {"Unknown", "Miravo2 - 500", "Miravo2 - 1200"}},
        {"003 - Miravo", &g_bsbMiravo, mpMiravo, {"Unknown", "Miravo - 200", "Miravo - 400", "Miravo - 1000"}},
        {"008 - Tullen2", &g_bsbTullen2, mpTullen2, {"Unknown", "Tullen2 - 100", "Tullen2 - 250"}},
        {"004 - Tullen", &g_bsbTullen, mpTullen, {"Unknown", "Tullen - 100", "Tullen - 250"}},
        {"301 - Harwick", &g_bsbHarwick, mpHarwick, {"Unknown", "Harwick", "Harwick"}},
    };
    return rg;
}

bool FHostTabName(const std::string &sz)
{
    // The match is exact and case-sensitive; the empty text that Sz gives for an unknown id is no
    // host tab.
    return sz == "Config" || sz == "Register I/O" || sz == "File I/O" || sz == "I/O Ex" || sz == "Settings";
}
