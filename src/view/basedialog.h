#pragma once
// Base of every dialog: a frameless window that paints its own shadow, a blue
// title bar with close and minimise buttons, dragging by the title bar, a counted
// wait overlay, and controls built by the subclass on first display.

#include "view/dialogchrome.h"

#include <QDialog>

class BaseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BaseDialog(QWidget *parent = nullptr, bool hasTitleBar = true);
    ~BaseDialog() override;

    void setTitle(const QString &title);
    // Shows the minimise button in place of the close button, or back.
    void setMinimizeMode(bool on);
    // Builds the subclass's controls the first time; later calls do nothing.
    void initOnce();
    // Each showWaiting needs one hideWaiting before the overlay goes away.
    void showWaiting(const QString &text);
    void hideWaiting();
    void setCloseBlocked(bool blocked) { m_closeBlocked = blocked; }
    bool isCloseBlocked() const { return m_closeBlocked; }

    static void rejectOthers(BaseDialog *keep);
    static void activateAll();

public slots:
    void slot_close();
    void slot_small();
    // Runs modally: 1 accepted, 0 otherwise.
    int exec() override;
    void show();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Creates the controls inside centralWidget(); runs once.
    virtual bool initUi() = 0;

    QWidget *centralWidget() const { return m_chrome.centralWidget(); }
    // The kit's display scale when the dialog was made; subclasses size controls by it.
    double scale() const { return m_scale; }
    // 36 with a title bar, 0 without; positions near the top are given less it.
    int titleBarHeight() const { return m_chrome.titleBarHeight(); }

private:
    bool m_closeBlocked = false;
    const double m_scale;
    DialogChrome m_chrome;
    bool m_built = false;
};
