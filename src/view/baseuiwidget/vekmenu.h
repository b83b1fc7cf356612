#pragma once
// A popup menu in the configured UI font with black text. An action whose
// property "notHideMenu" is true is triggered on release and leaves the menu open.

#include <QMenu>

class VekMenu : public QMenu
{
    Q_OBJECT
public:
    explicit VekMenu(QWidget *parent = nullptr);
    explicit VekMenu(const QString &title, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyLook();
};
