#include "dialogs/lock/syslockitemdlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/qm3app.h"
#include "app/windowmessage.h"
#include "protocol/tables.h"
#include "resources/controlids.h"
#include "resources/texts.h"

CSysLockItemDlg::CSysLockItemDlg(CLockContext& ctx, QWidget* pParent, const Shape& shape)
    : CSysLockDlgBase(ctx, shape.nResource, pParent), m_nItemKind(shape.nItemKind) {
    constexpr int TEXT_CAPTION = 82;
    SetCaption(TEXT_CAPTION, TEXT_CAPTION);
    {
        auto lock = m_Ctx.m_App.m_pCommand->Lock();
        LockRecord& r = gLockRecords[0];
        if (m_nItemKind == LOCK_SYSTEM) {
            r.UnpackSystem();
            m_bLocked.assign(r.m_bSystemLocked, r.m_bSystemLocked + SYSTEM_LOCK_ITEMS);
        } else {
            r.UnpackInput();
            m_bLocked.assign(r.m_bInputLocked, r.m_bInputLocked + INPUT_LOCK_ITEMS);
        }
    }

    QGridLayout* body = Body();
    int row = 0;
    body->addWidget(AddText(shape.nTitleId, shape.nTitleEntry, shape.nTitleEntry, 0), row++, 0, 1, shape.nColumns);
    auto* items = new QGridLayout;
    items->setContentsMargins(16, 0, 0, 0);
    for (size_t i = 0; i < shape.items.size(); ++i) {
        const ItemBox& item = shape.items[i];
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::number(item.nId));
        if (item.nEntry >= 0)
            Localise(box, item.nEntry, item.nEntry);
        else
            box->setText(QString::fromUtf8(item.pszFixed));
        box->setChecked(m_bLocked[static_cast<size_t>(item.nFlag)] != 0);
        connect(box, &QCheckBox::clicked, this, [this, i] { OnItemClicked(i); });
        m_Boxes.push_back(box);
        m_nFlagOf.push_back(item.nFlag);
        // Down the columns, as the items are numbered.
        const int rows = (static_cast<int>(shape.items.size()) + shape.nColumns - 1) / shape.nColumns;
        items->addWidget(box, static_cast<int>(i) % rows, static_cast<int>(i) / rows);
    }
    body->addLayout(items, row++, 0, 1, shape.nColumns);
    m_pAll = new QCheckBox(this);
    m_pAll->setObjectName(QString::number(shape.nAllId));
    Localise(m_pAll, shape.nAllEntry, shape.nAllEntry);
    m_pAll->setChecked(AllChecked());
    connect(m_pAll, &QCheckBox::clicked, this, &CSysLockItemDlg::OnAllClicked);
    body->addWidget(m_pAll, row++, 0, 1, shape.nColumns);
    for (int i = 0; i < ITEMS_INFO_COUNT; ++i)
        body->addWidget(AddText(shape.nInfoId + i, shape.nInfoEntry + i, shape.nInfoEntry + i), row++, 0, 1,
                        shape.nColumns);
    QPushButton* ok = AddButton(shape.nOkId, shape.nOkEntry, shape.nOkEntry, [this] { OnOk(); });
    AddFootButton(ok);
    SetDefaultButton(ok);
}

bool CSysLockItemDlg::AllChecked() const {
    for (const QCheckBox* box : m_Boxes)
        if (!box->isChecked())
            return false;
    return true;
}

void CSysLockItemDlg::OnItemClicked(size_t nBox) {
    int& flag = m_bLocked[static_cast<size_t>(m_nFlagOf[nBox])];
    flag = flag ? 0 : 1;
    m_Boxes[nBox]->setChecked(flag != 0);
    m_pAll->setChecked(AllChecked());
}

void CSysLockItemDlg::OnAllClicked() {
    // The box has already toggled itself: what counts is whether every item was checked.
    const int lock = AllChecked() ? 0 : 1;
    for (size_t i = 0; i < m_Boxes.size(); ++i) {
        m_bLocked[static_cast<size_t>(m_nFlagOf[i])] = lock;
        m_Boxes[i]->setChecked(lock != 0);
    }
    m_pAll->setChecked(lock != 0);
}

void CSysLockItemDlg::OnOk() {
    const int kind = m_nItemKind;
    const std::vector<int> flags = m_bLocked;
    const bool sent = SendBlock(kind, [&](LockRecord& r) {
        if (kind == LOCK_SYSTEM) {
            std::copy(flags.begin(), flags.end(), r.m_bSystemLocked);
            r.PackSystem();
        } else {
            std::copy(flags.begin(), flags.end(), r.m_bInputLocked);
            r.PackInput();
        }
    });
    if (sent && m_Ctx.m_pMainWnd)
        PostWindowMessage(m_Ctx.m_pMainWnd, kind == LOCK_SYSTEM ? MsgTypeApplySystemLock : MsgTypeApplyInputLock);
    CloseThenOpen(LockStep{});
}
