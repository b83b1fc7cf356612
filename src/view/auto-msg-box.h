#pragma once
// A small toast that fades out over two seconds and then deletes itself.
// Showing it is left to the caller.

#include <QWidget>

class QLabel;

class AutoMsgBox : public QWidget
{
    Q_OBJECT
public:
    explicit AutoMsgBox(QWidget *parent = nullptr);

    void showText(const QString &text);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QLabel *m_label;
};
