/*
 * Turns the raw argument list into a StartOptions without printing or exiting, leaving both to the
 * caller. The list first loses Qt's own options, then QCommandLineParser reads the rest. Results
 * are checked in a fixed order: syntax errors, help, version, stray arguments, language, link. The
 * first four return at once, so a caller finds either strError, bHelp with its text, or the chosen
 * settings.
 */
#include "window/startoptions.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "resources/texts.h"

namespace {
// The options QApplication takes for itself (single or double dash, a value after a space or
// '='). They are read here before it exists, so they are set aside rather than refused.
QStringList WithoutQtOptions(const QStringList& arguments) {
    static const QStringList withValue{
        "platform", "platformpluginpath", "platformtheme", "plugin",       "qwindowgeometry",
        "geometry", "qwindowicon",        "icon",          "qwindowtitle", "title",
        "style",    "stylesheet",         "session",       "display",      "name",
        "visual",   "fontengine",         "dialogs"};
    static const QStringList flags{"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // The program's name stays in front whatever it looks like, because the parser skips its
        // first entry. Plain words are kept too, so a stray one is still reported later.
        if (i == 0 || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("--")) {
            kept << arg;
            continue;
        }
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        // With "--style=fusion" the '=' is at 5, the name becomes "style" and only this argument
        // is dropped. With "-style fusion" the next argument goes as well.
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        const bool hasValue = eq >= 0;
        if (hasValue)
            name.truncate(eq);
        // These take no separate value, so the argument after them is judged on its own.
        if (name == QLatin1String("qmljsdebugger") || flags.contains(name))
            continue;
        if (withValue.contains(name)) {
            // The value is skipped unseen, even if it starts with a dash. When the option comes
            // last, the index just runs past the end and the loop stops.
            if (!hasValue)
                ++i;   // its value follows
            continue;
        }
        kept << arg;
    }
    return kept;
}
}   // namespace

StartOptions ParseStartOptions(const QStringList& allArguments) {
    StartOptions options;
    const QStringList arguments = WithoutQtOptions(allArguments);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Control program for the two-channel audio processor."));
    // Our own help option: Qt's adds --help-all, whose Qt options only process() could print.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Displays the program's version."));
    parser.addOption(versionOption);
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
        // Without an application object Qt names the program "<executable_name>".
        options.strHelp = parser.helpText();
        const QString program = arguments.isEmpty() ? QStringLiteral("qm3") : QFileInfo(arguments.first()).fileName();
        // Replaces only the first line, up to but not including its newline, so the description
        // and option list below stay as Qt made them.
        options.strHelp.replace(0, options.strHelp.indexOf('\n'), QStringLiteral("Usage: %1 [options]").arg(program));
        return options;
    }
    if (parser.isSet(versionOption)) {
        // The version travels the same way as the help: bHelp means "print strHelp and end".
        options.bHelp = true;
        options.strHelp = QStringLiteral("qm3 " QM3_VERSION "\n");
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.strError = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return options;
    }
    if (parser.isSet(langOption)) {
        const QString value = parser.value(langOption);
        // The comparison is exact, so "EN" is refused. Without --lang, nLanguage keeps
        // LANG_SYSTEM.
        if (value == QLatin1String("en"))
            options.nLanguage = LANG_ENGLISH;
        else if (value == QLatin1String("zh"))
            options.nLanguage = LANG_CHINESE;
        else
            options.strError = QStringLiteral("Unknown language '%1' for --lang: use en or zh.").arg(value);
    }
    QString why;
    // A language error keeps the link from being parsed, so the first message survives. Both texts
    // go into one arg() call, so a "%2" typed in the link is not taken for a placeholder.
    if (options.strError.isEmpty() && parser.isSet(connectOption) &&
        !ParseConnectTarget(parser.value(connectOption), &options.connect, &why))
        options.strError = QStringLiteral("--connect %1: %2.").arg(parser.value(connectOption), why);
    return options;
}
