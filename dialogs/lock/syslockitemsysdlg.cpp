#include "dialogs/lock/syslockitemsysdlg.h"

#include "resources/controlids.h"

namespace {
CSysLockItemDlg::Shape SystemShape() {
    constexpr int TEXT_ITEM1 = 92;   // items 1..8: entries 92..99
    CSysLockItemDlg::Shape shape{.nResource = IDD_LOCK_ITEMS_SYSTEM,
                                 .nItemKind = LOCK_SYSTEM,
                                 .nTitleId = IDC_ITEMS_SYS_TITLE,
                                 .nTitleEntry = 91,
                                 .items = {},
                                 .nColumns = 2,
                                 .nAllId = IDC_ITEMS_SYS_ALL,
                                 .nAllEntry = 100,
                                 .nInfoId = IDC_ITEMS_SYS_INFO,
                                 .nInfoEntry = 101,
                                 .nOkId = IDC_ITEMS_SYS_OK,
                                 .nOkEntry = 106};
    for (int i = 0; i < SYSTEM_LOCK_ITEMS; ++i)
        shape.items.push_back({IDC_ITEMS_SYS_ITEM1 + i, TEXT_ITEM1 + i, nullptr, i});
    return shape;
}
}   // namespace

CSysLockItemSysDlg::CSysLockItemSysDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockItemDlg(ctx, pParent, SystemShape()) {}
