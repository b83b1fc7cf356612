/*
 * Draws a radio button from indicator images that are loaded once for the whole process. Both
 * constructors trigger that load, so the first button created pays for it. Each paint passes the
 * button and the shared images to paintIndicatorButton.
 */
#include "view/baseuiwidget/vekradiobutton.h"

#include "view/baseuiwidget/indicatorpaint.h"

namespace {

// Loaded by the first radio button and kept for the process.
const QVector<QPixmap> &radioButtonImages()
{
    static const auto *images = new QVector<QPixmap>(loadIndicatorImages(QStringLiteral(":/css/radio_button_")));
    return *images;
}

} // namespace

Vek_RadioButton::Vek_RadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    radioButtonImages();
}

Vek_RadioButton::Vek_RadioButton(const QString &text, QWidget *parent)
    : QRadioButton(text, parent)
{
    radioButtonImages();
}

void Vek_RadioButton::paintEvent(QPaintEvent *)
{
    paintIndicatorButton(this, radioButtonImages());
}
