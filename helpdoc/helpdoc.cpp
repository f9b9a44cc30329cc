// qm3helpdoc: turns one help document written in Markdown into an A4 PDF file.
//
//   qm3helpdoc --font FAMILY [--mono FAMILY] [--title TEXT] INPUT.md OUTPUT.pdf
//
// Layout happens on the PDF writer itself (300 dpi), never on a screen, so the result is the same
// on any display and under QT_QPA_PLATFORM=offscreen. Each top-level heading after the first starts
// a new page; images are taken relative to the input file and scaled down to the text width; every
// page carries its number in the footer. A missing font or image fails the run: a help file with
// boxes for Chinese text or a hole where a picture should be must not leave the build.
#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Options {
    QString font;
    QString mono;
    QString title;
    QString input;
    QString output;
};

constexpr int kResolution = 300;       // dots per inch of the layout
constexpr double kBodyPoints = 10.5;   // running text
constexpr double kFooterPoints = 8.0;
constexpr double kScreenDpi = 96.0;   // a screenshot pixel is shown at this size, or smaller to fit
const QColor kHeadingColour(0x1f, 0x4e, 0x79);
const QColor kRuleColour(0xb0, 0xb8, 0xc4);

int Fail(const QString& text) {
    std::fprintf(stderr, "qm3helpdoc: %s\n", qPrintable(text));
    return 1;
}

bool ParseOptions(const QStringList& args, Options& o, QString& error) {
    QStringList files;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--font" || a == "--mono" || a == "--title") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const QString value = args[++i];
            (a == "--font" ? o.font : a == "--mono" ? o.mono : o.title) = value;
        } else if (a.startsWith("--")) {
            error = "unknown option " + a;
            return false;
        } else {
            files << a;
        }
    }
    if (files.size() != 2 || o.font.isEmpty()) {
        error = "usage: qm3helpdoc --font FAMILY [--mono FAMILY] [--title TEXT] INPUT.md OUTPUT.pdf";
        return false;
    }
    o.input = files[0];
    o.output = files[1];
    if (o.mono.isEmpty())
        o.mono = o.font;
    return true;
}

// fontconfig would quietly substitute another family: a Chinese document without its CJK font would
// come out as empty boxes.
bool FamilyInstalled(const QString& family) {
    const QStringList families = QFontDatabase::families();
    return families.contains(family, Qt::CaseInsensitive);
}

// Headings: colour, spacing, and a new page before every top-level heading but the first.
void StyleHeadings(QTextDocument& doc) {
    bool first = true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level == 0)
            continue;
        QTextCursor c(b);
        QTextBlockFormat bf = b.blockFormat();
        bf.setTopMargin(level == 1 ? 0 : level == 2 ? 18 : 10);
        bf.setBottomMargin(level == 1 ? 14 : 6);
        if (level == 1 && !first)
            bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        first = false;
        c.setBlockFormat(bf);
        c.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat cf;
        cf.setForeground(kHeadingColour);
        cf.setFontWeight(QFont::Bold);
        c.mergeCharFormat(cf);
    }
}

// Code blocks and inline code in the fixed-pitch family (the Markdown reader asks only for "fixed
// pitch", which fontconfig may answer with a font lacking Chinese), code blocks shaded.
void StyleCode(QTextDocument& doc, const QString& mono) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const bool codeBlock =
            b.blockFormat().hasProperty(QTextFormat::BlockCodeFence) || b.blockFormat().nonBreakableLines();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || (!codeBlock && !f.charFormat().fontFixedPitch()))
                continue;
            QTextCursor c(&doc);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            QTextCharFormat cf;
            cf.setFontFamilies({mono});
            cf.setFontPointSize(kBodyPoints * 0.88);
            c.mergeCharFormat(cf);
        }
        if (codeBlock) {
            QTextCursor c(b);
            QTextBlockFormat bf = b.blockFormat();
            bf.setBackground(QColor(0xf0, 0xf2, 0xf5));
            bf.setLeftMargin(12);
            // A line longer than the text width wraps rather than running off the page.
            bf.setNonBreakableLines(false);
            c.setBlockFormat(bf);
        }
    }
}

void StyleTables(QTextDocument& doc) {
    const QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    for (QTextFrame* frame : frames) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat tf = table->format();
        tf.setBorder(1);
        tf.setBorderBrush(kRuleColour);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setBorderCollapse(true);
        tf.setCellSpacing(0);
        tf.setCellPadding(4);
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        tf.setHeaderRowCount(1);
        table->setFormat(tf);
        for (int col = 0; col < table->columns(); ++col) {
            QTextTableCell cell = table->cellAt(0, col);
            QTextCharFormat cf = cell.format();
            cf.setBackground(QColor(0xe4, 0xea, 0xf2));
            cell.setFormat(cf);
        }
    }
}

// Loads every image the text names, relative to the input's folder, and sizes it: a screenshot
// pixel as on a 96 dpi screen, never wider than the text. Returns the names that failed.
QStringList PlaceImages(QTextDocument& doc, const QDir& base, double textWidth) {
    struct Found {
        int position;
        QTextImageFormat format;
    };
    std::vector<Found> images;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                images.push_back({it.fragment().position(), it.fragment().charFormat().toImageFormat()});
    QStringList missing;
    for (Found& f : images) {
        const QString name = f.format.name();
        const QImage image(base.filePath(QUrl(name).path()));
        if (image.isNull()) {
            missing << name;
            continue;
        }
        doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        // Image sizes count in 96 dpi pixels whatever the paint device (the layout scales them
        // by its resolution), so the text width is converted to that unit.
        double width = image.width();
        const double widest = textWidth * kScreenDpi / kResolution;
        if (width > widest)
            width = widest;
        f.format.setWidth(width);
        f.format.setHeight(width * image.height() / image.width());
        QTextCursor c(&doc);
        c.setPosition(f.position);
        c.setPosition(f.position + 1, QTextCursor::KeepAnchor);
        c.setCharFormat(f.format);
        QTextBlockFormat bf = c.blockFormat();
        bf.setAlignment(Qt::AlignHCenter);
        bf.setTopMargin(6);
        bf.setBottomMargin(10);
        c.setBlockFormat(bf);
    }
    return missing;
}

// A heading at the foot of a page with its text on the next one moves over to that page. Runs on
// the laid-out document: block positions count on from page to page.
void KeepHeadingsWithText(QTextDocument& doc, double pageHeight) {
    const double room = pageHeight * 0.1;   // a few lines of text under the heading
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat bf = b.blockFormat();
        if (bf.headingLevel() < 2 || bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            continue;
        const QRectF r = doc.documentLayout()->blockBoundingRect(b);
        const double top = std::fmod(r.top(), pageHeight);
        if (top + r.height() + room <= pageHeight)
            continue;
        bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(b).setBlockFormat(bf);
        // The layout redoes only what it thinks changed, and a page break moves everything after
        // it: the positions asked for next (and the pages drawn) must come from a whole new layout.
        doc.markContentsDirty(0, doc.characterCount());
    }
}

// An inline command ("qm3 --lang en") the line breaking would split (after "--", at a space)
// starts a new line instead, so it is read, and copied, whole. Runs on the laid-out document.
void KeepInlineCodeWhole(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().hasProperty(QTextFormat::BlockCodeFence))
            continue;
        doc.documentLayout()->blockBoundingRect(b);   // lays the block out
        const QTextLayout* layout = b.layout();
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().fontFixedPitch() || f.length() < 2)
                continue;
            const int start = f.position() - b.position(), end = start + f.length() - 1;
            const QTextLine first = layout->lineForTextPosition(start);
            const QTextLine last = layout->lineForTextPosition(end);
            // One longer than a whole line breaks anyway; a break just before it is already right.
            if (!first.isValid() || !last.isValid() || first.lineNumber() == last.lineNumber() ||
                last.lineNumber() - first.lineNumber() > 1 || first.textStart() == start)
                continue;
            QTextCursor c(&doc);
            c.setPosition(f.position());
            c.insertText(QString(QChar::LineSeparator));
            // The block changed under the iterator: start on it again with its new layout.
            doc.markContentsDirty(b.position(), b.length());
            doc.documentLayout()->blockBoundingRect(b);
            layout = b.layout();
            it = b.begin();
        }
    }
}

// A paragraph, list item or picture that would straddle a page break moves to the next page. The
// layout draws a block whole on each page it touches and only the painter's clip hides the part
// beyond the page: in the PDF those lines stay, invisible, and turn up twice in a text search.
void KeepBlocksOnOnePage(QTextDocument& doc, double pageHeight) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (doc.frameAt(b.position()) != doc.rootFrame())
            continue;   // table rows are paginated whole by the layout itself
        const QRectF r = doc.documentLayout()->blockBoundingRect(b);
        const double top = r.top() + b.blockFormat().topMargin();
        const double bottom = r.bottom() - b.blockFormat().bottomMargin();
        if (std::floor(top / pageHeight) == std::floor((bottom - 1) / pageHeight) || bottom - top > pageHeight / 2)
            continue;
        QTextBlockFormat bf = b.blockFormat();
        bf.setPageBreakPolicy(bf.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(b).setBlockFormat(bf);
        doc.markContentsDirty(0, doc.characterCount());
    }
}

}   // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    Options o;
    QString error;
    if (!ParseOptions(QCoreApplication::arguments(), o, error))
        return Fail(error);
    for (const QString& family : {o.font, o.mono})
        if (!FamilyInstalled(family))
            return Fail(QString("the font family \"%1\" is not installed").arg(family));

    QFile in(o.input);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(QString("%1: %2").arg(o.input, in.errorString()));
    const QString markdown = QString::fromUtf8(in.readAll());

    QPdfWriter writer(o.output);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 18, 20, 12),
                                     QPageLayout::Millimeter));
    writer.setTitle(o.title.isEmpty() ? QFileInfo(o.input).completeBaseName() : o.title);
    writer.setCreator("qm3helpdoc");

    // The paint rectangle, less a footer band for the page number.
    const QRectF paint = writer.pageLayout().paintRectPixels(kResolution);
    const double footer = 14.0 / 25.4 * kResolution;
    const QSizeF body(paint.width(), paint.height() - footer);

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&writer);
    QFont base(o.font);
    base.setPointSizeF(kBodyPoints);
    doc.setDefaultFont(base);
    doc.setDocumentMargin(0);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    StyleHeadings(doc);
    StyleCode(doc, o.mono);
    StyleTables(doc);
    const QStringList missing = PlaceImages(doc, QFileInfo(o.input).dir(), body.width());
    if (!missing.isEmpty())
        return Fail(QString("%1: images not found: %2").arg(o.input, missing.join(", ")));
    doc.setPageSize(body);
    KeepInlineCodeWhole(doc);
    KeepHeadingsWithText(doc, body.height());
    KeepBlocksOnOnePage(doc, body.height());

    QPainter painter;
    if (!painter.begin(&writer))
        return Fail(QString("%1: cannot be written").arg(o.output));
    const int pages = doc.pageCount();
    QFont footerFont(o.font);
    footerFont.setPointSizeF(kFooterPoints);
    const QString title = writer.title();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -page * body.height());
        // A block starting exactly at the next page's top belongs to that page alone: the layout
        // would draw it here too, below the clip, as hidden text.
        doc.drawContents(&painter, QRectF(0, page * body.height(), body.width(), body.height() - 1));
        painter.restore();

        const QRectF band(0, body.height(), body.width(), footer);
        painter.setPen(QPen(kRuleColour, 2));
        painter.drawLine(QPointF(band.left(), band.top() + footer * 0.3),
                         QPointF(band.right(), band.top() + footer * 0.3));
        painter.setFont(footerFont);
        painter.setPen(QColor(0x55, 0x5b, 0x66));
        const QRectF textBand = band.adjusted(0, footer * 0.35, 0, 0);
        painter.drawText(textBand, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawText(textBand, Qt::AlignRight | Qt::AlignVCenter, QString("%1 / %2").arg(page + 1).arg(pages));
    }
    if (!painter.end())
        return Fail(QString("%1: cannot be written").arg(o.output));
    std::printf("%s: %d pages\n", qPrintable(QDir::toNativeSeparators(o.output)), pages);
    return 0;
}
