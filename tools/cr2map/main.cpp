/*
 * cr2map - writes the CoolRunner-II map files ("<NAME>.map") of the parts
 * whose fuse layout tables are given ("<name>.layout.xz" or "<name>.layout"
 * in TABLES) into a folder (the project keeps them in data/xbr/).
 *
 *   cr2map TABLES FOLDER
 */
#include <stdio.h>

#include <string>

#include "cr2gen.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: cr2map TABLES FOLDER\n");
        return 2;
    }
    int cwritten = 0;
    for (const CR2PART &part : RgpartCr2()) {
        std::string strTable, strErr;
        if (!FReadLayoutTable(argv[1], part, &strTable)) {
            fprintf(stderr, "cr2map: no layout table for %s in %s\n", part.szName, argv[1]);
            continue;
        }
        CR2LAYOUT lay;
        if (!FLayoutOfTable(part, strTable, &lay, &strErr)) {
            fprintf(stderr, "cr2map: the layout table of %s: %s\n", part.szName, strErr.c_str());
            return 1;
        }
        std::string strPath = std::string(argv[2]) + "/" + part.szName + ".map";
        std::string strTmp = strPath + ".tmp";
        std::string strText = StrCr2Map(part, lay);
        FILE *pf = fopen(strTmp.c_str(), "wb");
        if (pf == nullptr || fwrite(strText.data(), 1, strText.size(), pf) != strText.size() || fclose(pf) != 0 ||
            rename(strTmp.c_str(), strPath.c_str()) != 0) {
            fprintf(stderr, "cr2map: cannot write %s\n", strPath.c_str());
            return 1;
        }
        printf("%s: %u rows of %u cells, %u fuses\n", strPath.c_str(), part.crow, part.cbitRow, part.cfuse);
        cwritten++;
    }
    return cwritten > 0 ? 0 : 1;
}
