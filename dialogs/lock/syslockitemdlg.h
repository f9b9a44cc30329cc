#pragma once
// What the two item dialogs share: one box per lockable item, an all-items box, the notes, and
// OK, which sends the lock's block with the items as checked. Closing without OK sends nothing
// and changes nothing.

#include <vector>

#include "dialogs/lock/syslockdlgbase.h"

class QCheckBox;

class CSysLockItemDlg : public CSysLockDlgBase {
    Q_OBJECT

public:
    struct ItemBox {
        int nId;
        int nEntry;   // its text from the table, or -1 for the fixed text
        const char* pszFixed;
        int nFlag;   // index into the lock's unpacked flags
    };
    struct Shape {
        int nResource;
        int nItemKind;   // the lock the items belong to: LOCK_INPUT or LOCK_SYSTEM
        int nTitleId, nTitleEntry;
        std::vector<ItemBox> items;
        int nColumns;
        int nAllId, nAllEntry;
        int nInfoId, nInfoEntry;   // ITEMS_INFO_COUNT texts from these on
        int nOkId, nOkEntry;
    };

    void OnItemClicked(size_t nBox);
    void OnAllClicked();
    void OnOk();

protected:
    CSysLockItemDlg(CLockContext& ctx, QWidget* pParent, const Shape& shape);

private:
    bool AllChecked() const;

    int m_nItemKind;
    std::vector<QCheckBox*> m_Boxes;
    std::vector<int> m_nFlagOf;   // by box
    std::vector<int> m_bLocked;   // the unpacked flags as the boxes show them
    QCheckBox* m_pAll = nullptr;
};
