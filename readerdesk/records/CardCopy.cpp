#include "CardCopy.h"

#include "RecordExport.h"

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>

#include <utility>
#include <vector>

namespace readerdesk {

namespace {

// The page is laid out in tenths of a millimetre on A4; a card is drawn 1.5 times its size
// (85.6 x 54 mm).
constexpr qreal kPageWidth = 2100;
constexpr qreal kPageHeight = 2970;
constexpr qreal kCardWidth = 856 * 1.5;
constexpr qreal kCardHeight = 540 * 1.5;

QString field(const Record &r, const char *key) {
    return r.fields.value(QLatin1String(key)).toString();
}

// 19900101 as a card prints it: 1990年1月1日.
QString cardDate(const QString &date) {
    if (date.size() != 8)
        return date;
    return date.left(4) + QStringLiteral("年") + QString::number(date.mid(4, 2).toInt()) +
           QStringLiteral("月") + QString::number(date.mid(6, 2).toInt()) + QStringLiteral("日");
}

// The validity as the back of a card prints it: 2020.01.01-2040.01.01 (长期 as it is).
QString validity(const Record &r) {
    const auto dotted = [](const QString &d) {
        return d.size() == 8
                   ? d.left(4) + QLatin1Char('.') + d.mid(4, 2) + QLatin1Char('.') + d.mid(6, 2)
                   : d;
    };
    return dotted(field(r, "valid_from")) + QLatin1Char('-') + dotted(field(r, "valid_until"));
}

QFont font(qreal size, bool bold = false) {
    QFont f;
    // The CJK faces Debian's fonts-noto-cjk installs; fontconfig finds another when absent.
    f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("WenQuanYi Zen Hei")});
    f.setPixelSize(qRound(size));
    f.setBold(bold);
    return f;
}

struct Line {
    QString label;
    QString text;
};

void drawCardFrame(QPainter &p, const QRectF &card) {
    QPainterPath frame;
    frame.addRoundedRect(card, 45, 45);
    p.setPen(QPen(Qt::black, 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
}

// Label and text lines from `top`, the text wrapping within `width`.
void drawLines(QPainter &p, QPointF at, qreal width, const std::vector<Line> &lines) {
    const qreal labelWidth = 260;
    for (const Line &line : lines) {
        p.setFont(font(44));
        p.setPen(QColor(40, 90, 160));
        p.drawText(QRectF(at.x(), at.y(), labelWidth, 60), Qt::AlignLeft | Qt::AlignTop,
                   line.label);
        p.setFont(font(50));
        p.setPen(Qt::black);
        const QRectF box(at.x() + labelWidth, at.y(), width - labelWidth, 400);
        QRectF used;
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, line.text, &used);
        at.ry() += std::max<qreal>(used.height(), 60) + 30;
    }
}

void drawFront(QPainter &p, const QRectF &card, const Record &r) {
    drawCardFrame(p, card);
    const QRectF photo(card.right() - 60 - 390, card.top() + 110, 390, 480);
    const QImage image = QImage::fromData(r.photo, "PNG");
    if (!image.isNull())
        p.drawImage(photo, image);
    else
        p.drawRect(photo);
    std::vector<Line> lines;
    if (r.kind == QLatin1String("foreigner")) {
        lines = {{QStringLiteral("姓名"), field(r, "name")},
                 {QStringLiteral("Name"), field(r, "name_en")},
                 {QStringLiteral("性别"), field(r, "sex")},
                 {QStringLiteral("出生日期"), cardDate(field(r, "birth_date"))},
                 {QStringLiteral("国籍"), field(r, "nationality")},
                 {QStringLiteral("有效期限"), validity(r)}};
    } else {
        lines = {{QStringLiteral("姓名"), field(r, "name")},
                 {QStringLiteral("性别"), field(r, "sex")}};
        if (r.kind == QLatin1String("resident"))
            lines.push_back({QStringLiteral("民族"), field(r, "ethnicity")});
        lines.push_back({QStringLiteral("出生"), cardDate(field(r, "birth_date"))});
        lines.push_back({QStringLiteral("住址"), field(r, "address")});
    }
    drawLines(p, card.topLeft() + QPointF(70, 90), card.width() - 70 - 500, lines);
    const QString numberLabel = r.kind == QLatin1String("foreigner")
                                    ? QStringLiteral("证件号码")
                                    : QStringLiteral("公民身份号码");
    p.setFont(font(44));
    p.setPen(QColor(40, 90, 160));
    p.drawText(QRectF(card.left() + 70, card.bottom() - 130, 330, 70),
               Qt::AlignLeft | Qt::AlignVCenter, numberLabel);
    p.setFont(font(62));
    p.setPen(Qt::black);
    p.drawText(QRectF(card.left() + 400, card.bottom() - 135, card.width() - 450, 80),
               Qt::AlignLeft | Qt::AlignVCenter, field(r, "id_number"));
}

void drawBack(QPainter &p, const QRectF &card, const Record &r) {
    drawCardFrame(p, card);
    QString title;
    if (r.kind == QLatin1String("resident"))
        title = QStringLiteral("居民身份证");
    else if (r.kind == QLatin1String("permit"))
        title = QStringLiteral("港澳台居民居住证");
    else
        title = QStringLiteral("外国人永久居留身份证");
    p.setPen(Qt::black);
    p.setFont(font(80, true));
    p.drawText(QRectF(card.left(), card.top() + 110, card.width(), 110), Qt::AlignCenter,
               QStringLiteral("中华人民共和国"));
    p.setFont(font(100, true));
    p.drawText(QRectF(card.left(), card.top() + 230, card.width(), 140), Qt::AlignCenter, title);
    std::vector<Line> lines{{QStringLiteral("签发机关"), field(r, "issuing_authority")}};
    if (r.kind != QLatin1String("foreigner"))
        lines.push_back({QStringLiteral("有效期限"), validity(r)});
    if (r.kind == QLatin1String("permit")) {
        lines.push_back({QStringLiteral("通行证号码"), field(r, "pass_number")});
        lines.push_back({QStringLiteral("签发次数"), field(r, "issue_count")});
    }
    if (r.kind == QLatin1String("foreigner"))
        lines.push_back({QStringLiteral("证件版本"), field(r, "card_version")});
    drawLines(p, card.topLeft() + QPointF(150, 450), card.width() - 300, lines);
}

} // namespace

void paintCardCopy(QPainter &painter, const QRectF &page, const Record &record) {
    painter.save();
    // The page's own units whatever the device: A4 in tenths of a millimetre, centred.
    const qreal scale = std::min(page.width() / kPageWidth, page.height() / kPageHeight);
    painter.translate(page.center());
    painter.scale(scale, scale);
    painter.translate(-kPageWidth / 2, -kPageHeight / 2);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const qreal left = (kPageWidth - kCardWidth) / 2;
    painter.setPen(Qt::black);
    painter.setFont(font(70, true));
    painter.drawText(QRectF(0, 120, kPageWidth, 100), Qt::AlignCenter,
                     kindText(record.kind) + QStringLiteral("复印件"));
    drawFront(painter, QRectF(left, 280, kCardWidth, kCardHeight), record);
    drawBack(painter, QRectF(left, 280 + kCardHeight + 120, kCardWidth, kCardHeight), record);

    const qreal below = 280 + 2 * kCardHeight + 120 + 160;
    painter.setPen(Qt::black);
    painter.setFont(font(50));
    painter.drawText(QRectF(left, below, kCardWidth, 70), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("读卡时间：") + isoTime(record.time));
    painter.setFont(font(60));
    painter.drawText(QRectF(left, below + 140, kCardWidth, 90), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("仅供__________________使用，再复印无效"));
    painter.restore();
}

bool writeCardCopyPdf(const Record &record, const QString &file, QString *error) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error != nullptr)
            *error = out.errorString();
        return false;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(kindText(record.kind) + QStringLiteral("复印件"));
        pdf.setCreator(QStringLiteral("ReaderDesk"));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            if (error != nullptr)
                *error = QStringLiteral("cannot draw the PDF");
            return false;
        }
        paintCardCopy(painter, QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height())), record);
        painter.end();
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        if (error != nullptr)
            *error = out.errorString();
        return false;
    }
    return true;
}

bool printCardCopy(QPrinter &printer, const Record &record) {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The painter's origin is the printable area's corner.
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    paintCardCopy(painter, QRectF(0, 0, area.width(), area.height()), record);
    return painter.end();
}

} // namespace readerdesk
