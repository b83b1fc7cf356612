#include "view/baseuiwidget/vekcheckbox.h"

#include "view/baseuiwidget/indicatorpaint.h"

namespace {

// Loaded by the first check box and kept for the process.
const QVector<QPixmap> &checkBoxImages()
{
    static const auto *images = new QVector<QPixmap>(loadIndicatorImages(QStringLiteral(":/css/check_box_")));
    return *images;
}

} // namespace

Vek_CheckBox::Vek_CheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    checkBoxImages();
}

Vek_CheckBox::Vek_CheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    checkBoxImages();
}

void Vek_CheckBox::paintEvent(QPaintEvent *)
{
    paintIndicatorButton(this, checkBoxImages());
}
