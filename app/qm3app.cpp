#include "app/qm3app.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "links/clientsocket.h"
#include "links/serialport.h"
#include "links/usbhid.h"
#include "resources/apptexts.h"
#include "resources/texts.h"

CQM3App* CQM3App::s_pInstance = nullptr;

int LanguageOfLocale(const QLocale& locale) {
    return locale.language() == QLocale::Chinese ? LANG_CHINESE : LANG_ENGLISH;
}

CQM3App::CQM3App(int nLanguage) : m_nAskedLanguage(nLanguage) {
    // The engine comes first here because the links hand their bytes to it; the serial port
    // is attached right after, before anything can use it.
    m_AudioData = std::make_unique<CAudioData>();
    m_Command = std::make_unique<CCommand>();
    m_Serial = std::make_unique<CSerialPort>();
    m_Command->SetSerialPort(m_Serial.get());
    m_UsbHid = std::make_unique<CUSBHid>(m_Command.get());
    m_UsbHidUpdate = std::make_unique<CUSBHid>(m_Command.get());
    m_Socket = std::make_unique<CClientSocket>();
    m_Socket->SetCommand(m_Command.get());
    m_SearchList = std::make_unique<QStringList>();

    m_pAudioData = m_AudioData.get();
    m_pCommand = m_Command.get();
    m_pSerial = m_Serial.get();
    m_pUsbHid = m_UsbHid.get();
    m_pUsbHidUpdate = m_UsbHidUpdate.get();
    m_pSocket = m_Socket.get();
    m_pSearchList = m_SearchList.get();
    m_RetireTimer.setSingleShot(true);
    m_RetireTimer.setInterval(0);
    QObject::connect(&m_RetireTimer, &QTimer::timeout, [this] { m_RetiredUsbHids.clear(); });

    AddProgramTexts();
    gLanguage = ChooseLanguage();
    FillTextTables(gLanguage);
    s_pInstance = this;
}

CQM3App::~CQM3App() {
    if (s_pInstance == this)
        s_pInstance = nullptr;
    // Readers and sockets stop before the engine they feed goes away.
    m_RetireTimer.stop();
    m_RetiredUsbHids.clear();
    m_UsbHid.reset();
    m_UsbHidUpdate.reset();
    m_Socket.reset();
    m_Command->SetSerialPort(nullptr);
    m_Serial.reset();
}

int CQM3App::ChooseLanguage() const {
    if (m_nAskedLanguage == LANG_ENGLISH || m_nAskedLanguage == LANG_CHINESE)
        return m_nAskedLanguage;
    return LanguageOfLocale(QLocale::system());
}

void CQM3App::FillTextTables(int nLanguage) {
    ::FillTextTables(nLanguage);
    if (!QCoreApplication::instance())
        return;
    if (m_QtTranslator) {
        QCoreApplication::removeTranslator(m_QtTranslator.get());
        m_QtTranslator.reset();
    }
    if (nLanguage != LANG_CHINESE)
        return;
    // "qt_zh_CN" pulls in the catalogues of the Qt modules we use; without the package the
    // standard dialogs stay in English, which is all that can be done then.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_QtTranslator = std::move(translator);
    }
}

CUSBHid* CQM3App::ReplaceUsbHid() {
    // Not destroyed here: a lost device's handler closes the link from inside the old object's
    // delivery loop, which goes on to its next queued report once the handler returns.
    if (m_UsbHid) {
        m_RetiredUsbHids.push_back(std::move(m_UsbHid));
        m_RetireTimer.start();
    }
    m_UsbHid = std::make_unique<CUSBHid>(m_Command.get());
    m_pUsbHid = m_UsbHid.get();
    return m_pUsbHid;
}

CClientSocket* CQM3App::ReplaceSocket() {
    m_Socket = std::make_unique<CClientSocket>();
    m_Socket->SetCommand(m_Command.get());
    m_pSocket = m_Socket.get();
    return m_pSocket;
}
