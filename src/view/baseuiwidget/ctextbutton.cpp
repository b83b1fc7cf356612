/*
 * Implements a text button whose look comes from a type number. setType takes a row of the looks
 * table holding background and text colours for the four states, and paintFrame draws the border
 * or underline of that type. The text and an optional icon sit in child labels in a two-column
 * grid. Every state change goes through setState, which applies the enabled flag and the toggle
 * before picking colours and icon by state index. Mouse events drive the state only while the
 * button follows the mouse.
 */
#include "view/baseuiwidget/ctextbutton.h"

#include "mgr/defaults.h"
#include "mgr/vekconfig.h"

#include <QBitmap>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// One row of the looks table: the type it serves, with 0xAARRGGBB colours indexed by State
// (normal, hover, pressed, disabled).
struct ButtonLook
{
    int type;
    std::array<quint32, 4> background;
    std::array<quint32, 4> text;
};

constexpr quint32 white = 0xFFFFFFFF;

const ButtonLook looks[] = {
    {1, {0xFF5290F5, 0xFF74A7F8, 0xFF4981DB, white}, {white, white, white, 0xFFDDDDDD}},
    {2, {white, white, 0xFF74A7F8, white}, {0xFF999999, 0xFF74A7F8, white, 0xFFDDDDDD}},
    {4, {white, 0xFFD1E8FF, 0xFFD1E8FF, 0xFFDDDDDD}, {0xFF666666, 0xFF5996F5, 0xFF5996F5, 0xFFE5E5E5}},
    {5, {0xFF5290F5, 0xFF74A7F8, 0xFF4981DB, 0xFF74A7F8}, {white, white, white, white}},
    {6, {white, white, 0xFF4981DB, 0xFFDDDDDD}, {0xFF666666, 0xFF74A7F8, white, 0xFFE5E5E5}},
    {7, {white, white, white, white}, {0xFF666666, 0xFF666666, 0xFF5290F5, 0xFF666666}},
    {10, {white, 0xFFC9DDFE, 0xFF75A6F7, 0xFFDDDDDD}, {0xFF75A6F7, 0xFF75A6F7, white, white}},
    {11, {white, white, 0xFF75A6F7, 0xFFDDDDDD}, {0xFF666666, 0xFF666666, white, 0xFFE5E5E5}},
};

// Linear search. It returns nullptr for a type with no row, and setType then leaves the current
// colours in place.
const ButtonLook *lookOf(int type)
{
    for (const ButtonLook &look : looks) {
        if (look.type == type)
            return &look;
    }
    return nullptr;
}

const QColor primaryBlue(82, 144, 245);
const QColor separatorGrey(221, 221, 221);

} // namespace

C_TextButton::C_TextButton(QWidget *parent)
    : QLabel(parent),
      m_backgroundColours{0xFF5290F5, 0xFF74A7F8, 0xFF4981DB, 0xFFDDDDDD},
      m_textColours{white, white, white, 0xFFE5E5E5},
      m_grid(new QGridLayout(this)),
      m_iconLabel(new QLabel(this)),
      m_textLabel(new QLabel(this)),
      m_leftMargin(int(42 * displayScale + 0.5))
{
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);

    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    clearGridSpacing(m_grid);
    m_grid->setColumnStretch(0, 0);
    m_grid->setColumnMinimumWidth(0, 0);
    // The icon column keeps its own width and the text column takes the spare space.
    m_grid->setColumnStretch(1, 1);
    m_grid->addWidget(m_iconLabel, 0, 0, Qt::AlignCenter);
    m_grid->addWidget(m_textLabel, 0, 1, Qt::AlignCenter);
    // The icon stays hidden until setIcons gives one.
    m_iconLabel->hide();
    m_textLabel->setAlignment(Qt::AlignCenter);

    // Applies the default colours straight away.
    setState(Normal);
}

void C_TextButton::setText(const QString &text)
{
    m_textLabel->setText(text);
    if (!m_hasIcons)
        return;
    const int iconWidth = m_iconLabel->width();
    // Centres the icon and text pair. With width 200, icon 16 and text 80, the margin is (200 - 16
    // - 80) / 2 - 5 = 47. qMax keeps it at 0 when the content is wider than the button.
    const int margin = qMax(0, (width() - iconWidth - textPixelWidth(m_textLabel, text)) / 2 - 5);
    // Type 3 instead lines the text up at the left indent. For an indent of 42 and an icon of 16,
    // the grid gets a left margin of 20 and a column of 22, so the text starts at 42.
    if (m_type == 3) {
        m_grid->setColumnMinimumWidth(0, iconWidth + 6);
        m_grid->setContentsMargins(m_leftMargin - iconWidth - 6, 0, 0, 0);
    } else {
        m_grid->setContentsMargins(margin, 0, margin, 0);
    }
}

QString C_TextButton::text() const
{
    return m_textLabel->text();
}

void C_TextButton::setType(int type)
{
    // Type 9 is type 7's look with left-aligned text; it never stays stored as the type.
    if (type == 9) {
        alignTextLeft();
        setType(7);
        return;
    }
    m_type = type;
    if (type == 3 || type == 8)
        m_textLabel->setFont(OrlendConfig::instance()->fontPx14(m_textLabel->font()));
    // Types 3 and 8 borrow rows 4 and 7. Because the checks below use look->type, type 3 also gets
    // the left alignment and indent.
    const ButtonLook *look = lookOf(type == 3 ? 4 : type == 8 ? 7 : type);
    if (!look)
        return;

    const auto &bg = look->background;
    const auto &fg = look->text;
    setBackgroundColors(bg[0], bg[1], bg[2], bg[3]);
    setTextColors(fg[0], fg[1], fg[2], fg[3]);
    if (look->type == 4) {
        alignTextLeft();
        m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->setContentsMargins(m_leftMargin, 0, 0, 0);
    } else {
        m_textLabel->setAlignment(Qt::AlignCenter);
    }
    // The mask is taken from the current size only, so a later resize keeps the old rounded shape.
    if (look->type == 1 || look->type == 2)
        setMask(roundedRectPixmap(size(), 82, 144, 245, 255, 4).mask());
}

void C_TextButton::alignTextLeft()
{
    m_grid->setAlignment(m_textLabel, Qt::AlignLeft);
}

void C_TextButton::setEnabled(bool enabled)
{
    m_enabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    setState(enabled ? Normal : Disabled);
}

void C_TextButton::setChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    // A disabled button still shows the disabled look, because setState lets the enabled flag
    // override the pressed look.
    setState(checked ? Pressed : Normal);
}

void C_TextButton::fitWidthToText()
{
    setFixedWidth(qMax(80, textPixelWidth(m_textLabel, m_textLabel->text()) + 20));
}

void C_TextButton::setBackgroundColors(quint32 normal, quint32 hover, quint32 pressed, quint32 disabled)
{
    m_backgroundColours = {normal, hover, pressed, disabled};
    // Reapplies the colours at once; any hover or pressed look returns to normal.
    setState(Normal);
}

void C_TextButton::setTextColors(quint32 normal, quint32 hover, quint32 pressed, quint32 disabled)
{
    m_textColours = {normal, hover, pressed, disabled};
    setState(Normal);
}

void C_TextButton::setIcons(const QStringList &paths)
{
    m_hasIcons = true;
    // At most four icons are taken. Extra paths are ignored, and states without a path keep their
    // earlier pixmap.
    for (int i = 0; i < paths.size() && i < int(m_icons.size()); ++i)
        m_icons[i] = QPixmap(paths[i]);
    if (!paths.isEmpty()) {
        m_iconLabel->resize(m_icons[0].size());
        m_iconLabel->show();
        m_iconLabel->setPixmap(m_icons[0]);
        m_grid->setColumnMinimumWidth(0, m_icons[0].width());
    }
    // Re-setting the text recomputes the grid margins with the icon's width.
    setText(text());
}

void C_TextButton::setTextStyleSheet(const QString &styleSheet)
{
    m_textLabel->setStyleSheet(styleSheet);
}

void C_TextButton::setTextFont(const QFont &font)
{
    m_textLabel->setFont(font);
}

void C_TextButton::setScaledSize(int width, int height)
{
    setFixedSize(scaledSize(width, height));
}

// The shown state is derived. Disabled overrides everything, and a toggled button shows Pressed
// where Normal is asked for: after a type 10 click, setState(Normal) gives Pressed.
void C_TextButton::setState(int state)
{
    m_state = state;
    if (!m_enabled)
        m_state = Disabled;
    else if (m_toggled && state == Normal)
        m_state = Pressed;

    if (m_hasIcons)
        m_iconLabel->setPixmap(m_icons[m_state]);
    setBackgroundColor(this, m_backgroundColours[m_state]);
    setTextColor(m_textLabel, m_textColours[m_state]);
    update();
}

// Events the button does not follow go to QLabel, which leaves them ignored for the parent.
void C_TextButton::enterEvent(QEvent *event)
{
    // A disabled or checked button ignores the mouse and keeps its look.
    if (!followsMouse())
        return QLabel::enterEvent(event);
    setState(Hover);
}

void C_TextButton::leaveEvent(QEvent *event)
{
    if (!followsMouse())
        return QLabel::leaveEvent(event);
    m_pressed = false;
    setState(Normal);
}

void C_TextButton::mousePressEvent(QMouseEvent *event)
{
    if (!followsMouse())
        return QLabel::mousePressEvent(event);
    setState(Pressed);
    m_pressed = true;
}

void C_TextButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!followsMouse())
        return QLabel::mouseReleaseEvent(event);
    if (!m_pressed)
        return;
    // Only type 10 toggles. The flip comes before setState so the release already shows the
    // toggled look.
    if (m_type == 10)
        m_toggled = !m_toggled;
    setState(Normal);
    m_pressed = false;
    emit clicked(m_id);
}

void C_TextButton::paintEvent(QPaintEvent *event)
{
    if (m_type != 3 && m_type != 4)
        QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    paintFrame(painter);
    // A 25-pixel badge at the right edge, centred vertically: at height 40 its top is 8.
    paintCount(painter, QRect(width() - 25, height() / 2 - 12, 25, 25));
}

void C_TextButton::paintFrame(QPainter &painter)
{
    const int w = width();
    const int h = height();
    const bool enabled = m_state != Disabled;
    switch (m_type) {
    case 1:
        // Type 1's border matches the state's background; when disabled it uses the disabled text
        // colour.
        painter.setPen(QColor::fromRgba(enabled ? m_backgroundColours[m_state] : m_textColours[Disabled]));
        painter.drawRoundedRect(QRect(0, 0, w - 1, h - 1), 4, 4);
        break;
    case 2: {
        // Type 2's border follows the text colour. Hover keeps the normal text colour and pressed
        // uses the pressed background.
        quint32 pen = m_textColours[m_state];
        if (m_state == Hover)
            pen = m_textColours[Normal];
        else if (m_state == Pressed)
            pen = m_backgroundColours[Pressed];
        painter.setPen(QColor::fromRgba(pen));
        painter.drawRoundedRect(QRect(0, 0, w - 1, h - 1), 4, 4);
        break;
    }
    case 3:
    case 4:
        // Types 3 and 4 draw a blue accent strip on the left edge only while hovered or pressed.
        if (m_state == Hover || m_state == Pressed) {
            painter.setPen(primaryBlue);
            painter.drawRect(0, 0, 2, h);
        }
        break;
    case 5:
        painter.setPen(m_enabled ? primaryBlue : separatorGrey);
        painter.drawRect(0, 0, w, h);
        break;
    case 6:
        painter.setPen(separatorGrey);
        painter.drawRect(0, 0, w - 1, h - 1);
        break;
    case 7:
    case 8:
        // Types 7 and 8 draw an underline from row h - 2 to row h, blue when checked and grey
        // otherwise.
        painter.setPen(m_checked ? primaryBlue : separatorGrey);
        for (int y = h - 2; y <= h; ++y)
            painter.drawLine(0, y, w, y);
        break;
    case 10:
        painter.setPen(m_enabled ? primaryBlue : separatorGrey);
        painter.drawRect(0, 0, w - 1, h);
        break;
    case 11:
        // Type 11 draws a grey outline when normal or hovered, and the pressed background colour
        // otherwise.
        painter.setPen(m_state == Normal || m_state == Hover ? QColor(102, 102, 102)
                                                               : QColor::fromRgba(m_backgroundColours[Pressed]));
        painter.drawRect(0, 0, w - 1, h - 1);
        break;
    default:
        break;
    }
}
