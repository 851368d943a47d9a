// Line log in an edit control (see edtlog.h).

#include "edtlog.h"

#include <cstring>
#include <string>


void AppendEditLine(HWND hwndEdit, const char *sz, int clineMax)
{
    if (hwndEdit == nullptr)
        return;
    // Lines are counted and removed up to their line break, not as the
    // control shows them: a word-wrapping control's EM_GETLINECOUNT and
    // EM_LINELENGTH count a long line's wrapped parts, and removing the
    // first shown part took a fragment of the line and two characters of
    // what followed.
    std::string szText(static_cast<size_t>(GetWindowTextLengthA(hwndEdit)) + 1, '\0');
    szText.resize(static_cast<size_t>(GetWindowTextA(hwndEdit, &szText[0], static_cast<int>(szText.size()))));
    int cline = 1;   // the empty line after the last break included
    for (size_t ich = 0; (ich = szText.find("\r\n", ich)) != std::string::npos; ich += 2)
        cline++;
    size_t cchDrop = 0;
    for (; cline > clineMax; cline--) {
        size_t ichBreak = szText.find("\r\n", cchDrop);
        if (ichBreak == std::string::npos)
            break;
        cchDrop = ichBreak + 2;
    }
    if (cchDrop > 0) {
        SendMessageA(hwndEdit, EM_SETSEL, 0, static_cast<LPARAM>(cchDrop));
        SendMessageA(hwndEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    }
    // An edit control takes 30,000 characters unless told otherwise: 128
    // long lines would be cut off at the end.
    int cchText = GetWindowTextLengthA(hwndEdit);
    size_t cchAfter = static_cast<size_t>(cchText) + (sz ? strlen(sz) : 0) + 2;
    if (static_cast<size_t>(SendMessageA(hwndEdit, EM_GETLIMITTEXT, 0, 0)) < cchAfter)
        SendMessageA(hwndEdit, EM_SETLIMITTEXT, 0, 0);
    SendMessageA(hwndEdit, EM_SETSEL, cchText, cchText);
    SendMessageA(hwndEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(sz ? sz : ""));
    SendMessageA(hwndEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

BOOL FSendLine(HWND hwndTarget, UINT wm, const char *sz)
{
    if (hwndTarget == nullptr || !IsWindow(hwndTarget))
        return FALSE;
    SendMessageA(hwndTarget, wm, 0, reinterpret_cast<LPARAM>(sz ? sz : ""));
    return TRUE;
}
