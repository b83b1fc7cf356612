#pragma once
// The application's message box: title, standard icon, wrapped text, OK and/or Cancel.

#include "view/basedialog.h"

#include <QMessageBox>

class C_TextButton;
class QLabel;

class MsgBox : public BaseDialog
{
    Q_OBJECT
public:
    // buttons is a QMessageBox::StandardButtons value: exactly Ok or Yes shows OK alone,
    // exactly Cancel or No shows Cancel alone, anything else both.
    MsgBox(const QString &title, QMessageBox::Icon icon, const QString &text, int buttons,
           bool /*unused*/ = true, QWidget *parent = nullptr);
    explicit MsgBox(QWidget *parent = nullptr);

    // Without a display the box shows nowhere: its text goes to the terminal
    // in one line and it answers as closed (0) at once.
    int exec() override;
    void show();

    void setStayOnTop();
    // A flag for callers that keep one box and must not open it twice from a nested loop.
    void setShowing(bool showing) { m_showing = showing; }
    bool isShowing() const { return m_showing; }
    // The text shows as given (plain text) unless a caller asks for another format.
    void setTextFormat(Qt::TextFormat format) { m_textFormat = format; }

public slots:
    void on_mOkBtn_clicked();

protected:
    bool initUi() override;

private:
    void placeButtons();

    bool m_showing = false;
    QString m_text;
    int m_buttons = QMessageBox::Ok;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    Qt::TextFormat m_textFormat = Qt::PlainText;
    C_TextButton *m_okButton = nullptr;
    C_TextButton *m_cancelButton = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
};
