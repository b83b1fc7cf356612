#pragma once
// The text a table shows over itself while it has no rows.

#include <QWidget>

class QLabel;

class CNullWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CNullWidget(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;

private:
    QLabel *m_label;
};
