#pragma once
// A check box drawn from the kit's images.

#include <QCheckBox>

class Vek_CheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit Vek_CheckBox(QWidget *parent = nullptr);
    explicit Vek_CheckBox(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
