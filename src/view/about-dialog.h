#pragma once
// The about box: the logo, the title with the client version, and the
// current account's server as a link that opens in the browser.

#include "view/basedialog.h"

class AboutDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);

public slots:
    void on_mOkBtn_clicked();

protected:
    bool initUi() override;
};
