#pragma once
// The application object: creates the objects every window shares, keeps them for the whole
// run, chooses the language and runs the main window.

#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <vector>

#include "protocol/audiodata.h"
#include "protocol/command.h"

class CUSBHid;
class CClientSocket;
class CSerialPort;

// The start-up language when nothing asks for one: the desktop's locale chooses.
inline constexpr int LANG_SYSTEM = -1;

// Chinese for every Chinese locale (mainland, Taiwan, Hong Kong, Singapore, ...), English for
// all others.
int LanguageOfLocale(const QLocale& locale);

class CQM3App {
public:
    // nLanguage: LANG_ENGLISH or LANG_CHINESE as asked for on the command line, or LANG_SYSTEM.
    explicit CQM3App(int nLanguage = LANG_SYSTEM);
    ~CQM3App();
    CQM3App(const CQM3App&) = delete;
    CQM3App& operator=(const CQM3App&) = delete;

    static CQM3App* Instance() { return s_pInstance; }

    // Start-up language: the one asked for, else the one of the desktop's locale.
    int ChooseLanguage() const;
    void FillTextTables(int nLanguage);

    // A closed USB or socket link is never reused: the window swaps in a new object.
    CUSBHid* ReplaceUsbHid();
    CClientSocket* ReplaceSocket();

    CAudioData* m_pAudioData = nullptr;
    CSerialPort* m_pSerial = nullptr;
    CUSBHid* m_pUsbHid = nullptr;
    CUSBHid* m_pUsbHidUpdate = nullptr;
    CClientSocket* m_pSocket = nullptr;
    QStringList* m_pSearchList = nullptr;
    CCommand* m_pCommand = nullptr;

private:
    int m_nAskedLanguage = LANG_SYSTEM;
    std::unique_ptr<CAudioData> m_AudioData;
    std::unique_ptr<CCommand> m_Command;
    std::unique_ptr<CSerialPort> m_Serial;
    std::unique_ptr<CUSBHid> m_UsbHid;
    std::unique_ptr<CUSBHid> m_UsbHidUpdate;
    // Replaced USB links, closed, until the event that replaced them has been handled: the
    // replacement may come from inside the old link's own delivery (its lost handler).
    std::vector<std::unique_ptr<CUSBHid>> m_RetiredUsbHids;
    QTimer m_RetireTimer;
    std::unique_ptr<CClientSocket> m_Socket;
    std::unique_ptr<QStringList> m_SearchList;
    // Qt's own texts (standard buttons, file dialogs) in Chinese; none in English.
    std::unique_ptr<QTranslator> m_QtTranslator;

    static CQM3App* s_pInstance;
};
