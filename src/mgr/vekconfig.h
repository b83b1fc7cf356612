#pragma once
// The look shared by every window (fonts, text colour) and the free helpers
// the widget kit builds its looks from.

#include <QFont>
#include <QMap>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QGridLayout;
class QWidget;

class OrlendConfig : public QObject
{
    Q_OBJECT
public:
    // Made on first use and never destroyed; making it switches the kit's scale to 0.8.
    static OrlendConfig *instance();

    QFont fontPx14(const QFont &base) const;
    QFont fontPx12(const QFont &base) const;
    QFont fontPx10(const QFont &base) const;
    QFont fontPx16(const QFont &base) const;
    // WindowText and ButtonText take the configured text colour.
    QPalette textPalette(const QPalette &base) const;

    const int px14 = 14;
    const int px16 = 16;
    const int px12 = 12;
    const int px10 = 10;
    const QString family = QStringLiteral("Microsoft YaHei");
    const quint32 textColor = 0x666666;

    // Fills the labels of the server's permission letters once.
    void initPermissionLabels();
    // The labels of the letters, in their order, joined with ","; a letter
    // without label gives an empty one.
    QString permissionLabels(const QString &letters);

    // Fills the help texts of the ignore-file configuration.
    void initIgnoreHelpTexts();
    QString ignoreHelpText() const { return m_ignoreHelpText; }
    QString noIgnoreHelpText() const { return m_noIgnoreHelpText; }

private:
    OrlendConfig();
    QFont withPixelSize(const QFont &base, int px) const;

    QMap<QString, QString> m_permissionLabels;
    QString m_ignoreHelpText;
    QString m_noIgnoreHelpText;
};

// The application title before translation: the same under every interface language.
extern const char *const appTitleText;
// The translated application title.
QString appTitle();

// Spacing and margins of the grid all 0.
void clearGridSpacing(QGridLayout *grid);
// colour is 0xAARRGGBB.
void setBackgroundColor(QWidget *widget, quint32 colour);
// Window colour of a palette made from the application's, filled automatically.
void setBackgroundRgba(QWidget *widget, int red, int green, int blue, int alpha);
// Replaces the widget's style sheet with a text colour; colour is 0xRRGGBB.
void setTextColor(QWidget *widget, quint32 colour);
// A filled, antialiased rounded rectangle over the whole pixmap; the rest is transparent.
QPixmap roundedRectPixmap(const QSize &size, int red, int green, int blue, int alpha, int radius);
// Inserts "\n" so that each line fits width pixels in the 12-pixel configured font;
// tags ("<...>") stay in their line and take no room.
QString wrapRichText(const QString &text, int width);
// The same for text shown as plain text, where "<" is a character like any
// other: lines break between words, and the text's own line breaks are kept.
QString wrapPlainText(const QString &text, int width);
// Width in the widget's font, or in the 12-pixel configured font without a widget.
int textPixelWidth(const QWidget *widget, const QString &text);
