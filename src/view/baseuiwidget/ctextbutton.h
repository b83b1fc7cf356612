#pragma once
// A text button painted in one of the kit's looks (primary, secondary, tab, ...).
// The visible text is drawn by a child label so that an icon can sit beside it.

#include "view/baseuiwidget/basebutton.h"

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <array>

class QGridLayout;

class C_TextButton : public QLabel, public BaseButton
{
    Q_OBJECT
public:
    explicit C_TextButton(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    // 1 to 11; see the looks table. Give the button its final size first:
    // types 1 and 2 take their rounded mask from it.
    void setType(int type);
    int type() const { return m_type; }
    // The kit's own enabled flag; Qt's enabled property stays untouched.
    void setEnabled(bool enabled);
    // A checked button keeps the pressed look and ignores the mouse.
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }
    bool isToggled() const { return m_toggled; }
    void fitWidthToText();
    // Colours are 0xAARRGGBB for the normal, hover, pressed and disabled states.
    void setBackgroundColors(quint32 normal, quint32 hover, quint32 pressed, quint32 disabled);
    void setTextColors(quint32 normal, quint32 hover, quint32 pressed, quint32 disabled);
    void setIcons(const QStringList &paths);
    void setTextStyleSheet(const QString &styleSheet);
    void setTextFont(const QFont &font);
    void setScaledSize(int width, int height) override;

signals:
    void clicked(int id);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool followsMouse() const { return m_enabled && !m_checked; }
    void setState(int state);
    void alignTextLeft();
    void paintFrame(QPainter &painter);

    std::array<quint32, 4> m_backgroundColours;
    std::array<quint32, 4> m_textColours;
    std::array<QPixmap, 4> m_icons;
    QGridLayout *m_grid;
    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    int m_type = 0;
    const int m_leftMargin;
    bool m_checked = false;
    bool m_toggled = false;
    bool m_hasIcons = false;
};
