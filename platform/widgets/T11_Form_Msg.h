#pragma once
// The bilingual message box and its presenter. The message routines of the core library (ShowMsg,
// ShowError, ShowErrorAndAbort, Sure, SelectYes) hand each message to the installed presenter; the
// client installs this one at start (InstallMessageBoxPresenter), tests install their own fakes.

#include "T11_Messages.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

class TT11FormMsg : public QDialog {
    Q_OBJECT
public:
    enum IconType { IconQuestion = 0, IconError = 1, IconInformation = 2 };

    // CreateForm: the dialog for message PMsg with the icon PIconType (another value shows none), laid out
    // for the application's language (right-to-left: mirrored, Arabic button captions, bold text), sized
    // to the text and placed at a third of the screen's height. All four buttons start visible.
    TT11FormMsg(QWidget* AOwner, int PIconType, const QString& PMsg, bool rightToLeft);

    // Shows only the given buttons, centred (Ok alone; Yes and No as a pair), and focuses `focused`.
    void ShowButtons(std::initializer_list<QPushButton*> buttons, QPushButton* focused);

    QWidget* Toolbar;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QWidget* P1;
    QLabel* Info;
    QLabel* IcInfo;
    QLabel* IcError;
    QLabel* IcQuestion;

    // The size the dialog takes for a message: the widest wrapped line (at most two thirds of the screen
    // width) plus the room around the text; taller than designed only when the text needs it.
    static QSize SizeForText(const QString& msg, const QFont& infoFont, int screenWidth);
    static constexpr int DesignedWidth = 348;
    static constexpr int DesignedHeight = 106;

public slots:
    void Button_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool m_closing = false;
};

// The presenter that shows the message box. On a thread other than the GUI thread, or without a
// QApplication, it hands the message to the core's default (log) presenter: no window is ever created
// off the GUI thread.
class TxMessageBoxPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override;
};

// Installs the message box as the process's presenter (the client, at start).
void InstallMessageBoxPresenter();
// Gives the focus to a control, or asks a field (an object with a FocusControl() slot) to focus its
// control. Errors are swallowed.
void FocusMessageTarget(QObject* target) noexcept;
