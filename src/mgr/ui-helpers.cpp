/*
 * Holds free helpers that widgets call directly: pixmap and palette painting, string work on
 * "/"-separated paths, removing and replacing files, and measuring, stripping and truncating text.
 * None of them keeps state of its own; scaledTenths reads the kit's displayScale.
 */
#include "mgr/ui-helpers.h"

#include "mgr/defaults.h"
#include "utils/paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cstdio>
#include <QStringList>

// Example: with a scale of 0.8, 125 gives 125 * 0.1 * 0.8 + 0.5 = 10.5, truncated to 10.
int scaledTenths(int value)
{
    return int(value * 0.1 * displayScale + 0.5);
}

void setBackgroundImage(QWidget *widget, const QString &imagePath)
{
    setBackgroundPixmap(widget, QPixmap(imagePath));
}

void setBackgroundPixmap(QWidget *widget, const QPixmap &pixmap)
{
    QPalette palette(QApplication::palette());
    palette.setBrush(widget->backgroundRole(), QBrush(pixmap));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QPixmap circlePixmap(const QSize &size, int red, int green, int blue, int alpha)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    // Source mode writes the transparent fill as it is, instead of blending it onto the image's
    // uninitialised pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), Qt::transparent);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(QPen(Qt::transparent));
    painter.setBrush(QBrush(QColor(red, green, blue, alpha)));
    // The radii use width-1 and height-1 so the antialiased edge stays inside the image: a 20x20
    // size gives radius 9 around the rect's centre.
    painter.drawEllipse(image.rect().center(), (size.width() - 1) / 2, (size.height() - 1) / 2);
    painter.end();
    return QPixmap::fromImage(image);
}

QString dropFirstPathParts(const QString &path)
{
    // Example: "/a/b/c" splits into "", "a", "b", "c" and gives "/b/c"; without a leading slash,
    // "a/b/c" gives "/c"; "/a" gives "/".
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() <= 2)
        return QStringLiteral("/");
    QString rest;
    for (int i = 2; i < parts.size(); ++i)
        rest += QLatin1Char('/') + parts.at(i);
    return rest;
}

QString appendPathName(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool removeFilesInFolder(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return true;
    // System lists dangling links too.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QString prefix = QDir::toNativeSeparators(folder);
    if (!prefix.endsWith(QDir::separator()))
        prefix += QDir::separator();
    bool allRemoved = true;
    for (const QFileInfo &entry : entries) {
        // Real sub-folders are kept, but a link to a folder is removed like a file.
        if (entry.isDir() && !entry.isSymLink())
            continue;
        const QString path = prefix + entry.fileName();
        // A link goes itself; what it points to, maybe outside the folder, is left alone.
        if (!entry.isSymLink())
            QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
        if (!QFile::remove(path)) {
            qWarning("remove file faild : %s", qPrintable(path));
            allRemoved = false;
        }
    }
    return allRemoved;
}

bool copyFileReplacing(const QString &source, const QString &target)
{
    if (QDir::cleanPath(source) == QDir::cleanPath(target))
        return true;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The copy is made beside the target and renamed over it, so the old
    // target goes only once the new one is complete.
    QTemporaryFile staging(QFileInfo(target).absolutePath() + QStringLiteral("/.copy-XXXXXX"));
    // On every return before the rename, the QTemporaryFile destructor removes the partial copy.
    if (!staging.open())
        return false;
    char buffer[64 * 1024];
    qint64 got = 0;
    while ((got = in.read(buffer, sizeof buffer)) > 0) {
        if (staging.write(buffer, got) != got)
            return false;
    }
    // A negative read ends the loop with an error, which fails the copy instead of renaming a
    // short file over the target.
    if (got < 0 || !staging.flush() || !staging.setPermissions(in.permissions()))
        return false;
    if (std::rename(QFile::encodeName(staging.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    // After the rename the staging name no longer exists, so its removal on destruction is
    // switched off.
    staging.setAutoRemove(false);
    return true;
}

void centerOverWidget(QWidget *widget, const QWidget *reference, int dx, int dy)
{
    const QPoint topLeft = reference->mapToGlobal(QPoint(0, 0));
    widget->move(topLeft.x() + dx + (reference->width() - widget->width()) / 2,
                 topLeft.y() + dy + (reference->height() - widget->height()) / 2);
}

bool elideLabelText(QLabel *label, int width, const QString &text)
{
    const QString elided = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
    label->setText(elided);
    label->setToolTip(text);
    return elided == text;
}

QString stripTags(const QString &text)
{
    QString visible;
    int depth = 0;
    // Depth counts nesting, so "a<b<c>d>e" keeps only "ae". A stray ">" pushes depth below zero,
    // and the text after it is still kept.
    for (const QChar c : text) {
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        else if (depth <= 0)
            visible += c;
    }
    return visible;
}

QString truncateUtf8(const QString &text, int maxBytes)
{
    if (maxBytes <= 0)
        return QString();
    // Every code unit takes at least one byte, so no longer prefix can fit.
    QString kept = text.left(maxBytes);
    // Each pass drops one character, taking both halves of a surrogate pair at once. Example: "aé"
    // with maxBytes 2 is 3 bytes long and becomes "a".
    while (kept.toUtf8().size() > maxBytes) {
        const bool pair = kept.size() >= 2 && kept.at(kept.size() - 1).isLowSurrogate()
                          && kept.at(kept.size() - 2).isHighSurrogate();
        kept.chop(pair ? 2 : 1);
    }
    // A cut between the halves of a pair would leave half a character.
    if (kept.size() < text.size() && !kept.isEmpty() && kept.at(kept.size() - 1).isHighSurrogate()
        && text.at(kept.size()).isLowSurrogate())
        kept.chop(1);
    return kept;
}

bool hasEnoughCharClasses(const QString &text, int minimum)
{
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]"));
    // Example: "abc123" has a letter and a digit, so it passes with minimum 2 and fails with 3.
    // Non-ASCII letters count as "other".
    const int classes = int(text.contains(letter)) + int(text.contains(digit)) + int(text.contains(other));
    return classes >= minimum;
}

void ignoreScale(void *, double)
{
}
