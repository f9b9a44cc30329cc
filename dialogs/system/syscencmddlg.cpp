#include "dialogs/system/syscencmddlg.h"

#include "dialogs/accessiblelabel.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "controls/numedit.h"
#include "controls/numspin.h"
#include "controls/sxgroupbox.h"
#include "dialogs/numbered.h"
#include "protocol/protocoldefs.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
constexpr int TEXT_CAPTION = 49;
constexpr int TEXT_DEVICE_ID = 50;
constexpr int TEXT_INPUT_CHANNEL = 51;
constexpr int TEXT_WRITE_DATA = 52;
constexpr int TEXT_READ_DATA = 53;
constexpr int TEXT_DEVICE_PROGRAM = 54;
constexpr int TEXT_LOAD = 55;
constexpr int TEXT_SAVE = 56;
constexpr int TEXT_INPUT = 57;

struct LevelField {
    const char* label;   // the same in both languages
    int type;
    int max;
};
constexpr std::array<LevelField, 3> kLevels{{
    {"AFC", CNumEdit::NUM_TYPE_AFC, AFC_MAX},
    {"ANR", CNumEdit::NUM_TYPE_ANR, ANR_MAX},
    {"AEQ", CNumEdit::NUM_TYPE_AEQ, AEQ_MAX},
}};

QLineEdit* MakeStringField(QWidget* pParent, int id) {
    auto* f = Numbered(new QLineEdit(pParent), id);
    f->setReadOnly(true);
    f->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    f->setMinimumWidth(f->fontMetrics().horizontalAdvance(QString(40, QLatin1Char('0'))));
    return f;
}
}   // namespace

CSysCenCmdDlg::CSysCenCmdDlg(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QString::number(IDD_CENTRAL_COMMAND));
    auto* grid = new QGridLayout(this);
    m_pDeviceLabel = Numbered(new QLabel(this), IDC_CEN_DEVICE_LABEL);
    m_pDevice = Numbered(new QComboBox(this), IDC_CEN_DEVICE);
    m_pDeviceLabel->setBuddy(m_pDevice);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(m_pDeviceLabel);
    deviceRow->addWidget(m_pDevice);
    deviceRow->addStretch(1);
    grid->addLayout(deviceRow, 0, 0, 1, 2);

    // Input channel: the channel, its three levels, the write and read strings.
    m_pInputGroup = Numbered(new CSxGroupBox(this), IDC_CEN_INPUT_GROUP);
    m_pInputGroup->SetCaptionColor(QColor(0x0A, 0x0A, 0x0A));
    {
        auto* l = new QGridLayout(m_pInputGroup);
        m_pInputLabel = Numbered(new QLabel(m_pInputGroup), IDC_CEN_INPUT_LABEL);
        m_pChannel = Numbered(new QComboBox(m_pInputGroup), IDC_CEN_CHANNEL);
        m_pInputLabel->setBuddy(m_pChannel);
        auto* channelRow = new QHBoxLayout;
        channelRow->addWidget(m_pChannel);
        channelRow->addStretch(1);
        l->addWidget(m_pInputLabel, 0, 0);
        l->addLayout(channelRow, 0, 1, 1, 2);
        auto* levels = new QGridLayout;
        for (size_t b = 0; b < kLevels.size(); ++b) {
            auto* label = Numbered(new QLabel(kLevels[b].label, m_pInputGroup), kCenLevelLabel[b]);
            label->setAlignment(Qt::AlignCenter);
            auto* edit = Numbered(new CNumEdit(m_pInputGroup), kCenLevelEdit[b]);
            auto* spin = Numbered(new CNumSpin(m_pInputGroup), kCenLevelSpin[b]);
            edit->SetBkColor(QColor(0xFF, 0xFF, 0xFF));
            edit->SetStep(1.0);
            edit->SetType(kLevels[b].type);
            edit->setAlignment(Qt::AlignCenter);
            edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
            edit->AcceptLevelText(8);
            // Escape first only drops what was typed (see eventFilter).
            edit->installEventFilter(this);
            spin->SetBuddy(edit);
            spin->SetRange(0, kLevels[b].max);
            spin->hide();
            spin->SetPos(0);
            label->setBuddy(edit);
            m_Edits[b] = edit;
            m_Spins[b] = spin;
            levels->addWidget(label, 0, static_cast<int>(b));
            levels->addWidget(edit, 1, static_cast<int>(b), Qt::AlignHCenter);
            connect(edit, &CNumEdit::valueCommitted, this, &CSysCenCmdDlg::BuildWriteReadStrings);
            connect(spin, &CNumSpin::valueCommitted, this, &CSysCenCmdDlg::BuildWriteReadStrings);
        }
        levels->setHorizontalSpacing(24);
        levels->setColumnStretch(3, 1);
        l->addLayout(levels, 1, 1, 1, 2);
        m_pWriteLabel = Numbered(new QLabel(m_pInputGroup), IDC_CEN_WRITE_LABEL);
        m_pWrite = MakeStringField(m_pInputGroup, IDC_CEN_WRITE);
        m_pReadLabel = Numbered(new QLabel(m_pInputGroup), IDC_CEN_READ_LABEL);
        m_pRead = MakeStringField(m_pInputGroup, IDC_CEN_READ);
        m_pWriteLabel->setBuddy(m_pWrite);
        m_pReadLabel->setBuddy(m_pRead);
        l->addWidget(m_pWriteLabel, 2, 0);
        l->addWidget(m_pWrite, 2, 1);
        l->addWidget(m_pReadLabel, 3, 0);
        l->addWidget(m_pRead, 3, 1);
        m_CopyButtons[0] = Numbered(new QPushButton(m_pInputGroup), IDC_CEN_COPY_WRITE);
        m_CopyButtons[1] = Numbered(new QPushButton(m_pInputGroup), IDC_CEN_COPY_READ);
        l->addWidget(m_CopyButtons[0], 2, 2);
        l->addWidget(m_CopyButtons[1], 3, 2);
        l->setColumnStretch(1, 1);
    }
    grid->addWidget(m_pInputGroup, 1, 0, 1, 2);

    // Device program: the number, load or save, the program string.
    m_pProgramGroup = Numbered(new CSxGroupBox(this), IDC_CEN_PROGRAM_GROUP);
    m_pProgramGroup->SetCaptionColor(QColor(0x0A, 0x0A, 0x0A));
    {
        auto* l = new QGridLayout(m_pProgramGroup);
        m_pProgram = Numbered(new QComboBox(m_pProgramGroup), IDC_CEN_PROGRAM);
        m_pLoad = Numbered(new QRadioButton(m_pProgramGroup), IDC_CEN_LOAD);
        m_pSave = Numbered(new QRadioButton(m_pProgramGroup), IDC_CEN_SAVE);
        m_pProgramString = MakeStringField(m_pProgramGroup, IDC_CEN_PROGRAM_STRING);
        m_CopyButtons[2] = Numbered(new QPushButton(m_pProgramGroup), IDC_CEN_COPY_PROGRAM);
        auto* choice = new QHBoxLayout;
        choice->addWidget(m_pProgram);
        choice->addSpacing(12);
        choice->addWidget(m_pLoad);
        choice->addWidget(m_pSave);
        choice->addStretch(1);
        l->addLayout(choice, 0, 0, 1, 2);
        l->addWidget(m_pProgramString, 1, 0);
        l->addWidget(m_CopyButtons[2], 1, 1);
        l->setColumnStretch(0, 1);
    }
    grid->addWidget(m_pProgramGroup, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    for (QPushButton* b : m_CopyButtons)
        b->setAutoDefault(false);   // Enter copies nothing by accident; Space presses the focused one

    for (int id = 1; id <= DEVICE_ID_MAX; ++id)
        m_pDevice->addItem(QString::number(id));
    m_pDevice->setCurrentIndex(0);
    m_pChannel->addItems({"CH1", "CH2"});
    m_pChannel->setCurrentIndex(0);
    ApplyTexts();   // also fills the program list
    m_pProgram->setCurrentIndex(0);
    m_pLoad->setChecked(true);
    BuildWriteReadStrings();
    BuildProgramString();

    connect(m_pDevice, &QComboBox::currentIndexChanged, this, [this] {
        BuildWriteReadStrings();
        BuildProgramString();
    });
    connect(m_pChannel, &QComboBox::currentIndexChanged, this, &CSysCenCmdDlg::BuildWriteReadStrings);
    connect(m_pProgram, &QComboBox::currentIndexChanged, this, &CSysCenCmdDlg::BuildProgramString);
    // Arrow keys move between the two as well as clicks do: the checked one counts.
    for (QRadioButton* r : {m_pLoad, m_pSave})
        connect(r, &QRadioButton::toggled, this, [this](bool bOn) {
            if (bOn)
                BuildProgramString();
        });
    const std::array<QLineEdit*, 3> fields{m_pWrite, m_pRead, m_pProgramString};
    for (size_t i = 0; i < fields.size(); ++i)
        connect(m_CopyButtons[i], &QPushButton::clicked, this,
                [field = fields[i]] { QGuiApplication::clipboard()->setText(field->text()); });
}

void CSysCenCmdDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange)
        ApplyTexts();
    QDialog::changeEvent(pEvent);
}

void CSysCenCmdDlg::ApplyTexts() {
    setWindowTitle(gText[TEXT_CAPTION]);
    m_pDeviceLabel->setText(gText[TEXT_DEVICE_ID]);
    m_pInputGroup->SetCaption(gText[TEXT_INPUT_CHANNEL]);
    m_pInputLabel->setText(gText[TEXT_INPUT]);
    m_pWriteLabel->setText(gText[TEXT_WRITE_DATA]);
    m_pReadLabel->setText(gText[TEXT_READ_DATA]);
    m_pProgramGroup->SetCaption(gText[TEXT_DEVICE_PROGRAM]);
    m_pLoad->setText(gText[TEXT_LOAD]);
    m_pSave->setText(gText[TEXT_SAVE]);
    constexpr std::array<int, 3> kTips{TEXT_TIP_COPY_WRITE, TEXT_TIP_COPY_READ, TEXT_TIP_COPY_PROGRAM};
    for (size_t i = 0; i < m_CopyButtons.size(); ++i) {
        m_CopyButtons[i]->setText(gText[TEXT_COPY]);
        m_CopyButtons[i]->setToolTip(gText[kTips[i]]);
    }
    const QSignalBlocker quiet(m_pProgram);
    const int selected = m_pProgram->currentIndex();
    m_pProgram->clear();
    for (int n = 1; n <= PROGRAM_COUNT; ++n)
        m_pProgram->addItem(gText[TEXT_DEVICE_PROGRAM] + QString::number(n));
    m_pProgram->setCurrentIndex(selected);
    LabelFor(m_pDeviceLabel, m_pDevice);
    LabelFor(m_pInputLabel, m_pChannel);
    LabelFor(m_pWriteLabel, m_pWrite);
    LabelFor(m_pReadLabel, m_pRead);
    m_pProgram->setAccessibleName(AccessibleLabelText(gText[TEXT_DEVICE_PROGRAM]));
    for (QLabel* pLabel : m_pInputGroup->findChildren<QLabel*>())
        if (QWidget* pField = pLabel->buddy();
            pField && pLabel != m_pInputLabel && pLabel != m_pWriteLabel && pLabel != m_pReadLabel)
            LabelFor(pLabel, pField);
}

int CSysCenCmdDlg::DeviceId() const { return m_pDevice->currentIndex() + 1; }

void CSysCenCmdDlg::BuildWriteReadStrings() {
    std::string strWrite, strRead;
    m_Cmd.BuildWriteReadStrings(DeviceId(), m_pChannel->currentIndex() + 1, m_Spins[0]->GetPos(), m_Spins[1]->GetPos(),
                                m_Spins[2]->GetPos(), strWrite, strRead);
    m_pWrite->setText(QString::fromStdString(strWrite));
    m_pRead->setText(QString::fromStdString(strRead));
}

void CSysCenCmdDlg::BuildProgramString() {
    const std::string text = m_Cmd.BuildProgramString(DeviceId(), m_pLoad->isChecked(), m_pProgram->currentIndex() + 1);
    m_pProgramString->setText(QString::fromStdString(text));
}

// Escape in a level field that holds typed text only drops the typing, as in the main window;
// a second Escape closes the dialog.
bool CSysCenCmdDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape) {
        for (CNumEdit* edit : m_Edits) {
            if (edit == pWatched && edit->IsModified()) {
                edit->RevertTyping();
                return true;
            }
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void RunCentralCommandDialog(QWidget* pParent) {
    CSysCenCmdDlg dlg(pParent);
    dlg.exec();
}
