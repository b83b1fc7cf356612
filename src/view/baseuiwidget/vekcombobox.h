#pragma once
// A combo box with the kit's drawn arrow.

#include <QComboBox>
#include <QPixmap>

class Vek_ComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit Vek_ComboBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_arrow;
};
