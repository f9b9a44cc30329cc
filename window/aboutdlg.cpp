#include "window/aboutdlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "resources/apptexts.h"
#include "resources/artwork.h"
#include "resources/controlids.h"
#include "resources/texts.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QString::number(IDD_ABOUT));
    setWindowTitle(gText[TEXT_ABOUT_CAPTION_L]);
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(RenderSkin(128, QSize(48, 48), devicePixelRatioF()));
    auto* version = new QLabel(gText[TEXT_ABOUT_VERSION_L], this);
    auto* notice = new QLabel(QStringLiteral("Control program for the two-channel feedback and noise processor"), this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(gText[TEXT_ABOUT_OK_L], QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(version, 0, 1);
    grid->addWidget(notice, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    setFixedSize(sizeHint());
}
