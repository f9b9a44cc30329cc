#include "window/startoptions.h"

#include <QCommandLineParser>

#include "resources/texts.h"

StartOptions ParseStartOptions(const QStringList& arguments) {
    StartOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Control program for the two-channel audio processor."));
    // Our own help option: Qt's adds --help-all, whose Qt options only process() could print.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help."));
    parser.addOption(helpOption);
    const QCommandLineOption langOption(
        QStringLiteral("lang"),
        QStringLiteral("Language of the user interface: en (English) or zh (Chinese). Without it the "
                       "desktop's locale chooses: Chinese for a Chinese locale, English otherwise."),
        QStringLiteral("en|zh"));
    parser.addOption(langOption);
    const QCommandLineOption connectOption(
        QStringLiteral("connect"),
        QStringLiteral("Start connecting at once to LINK: usb, net:ADDRESS, wifi:ADDRESS or rs485:PATH,ID. "
                       "Nothing of it is kept for the next run."),
        QStringLiteral("LINK"));
    parser.addOption(connectOption);

    // parse() rather than process(): process() would end a usage error itself, with status 1.
    if (!parser.parse(arguments)) {
        options.strError = parser.errorText();
        return options;
    }
    if (parser.isSet(helpOption)) {
        options.bHelp = true;
        options.strHelp = parser.helpText();
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.strError = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return options;
    }
    if (parser.isSet(langOption)) {
        const QString value = parser.value(langOption);
        if (value == QLatin1String("en"))
            options.nLanguage = LANG_ENGLISH;
        else if (value == QLatin1String("zh"))
            options.nLanguage = LANG_CHINESE;
        else
            options.strError = QStringLiteral("Unknown language '%1' for --lang: use en or zh.").arg(value);
    }
    QString why;
    if (options.strError.isEmpty() && parser.isSet(connectOption) &&
        !ParseConnectTarget(parser.value(connectOption), &options.connect, &why))
        options.strError = QStringLiteral("--connect %1: %2.").arg(parser.value(connectOption), why);
    return options;
}
