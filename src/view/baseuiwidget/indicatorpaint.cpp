/*
 * Loads and paints the four-state indicator images of the kit's check box and radio button,
 * choosing the image from the button's enabled and checked state.
 */
#include "view/baseuiwidget/indicatorpaint.h"

#include "view/kitresources.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>

QVector<QPixmap> loadIndicatorImages(const QString &stem)
{
    initKitResources();
    QVector<QPixmap> images;
    for (int i = 1; i <= 4; ++i)
        images.append(QIcon(stem + QString::number(i) + QStringLiteral(".png")).pixmap(16, 16));
    return images;
}

void paintIndicatorButton(QAbstractButton *button, const QVector<QPixmap> &images)
{
    const bool checked = button->isChecked();
    int index;
    // Enabled unchecked is 0, enabled checked 1, disabled checked 2 and disabled unchecked 3,
    // matching the file order.
    if (button->isEnabled())
        index = checked ? 1 : 0;
    else
        index = checked ? 2 : 3;

    // Centres the image vertically: at height 24 the top is 4. The text starts at x 24, leaving 8
    // px after the image.
    const int top = (button->height() - 16) / 2;
    QPainter painter(button);
    painter.drawPixmap(QRect(0, top, 16, 16), images.at(index));
    painter.drawText(QRect(24, top, button->width() - 24, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     button->text());
}
