#pragma once
// A translucent white overlay with a centred text, laid over content that waits.

#include <QWidget>

class QLabel;

class CWaitWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CWaitWidget(QWidget *parent = nullptr);

    // Shows text ("Waiting" when empty) and brings the overlay to the front.
    void showText(const QString &text);
    void setText(const QString &text);

private:
    QLabel *m_label;
};
