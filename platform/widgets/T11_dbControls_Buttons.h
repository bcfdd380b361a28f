#pragma once
// Data-action buttons: Tx11dbSpeedButton, Tx11dbBitBtn and Tx11dbIconButton act on the data set of their
// data source (save, cancel, add, delete, close the window, move…), enable themselves by its state, and
// may apply a client data set's changes after the action.
//
//     auto* btnSave = new Tx11dbSpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), bar);
//     btnSave->set_DataSource(ds);
//     btnSave->set_DataAction(atSave);          // enabled while editing
//     btnSave->set_HotKey(VK::F1 + 1);           // F2
//
//     auto* btnPrint = new Tx11dbSpeedButton(...);
//     btnPrint->set_DataSource(ds);               // atUserOnClick: the window's own click
//     btnPrint->set_EnabledWhen(txBrowsingNotEmpty);
//     btnPrint->OnClick = [this](QObject*) { Print(); };   // or connect to clicked()
//
// The action decides the enabling rule: a rule set for a button with an action other than atUserOnClick
// is kept but not used. So the Cancel (enabled while editing) and the Close (while browsing) of a window
// can share the Esc key: while a record is edited Esc cancels it, and only then closes the window.
//
// A click takes the focus off the focused control first, so an edit holding typed text writes it; every
// error of the action (and of the apply after it) is shown, the silent abort shows nothing.

#include "T11_Controls_Buttons.h"
#include "T11_Guard.h"
#include "T11_dbControls_Link.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <optional>

enum TxActionType {
    atUserOnClick, atSave, atCancel, atAdd, atEdit, atDelete, atCloseForm, atFirst, atPrior, atNext, atLast,
    atRefresh, atApplyUpdates
};

enum TxEnabledWhenType { txAllways, txEditing, txBrowsing, txBrowsingNotEmpty };

// The rule an action brings with it; atUserOnClick keeps `current`.
TxEnabledWhenType EnabledWhenForAction(TxActionType action, TxEnabledWhenType current);
// Whether a button with rule `rule` is enabled: an inactive link disables every button.
bool DataActionEnabled(TxEnabledWhenType rule, bool active, bool editing, bool canModify, bool empty);
// The actions after which a button with _ApplyUpdates applies the changes.
bool ActionAppliesAfter(TxActionType action);

// Tells its button about the data set's state.
class Tx11dbButtonDataLink : public DataLink {
public:
    std::function<void()> onChange;
    QWidget* control = nullptr;

protected:
    void activeChanged() override { notify(); }
    void stateChanged() override { notify(); }
    void dataSetChanged() override { notify(); }
    void dataSetScrolled() override { notify(); }

private:
    void notify()
    {
        if (onChange && !(control && TxTearingDown(control)))
            onChange();
    }
};

// What the three buttons share: the link, the action, the rule and the click.
template <class Button>
class TxDataActionButton : public Button {
public:
    explicit TxDataActionButton(QWidget* parent = nullptr)
        : Button(parent)
    {
        init();
    }
    TxDataActionButton(const QString& captionA, const QString& captionE, QWidget* parent = nullptr)
        : Button(captionA, captionE, parent)
    {
        init();
    }

    void set_DataSource(DataSource* source)
    {
        m_link.setDataSource(source);
        UpdateEnabled();
    }
    DataSource* dataSource() const { return m_link.dataSource(); }

    // Sets the action and the rule that goes with it.
    void set_DataAction(TxActionType action)
    {
        m_action = action;
        UpdateEnabled();
    }
    TxActionType DataAction() const { return m_action; }
    // Honoured for atUserOnClick buttons only (see above).
    void set_EnabledWhen(TxEnabledWhenType rule)
    {
        m_storedRule = rule;
        UpdateEnabled();
    }
    // The rule in force.
    TxEnabledWhenType EnabledWhen() const { return EnabledWhenForAction(m_action, m_storedRule); }
    void set_ApplyUpdates(bool on) { m_applyUpdates = on; }
    bool ApplyUpdates() const { return m_applyUpdates; }

    // The window's click of an atUserOnClick button (clicked() fires as well); an exception ends the click
    // with its message and skips the apply.
    std::function<void(QObject* Sender)> OnClick;

    // Enables or disables the button by its rule.
    void UpdateEnabled()
    {
        ClientDataSet* ds = m_link.dataSet();
        const bool active = m_link.active();
        this->setEnabled(DataActionEnabled(EnabledWhen(), active, active && m_link.editing(),
                                           active && !ds->readOnly(), !active || ds->isEmpty()));
    }

    // The click of the mouse, of Space and of the hot key.
    void Click()
    {
        if (!this->isEnabled())
            return;
        // A save or a deletion is a write of the data set from the moment the editors are left, which
        // writes what they hold into the record (and may ask the server).
        std::optional<ClientDataSet::Writing> writing;
        if ((m_action == atSave || m_action == atDelete) && m_link.active())
            writing.emplace(m_link.dataSet());
        MoveFocusOff(this);
        // A call made while the editors were left was given up: the save stops here (what failed was said).
        if (writing && writing->abandoned())
            return;
        if (m_action == atUserOnClick && this->TryPopup())
            return;
        guarded([this] { PerformAction(); });
    }
    void HotKeyDown() override { Click(); }

protected:
    void init()
    {
        RegisterClientDataSetProbe();
        m_link.control = this;
        m_link.onChange = [this] { UpdateEnabled(); };
        UpdateEnabled();
    }

    void PerformAction()
    {
        ClientDataSet* ds = m_link.active() ? m_link.dataSet() : nullptr;
        switch (m_action) {
        case atUserOnClick:
            if (OnClick)
                OnClick(this);
            this->click();
            break;
        case atCloseForm: {
            QWidget* window = TxHoldingWindow(m_link.dataSource());
            // A data source that belongs to no window: the button's own window is the one meant.
            TxCloseWindow(window ? window : TxHoldingWindow(this));
            return;
        }
        default:
            if (!ds)
                return;
            switch (m_action) {
            case atSave: ds->post(); break;
            case atCancel:
                try {
                    ds->cancel();
                } catch (...) {
                    // A cancel that fails leaves the record as it is; nothing to report.
                }
                break;
            case atAdd: ds->append(); break;
            case atEdit: ds->edit(); break;
            case atDelete: ds->remove(); break;
            case atFirst: ds->first(); break;
            case atPrior: ds->prior(); break;
            case atNext: ds->next(); break;
            case atLast: ds->last(); break;
            case atRefresh: ds->refresh(); break;
            case atApplyUpdates: ds->applyUpdates(0); break;
            default: break;
            }
        }
        // A refused apply throws; the guard shows it (a failure is never taken for success).
        if (m_applyUpdates && ActionAppliesAfter(m_action) && m_link.active() && m_link.dataSet()->provider())
            m_link.dataSet()->applyUpdates(0);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && this->isDown() && this->hitButton(event->position().toPoint())) {
            this->setDown(false);
            event->accept();
            Click();
            return;
        }
        Button::mouseReleaseEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && this->isDown()) {
            this->setDown(false);
            event->accept();
            Click();
            return;
        }
        Button::keyReleaseEvent(event);
    }

    Tx11dbButtonDataLink m_link;
    TxActionType m_action = atUserOnClick;
    TxEnabledWhenType m_storedRule = txAllways;
    bool m_applyUpdates = false;
};

class Tx11dbSpeedButton : public TxDataActionButton<Tx11SpeedButton> {
    Q_OBJECT
public:
    explicit Tx11dbSpeedButton(QWidget* parent = nullptr);
    Tx11dbSpeedButton(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);
};

class Tx11dbBitBtn : public TxDataActionButton<Tx11BitBtn> {
    Q_OBJECT
public:
    explicit Tx11dbBitBtn(QWidget* parent = nullptr);
    Tx11dbBitBtn(const QString& captionA, const QString& captionE, QWidget* parent = nullptr);
};

class Tx11dbIconButton : public TxDataActionButton<Tx11IconButton> {
    Q_OBJECT
public:
    explicit Tx11dbIconButton(QWidget* parent = nullptr);
};
