#pragma once
// A radio button drawn from the kit's images.

#include <QRadioButton>

class Vek_RadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit Vek_RadioButton(QWidget *parent = nullptr);
    explicit Vek_RadioButton(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
