#pragma once
// The kit's menu bar; it looks and behaves as Qt's.

#include <QMenuBar>

class VekMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    explicit VekMenuBar(QWidget *parent = nullptr);
};
