/*
 * dvcmg.cpp - the pooled device-node list.
 */
#include "dvcmg.h"

#include <string.h>

#include <new>

#include "vzcore.h"

void CopyDvcBounded(DVC *pdvcDst, const DVC *pdvcSrc)
{
    // memmove allows source and destination to overlap or be the same record. The terminators go
    // in afterwards, so a name filling its whole field loses its last character.
    memmove(pdvcDst, pdvcSrc, sizeof(DVC));
    pdvcDst->szName[cchDvcNameMax - 1] = '\0';
    pdvcDst->szConn[cchConnMax - 1] = '\0';
}

int DVCMG::FGrowPool()
{
    /* Left unwritten: a node is written as it is handed out (PnodeTake). */
    DVCBLK *pblkNew = static_cast<DVCBLK *>(::operator new(sizeof(DVCBLK), std::nothrow));
    if (pblkNew == nullptr)
        return 0;
    // PnodeTake indexes fresh nodes in pblk only, so the new block must go in front, and growing
    // while cnodeFresh is above 0 would strand the older block's remaining nodes.
    pblkNew->pblkNext = pblk;
    pblk = pblkNew;
    cnodeFresh = cnodePoolGrow;
    cnodeFree += cnodePoolGrow;
    return 1;
}

/* A node for the list: one handed back before, else the next fresh one,
 * else a new block's first. */
DVCNODE *DVCMG::PnodeTake()
{
    // Fresh nodes go out in array order: cnodeFresh 64 gives index 0, 63 gives index 1, 1 gives
    // index 63. The cnodeFree and cnodeUsed counts are left to FAddNode.
    DVCNODE *pnode = pnodeFree;
    if (pnode != nullptr)
        pnodeFree = pnode->pnodeNext;
    else if (cnodeFresh > 0 || FGrowPool())
        pnode = &pblk->rgnode[cnodePoolGrow - cnodeFresh--];
    return pnode;
}

// Forgets the block list without freeing it, so a list that already owns blocks needs Term first.
int DVCMG::FInit()
{
    pnodeFree = nullptr;
    pnodeUsed = nullptr;
    pblk = nullptr;
    cnodeFresh = 0;
    cnodeFree = 0;
    cnodeUsed = 0;
    return FGrowPool();
}

// Returns the number of nodes the pool held, used or not: two blocks give 128.
int DVCMG::Term()
{
    FClear();
    int cnode = 0;
    while (pblk) {
        DVCBLK *pblkNext = pblk->pblkNext;
        ::operator delete(pblk);
        pblk = pblkNext;
        cnode += cnodePoolGrow;
    }
    // Handed-back nodes lived inside the blocks just deleted, so this pointer would dangle.
    pnodeFree = nullptr;
    cnodeFresh = 0;
    cnodeFree = 0;
    return cnode;
}

// Index 0 is the oldest entry, because FAddNode appends; the cost grows with the index.
DVCNODE *DVCMG::PnodeFromIndex(int inode) const
{
    if (inode < 0 || inode >= cnodeUsed)
        return nullptr;
    DVCNODE *pnode = pnodeUsed;
    for (int i = 0; pnode && i < inode; i++)
        pnode = pnode->pnodeNext;
    return pnode;
}

int DVCMG::FGetDvc(int inode, DVC *pdvc) const
{
    DVCNODE *pnode = PnodeFromIndex(inode);
    if (pnode == nullptr || pdvc == nullptr)
        return 0;
    memcpy(pdvc, &pnode->edvc.dvc, sizeof(DVC));
    return 1;
}

int DVCMG::FGetEdvc(int inode, EDVC *pedvc) const
{
    DVCNODE *pnode = PnodeFromIndex(inode);
    if (pnode == nullptr || pedvc == nullptr)
        return 0;
    memcpy(pedvc, &pnode->edvc, sizeof(EDVC));
    return 1;
}

int DVCMG::FGetNode(int inode, DVCNODE *pnodeOut) const
{
    DVCNODE *pnode = PnodeFromIndex(inode);
    if (pnode == nullptr || pnodeOut == nullptr)
        return 0;
    memcpy(pnodeOut->szDvcPath, pnode->szDvcPath, sizeof(pnode->szDvcPath));
    memcpy(&pnodeOut->edvc, &pnode->edvc, sizeof(EDVC));
    pnodeOut->pnodeNext = nullptr;
    return 1;
}

int DVCMG::FAddNode(const DVCNODE *pnodeIn)
{
    if (pnodeIn == nullptr)
        return 0;
    DVCNODE *pnode = PnodeTake();
    if (pnode == nullptr)
        return 0;
    // A fresh node holds indeterminate bytes, so every field has to be written before it is
    // linked.
    memcpy(pnode->szDvcPath, pnodeIn->szDvcPath, sizeof(pnode->szDvcPath));
    pnode->szDvcPath[cchNodePathMax - 1] = '\0';
    memcpy(&pnode->edvc, &pnodeIn->edvc, sizeof(EDVC));
    pnode->pnodeNext = nullptr;
    DVCNODE **ppnode = &pnodeUsed;
    while (*ppnode)
        ppnode = &(*ppnode)->pnodeNext;
    *ppnode = pnode;
    cnodeFree--;
    cnodeUsed++;
    return 1;
}

// Overwrites the contents but keeps pnodeNext, so the entry stays at its index.
int DVCMG::FModNode(int inode, const DVCNODE *pnodeIn)
{
    DVCNODE *pnode = PnodeFromIndex(inode);
    if (pnode == nullptr || pnodeIn == nullptr)
        return 0;
    memcpy(pnode->szDvcPath, pnodeIn->szDvcPath, sizeof(pnode->szDvcPath));
    pnode->szDvcPath[cchNodePathMax - 1] = '\0';
    memcpy(&pnode->edvc, &pnodeIn->edvc, sizeof(EDVC));
    return 1;
}

int DVCMG::FClear()
{
    while (pnodeUsed) {
        DVCNODE *pnode = pnodeUsed;
        pnodeUsed = pnode->pnodeNext;
        // Wipes the link too, which is why pnodeUsed has already moved on and the free link is set
        // afterwards.
        memset(pnode, 0, sizeof(*pnode));
        pnode->pnodeNext = pnodeFree;
        pnodeFree = pnode;
        cnodeFree++;
    }
    cnodeUsed = 0;
    return 1;
}

int DVCMG::FFindDvc(uint32_t tpt, const char *szName) const
{
    if (szName == nullptr)
        return 0;
    for (DVCNODE *pnode = pnodeUsed; pnode; pnode = pnode->pnodeNext) {
        const DVC &dvc = pnode->edvc.dvc;
        // Only the low 16 bits of the type count: 0x10002 matches 0x0002. The name comparison is
        // case-sensitive and stops at the field's size.
        if ((dvc.dtp & 0xFFFF) == (tpt & 0xFFFF) && strncmp(dvc.szName, szName, cchDvcNameMax) == 0)
            return 1;
    }
    return 0;
}
