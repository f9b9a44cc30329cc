#include "dialogs/lock/syslockiteminchdlg.h"

#include "resources/controlids.h"

namespace {
// Flags of the Input Lock: AFC, AEQ, ANR.
constexpr int FLAG_AFC = 0;
constexpr int FLAG_AEQ = 1;
constexpr int FLAG_ANR = 2;
}   // namespace

CSysLockItemInCHDlg::CSysLockItemInCHDlg(CLockContext& ctx, QWidget* pParent)
    : CSysLockItemDlg(ctx, pParent,
                      Shape{.nResource = IDD_LOCK_ITEMS_INPUT,
                            .nItemKind = LOCK_INPUT,
                            .nTitleId = IDC_ITEMS_IN_TITLE,
                            .nTitleEntry = 83,
                            .items = {{IDC_ITEMS_IN_AFC, -1, "1.AFC", FLAG_AFC},
                                      {IDC_ITEMS_IN_ANR, -1, "2.ANR", FLAG_ANR},
                                      {IDC_ITEMS_IN_AEQ, -1, "3.AEQ", FLAG_AEQ}},
                            .nColumns = 3,
                            .nAllId = IDC_ITEMS_IN_ALL,
                            .nAllEntry = 84,
                            .nInfoId = IDC_ITEMS_IN_INFO,
                            .nInfoEntry = 85,
                            .nOkId = IDC_ITEMS_IN_OK,
                            .nOkEntry = 90}) {}
