#pragma once
// An image button: one image per state (normal, hover, pressed).

#include "view/baseuiwidget/basebutton.h"

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QStringList>

class C_Button : public QLabel, public BaseButton
{
    Q_OBJECT
public:
    explicit C_Button(QWidget *parent = nullptr);

    // Images for the normal, hover and pressed states; those that fail to load
    // are dropped. Returns how many loaded.
    int setImages(const QStringList &paths);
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
    void setState(int state);

    QList<QPixmap> m_images;
};
