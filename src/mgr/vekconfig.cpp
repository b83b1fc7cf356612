/*
 * Holds the shared look in one OrlendConfig that is never destroyed, together with the free
 * helpers the widgets build their looks from. Fonts come from one family at fixed pixel sizes. The
 * permission labels and ignore-file help texts are translated by their init calls, so they follow
 * the language in force when those run. The wrapping helpers measure with the 12-pixel font and
 * insert line breaks before text is shown. wrapRichText walks the text itself and keeps tags out
 * of the width, while wrapPlainText leaves line breaking to QTextLayout.
 */
#include "mgr/vekconfig.h"

#include "mgr/defaults.h"
#include "mgr/permission-letters.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

OrlendConfig *OrlendConfig::instance()
{
    // The function-local static makes the object once, even when first calls come at the same
    // time; it is never deleted.
    static OrlendConfig *config = new OrlendConfig;
    return config;
}

OrlendConfig::OrlendConfig()
{
    // displayScale belongs to the kit, not to this object, so every scaledTenths result changes
    // from the first call of instance() on.
    displayScale = 0.8;
}

QFont OrlendConfig::withPixelSize(const QFont &base, int px) const
{
    // Only the family and pixel size change; weight, style and the other attributes of base are
    // kept.
    QFont font(base);
    font.setFamily(family);
    font.setPixelSize(px);
    return font;
}

QFont OrlendConfig::fontPx14(const QFont &base) const { return withPixelSize(base, px14); }
QFont OrlendConfig::fontPx12(const QFont &base) const { return withPixelSize(base, px12); }
QFont OrlendConfig::fontPx10(const QFont &base) const { return withPixelSize(base, px10); }
QFont OrlendConfig::fontPx16(const QFont &base) const { return withPixelSize(base, px16); }

void OrlendConfig::initPermissionLabels()
{
    // The labels are translated once, so a later language switch does not change them.
    if (!m_permissionLabels.isEmpty())
        return;
    m_permissionLabels = {
        {permissionViewFolder(), tr("View Folder")},
        {permissionFilePreview(), tr("File Preview")},
        {permissionDownload(), tr("Download")},
        {permissionNewFile(), tr("New File")},
        {permissionNewFolder(), tr("New Folder")},
        {permissionDeleteFile(), tr("Delete File")},
        {permissionDeleteFolder(), tr("Delete Folder")},
        {permissionCopy(), tr("Copy")},
        {permissionMove(), tr("Move")},
        {permissionRename(), tr("Rename")},
        {permissionUpdate(), tr("Update")},
        {permissionNewRepository(), tr("New Repository")},
        {permissionDeleteRepository(), tr("Del Repository")},
        {permissionShare(), tr("Share")},
        {permissionShareLink(), tr("Share Link")},
        {permissionMirrorRestore(), tr("Mirror Restore")},
        {permissionDataRecovery(), tr("Data Recovery")},
    };
}

QString OrlendConfig::permissionLabels(const QString &letters)
{
    // Filled first: a letter looked up before would leave the map non-empty
    // and keep the labels from ever being filled.
    initPermissionLabels();
    QStringList labels;
    for (const QChar letter : letters)
        labels.append(m_permissionLabels.value(QString(letter)));
    return labels.join(QLatin1Char(','));
}

void OrlendConfig::initIgnoreHelpTexts()
{
    const QString intro = tr("Each line cannot begin with a space. Comments that begin with a # are ignored. "
                             "The following configuration file:");
    // Each text ends with a newline after its last line.
    const auto lines = [](const QStringList &parts) { return parts.join(QLatin1Char('\n')) + QLatin1Char('\n'); };
    const QString hash = QStringLiteral("#");
    m_ignoreHelpText = lines({
        intro,
        QStringLiteral("[Ignore file upload]"),
        hash + tr("Ignore all *.log uploads in the sync directory"),
        QStringLiteral("*.log"),
        hash + tr("Ignore synchronous uploads of all documents and directories in the 'Temp' directory under the "
                  "sync directory"),
        QStringLiteral("Temp/"),
        hash + tr("Ignore synchronous uploads of all documents and directories in the 'A/B/' directory under the "
                  "sync directory"),
        QStringLiteral("A/B/"),
        hash + tr("Ignore synchronous uploads of all dat files in the 'A/B/'directory and all subdirectories below"),
        QStringLiteral("A/B/*.dat"),
    });
    m_noIgnoreHelpText = lines({
        intro,
        QStringLiteral("[Don't ignore upload]"),
        hash + tr("Do not ignore the upload of 'important.txt' files in the sync directory"),
        QStringLiteral("important.txt"),
        hash + tr("Do not ignore the 'A/B/C/' directory at all levels of the subdirectory named 'important.txt' "
                  "file"),
        QStringLiteral("A/B/C/*/important.txt"),
        hash + tr("Do not ignore the file named 'readme.txt' in the 'A/B/C/' directory"),
        QStringLiteral("A/B/C/readme.txt"),
    });
}

QPalette OrlendConfig::textPalette(const QPalette &base) const
{
    QPalette palette(base);
    // fromRgb ignores the top byte and makes the colour opaque.
    const QColor colour = QColor::fromRgb(textColor);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    return palette;
}

// Marked for extraction under the "QObject" context, the same context appTitle() looks it up in,
// so the translation is found.
const char *const appTitleText = QT_TRANSLATE_NOOP("QObject", "Tovrin Drive");

QString appTitle()
{
    return QCoreApplication::translate("QObject", appTitleText);
}

void clearGridSpacing(QGridLayout *grid)
{
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
}

void setBackgroundColor(QWidget *widget, quint32 colour)
{
    // Example: 0x80FF8000 gives red 255, green 128, blue 0 and alpha 128.
    setBackgroundRgba(widget, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF,
                      (colour >> 24) & 0xFF);
}

void setBackgroundRgba(QWidget *widget, int red, int green, int blue, int alpha)
{
    // Built from the application palette, so colours set earlier on the widget's own palette are
    // replaced.
    QPalette palette(QApplication::palette());
    palette.setColor(QPalette::Window, QColor(red, green, blue, alpha));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColor(QWidget *widget, quint32 colour)
{
    // The top byte is ignored: 0x00FF8000 gives "color: rgb(255,128,0);".
    widget->setStyleSheet(QStringLiteral("color: rgb(%1,%2,%3);")
                              .arg((colour >> 16) & 0xFF)
                              .arg((colour >> 8) & 0xFF)
                              .arg(colour & 0xFF));
}

QPixmap roundedRectPixmap(const QSize &size, int red, int green, int blue, int alpha, int radius)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), Qt::transparent);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setBrush(QBrush(QColor(red, green, blue, alpha)));
    painter.drawRoundedRect(image.rect(), radius, radius, Qt::AbsoluteSize);
    painter.end();
    return QPixmap::fromImage(image);
}

namespace {

// Breaks visible characters into lines; tags ride along in the current line and
// widen its budget by their own width.
class RichTextWrapper
{
public:
    RichTextWrapper(int width, const QFontMetrics &metrics)
        : m_width(width), m_budget(width), m_metrics(metrics) {}

    void addTag(const QString &tag)
    {
        m_line += tag;
        m_budget += m_metrics.horizontalAdvance(tag);
    }

    void addVisible(QChar c)
    {
        // The candidate line is measured whole. The character that would overflow opens the next
        // line instead of being added to this one.
        if (m_metrics.horizontalAdvance(m_line + c) > m_budget) {
            finishLine();
            m_line = c;
        } else {
            m_line += c;
        }
    }

    QString result()
    {
        if (!m_line.isEmpty())
            finishLine();
        return m_result;
    }

private:
    void finishLine()
    {
        // The newline goes only between lines, so the result never starts with one.
        if (!m_result.isEmpty()) {
            m_result += QLatin1Char('\n');
            m_budget = m_width;
        }
        m_result += m_line;
        m_line.clear();
    }

    const int m_width;
    int m_budget;
    // Held by reference, so the wrapper must not outlive the metrics it is given; in wrapRichText
    // both are locals of the same call.
    const QFontMetrics &m_metrics;
    QString m_result;
    QString m_line;
};

} // namespace

QString wrapRichText(const QString &text, int width)
{
    const QFontMetrics metrics(OrlendConfig::instance()->fontPx12(QFont()));

    RichTextWrapper wrapper(width, metrics);
    QString tag;
    bool inTag = false;
    // Characters from "<" to the next ">" form one tag, any "<" inside it included; everything
    // else is visible. Example: "a<b>c" adds a, then the tag "<b>", then c.
    for (const QChar c : text) {
        if (inTag) {
            tag += c;
            if (c == QLatin1Char('>')) {
                wrapper.addTag(tag);
                inTag = false;
            }
        } else if (c == QLatin1Char('<')) {
            tag = c;
            inTag = true;
        } else {
            wrapper.addVisible(c);
        }
    }
    // A "<" that is never closed is no tag: its characters are shown like the rest.
    if (inTag) {
        for (const QChar c : tag)
            wrapper.addVisible(c);
    }
    return wrapper.result();
}

QString wrapPlainText(const QString &text, int width)
{
    // Lines break between words (or anywhere in a word wider than the line);
    // the blank at a break stays at the line's end, so no character is lost.
    const QFont font = OrlendConfig::instance()->fontPx12(QFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line gets the full width, and its text is cut from the paragraph by position, so
        // blanks and characters are kept as they are.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return lines.join(QLatin1Char('\n'));
}

int textPixelWidth(const QWidget *widget, const QString &text)
{
    // With a widget, its own font is used, which may differ from the 12-pixel configured font that
    // the wrappers use.
    if (widget)
        return widget->fontMetrics().horizontalAdvance(text);
    return QFontMetrics(OrlendConfig::instance()->fontPx12(QFont())).horizontalAdvance(text);
}
