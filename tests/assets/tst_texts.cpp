#include "resources/texts.h"

#include <QTest>

class TstTexts : public QObject
{
    Q_OBJECT

private slots:
    void init() { FillTextTables(LANG_ENGLISH); }

    void spotChecks_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        auto row = [](int entry, const char* en, const char* zh) {
            QTest::addRow("%d", entry) << entry << QString::fromUtf8(en) << QString::fromUtf8(zh);
        };
        row(0, "Device Program", "设备程序");
        row(10, "OK", "确认");
        row(16, "Program call from device succeeded", "Q从设备调用程序成功");
        row(17, "Are you sure to delete?", "确定删除");
        row(23, "OK", "确定");
        row(27, "NetWork", "网络连接");
        row(32, "wifi CONNECTION", "wifi连接");
        row(57, "Input", "通道选择");
        row(65, "LIMIT 1 for \"Input Lock\":", "“输入锁定”权限方式1：");
        row(66, "LIMIT 2 for \"Input Lock\" :", "“输入锁定”权限方式2：");
        row(69, "\"Input Lock\"Password Setup Tips:", "“输入锁定”权限提示：");
        row(80,
            "2,\"Set password\" operation is successful, the next time into the \"System lock\" interface, You must "
            "enter password, so be sure to remember the \"Systen Lock\" password!Otherwise of the \"DeviceSystem "
            "Data\" will not be able to modify the lock item!",
            "2、“设置密码”操作成功后，下次进入“系统锁定”界面，将必须输入权限密码，所以务必记住“系统锁定”的权限密码！"
            "否则以后“该组程序”的输入参数将无法修改锁定项！");
        row(87, "2.Parameters marked \"√\" locked, cannot be edited or displayed. The report can not be viewed either.",
            "2.标记“√”的参数被锁定，不允许编辑，不显示，“报告”中也不可查看。");
        row(97, "6.485 Bandrate", "6.485波特率");
        row(105, "4.\"Device System Data\" is the defualt and cannot be locked.",
            "4.设备“程序”中没有“程序名称”的程序组为默认工厂程序，没有锁定。");
        row(108, "Please enter the 6-digit password", "请设置6位\"输入锁定\"密码：");
        row(112, "\"Input Lock\" Password Setup Tips:", "\"输入锁定\"密码提示：");
        row(130, "Input Password", "输入密码");
        row(136, "lnfo: This operation will modify the originalcode!", "提示：本次操作成功会修改原密码!");
        row(146, "\"Input Lock\"Password Wrong!", "\"输入锁定\"密码错误!");
        row(152,
            "Note: Ater unlocking the \"Input Lock\" password, you can select \"No Password\" to enter the \"Input "
            "Lock\" menu.Please consider carefully!",
            "注意：解除“输入锁定”密码后，将可以选择“无密码”方式进入“输入锁定”菜单，请慎重考虑！");
        row(157, "This operation does not remove the \"system Lock\" password, back to the next",
            "本操作不解除“系统锁定”密码，回到上一级！");
        row(161, "\"Input Lock\" password has been modify!", "“输入锁定密码”已修改！");
        row(169, "Exit", "退出");
    }

    void spotChecks()
    {
        QFETCH(int, entry);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(gTextEnglish[entry], english);
        QCOMPARE(gTextChinese[entry], chinese);
        QCOMPARE(gText[entry], english);
        FillTextTables(LANG_CHINESE);
        QCOMPARE(gText[entry], chinese);
    }

    // Every used entry has a text in both languages; the free entries stay empty.
    void usedAndFreeEntries()
    {
        for (int language : {LANG_ENGLISH, LANG_CHINESE}) {
            FillTextTables(language);
            for (int i = 0; i < TEXT_COUNT; ++i) {
                QCOMPARE(gTextEnglish[i].isEmpty(), i >= TEXT_USED);
                QCOMPARE(gTextChinese[i].isEmpty(), i >= TEXT_USED);
                QCOMPARE(gText[i].isEmpty(), i >= TEXT_USED);
            }
        }
    }

    // A refill restores texts that were overwritten, in the language tables and the current one.
    void refillRestoresOverwrittenTexts()
    {
        gTextEnglish[3].clear();
        gTextChinese[3] = QStringLiteral("x");
        gText[15] = QStringLiteral("y");
        FillTextTables(LANG_CHINESE);
        QCOMPARE(gTextEnglish[3], QStringLiteral("Save"));
        QCOMPARE(gTextChinese[3], QString::fromUtf8("保存"));
        QCOMPARE(gText[15], QString::fromUtf8("保存程序到设备成功"));
    }

    // Toggling there and back gives the first language's table in all entries.
    void toggleTwiceRestoresEveryEntry()
    {
        QStringList first;
        for (int i = 0; i < TEXT_COUNT; ++i)
            first << gText[i];
        FillTextTables(LANG_CHINESE);
        int differing = 0;
        for (int i = 0; i < TEXT_USED; ++i)
            differing += gText[i] != first[i] ? 1 : 0;
        QVERIFY(differing > TEXT_USED / 2);
        FillTextTables(LANG_ENGLISH);
        for (int i = 0; i < TEXT_COUNT; ++i)
            QCOMPARE(gText[i], first[i]);
    }

    void languageValuesAndFixedTexts()
    {
        QCOMPARE(LANG_ENGLISH, 1);
        QCOMPARE(LANG_CHINESE, 0);
        QCOMPARE(gLanguage, LANG_ENGLISH);
        QCOMPARE(QString::fromUtf8(TEXT_WINDOW_CAPTION), QStringLiteral("Version:RZ-SV1.02"));
        QCOMPARE(QString::fromUtf8(TEXT_LOCKED_FIELD), QString(QChar(0x9501)) + QChar(0x5B9A)); // 锁定
        QCOMPARE(QString::fromUtf8(TEXT_SERIAL_CANNOT_OPEN).size(), 7);
    }
};

QTEST_APPLESS_MAIN(TstTexts)
#include "tst_texts.moc"
