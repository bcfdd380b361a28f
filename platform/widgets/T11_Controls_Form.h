#pragma once
// Tx11Form: the helper every window carries once. It is attached to the window (not a base class) and
// watches the window's events: captions in both languages, the language switch, the numbered messages,
// the window's place and size in the ini file, BeforeOpen at the first show, the refusal to close while
// data is being edited, BeforeClose, freeing on close, and the window's hot-key chain.
//
//     ContractEdit::ContractEdit(QWidget* parent) : QWidget(parent) {
//         setObjectName("ContractEdit");          // the ini section is "ContractEdit.Fx"
//         Fx = new Tx11Form(this, "Fx", Tx11Form::MDIChild);
//         Fx->set_Captions("عقد", "Contract");
//         Fx->BiStrings.Add(1, "...", "...");
//         Fx->BeforeOpen = [this](QObject*, bool& Cancel) { ... };
//         ... build the controls ...
//         Fx->Loaded();                           // geometry and language, as after loading a form
//     }

#include "T11_Controls_HotKeys.h"
#include "T11_Routines.h"
#include "T11_BiStrings.h"
#include "T11_Controls_Strings.h"

#include <QDialog>
#include <QFlags>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

enum TxFormOption {
    FoAutoCenter = 0x01,
    FoSavePosition = 0x02,
    FoSaveSize = 0x04,
    FoRefreshData = 0x08,
    FoCheckModified = 0x10,
    FoAutoFree = 0x20,
};
Q_DECLARE_FLAGS(TxFormOptions, TxFormOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TxFormOptions)

// BeforeOpen / BeforeClose: set Cancel to keep the window from opening (it closes again) or closing.
using TxFormOpenCloseEvent = std::function<void(QObject* Sender, bool& Cancel)>;

// What the form component needs to know of a data set (or data source) the window owns. The data layer
// registers a probe that recognises its classes among the window's child objects.
struct TxFormDataSet {
    QString name;           // shown in the "save or cancel" message
    bool modified = false;  // holds changes not yet applied
    bool editing = false;   // in edit or insert state
    std::function<void()> refresh;  // re-reads the data (FoRefreshData)
};
using TxFormDataSetProbe = std::function<std::optional<TxFormDataSet>(QObject*)>;

class Tx11Form : public QObject, public TxBiMenuOwner {
    Q_OBJECT
public:
    enum FormStyle {
        Detect,    // an MDI child when the window is in a QMdiSubWindow, an MDI parent when it holds a QMdiArea
        Normal,    // a dialog or plain window: centred, nothing saved
        MDIChild,  // position and size saved
        MDIForm,
    };

    // Fails with a message and the silent abort for a missing window or a window that has one already.
    explicit Tx11Form(QWidget* owner, const QString& name = QStringLiteral("Fx"), FormStyle style = Detect);
    ~Tx11Form() override;

    // The form component of a window, if it has one.
    static Tx11Form* Of(const QWidget* window);

    QWidget* Owner() const { return m_owner; }
    // TxBiMenuItems asks for the window and the language through these.
    QObject* OwnerForm() const override { return m_owner; }
    TBiDiMode FormBiDiMode() const override { return m_lang; }
    // The widget whose place is saved: the MDI sub-window around an MDI child, else the window.
    QWidget* GeometryWidget() const;
    QString SectionName() const;

    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    QString Caption_a() const { return m_capA; }
    QString Caption_e() const { return m_capE; }

    TBiDiMode Language() const { return m_lang; }
    // Switches the window: direction (controls follow with their pairs), caption and menu texts;
    // OnLangChange runs when the window is active. Nothing when locked or already in that language.
    void set_Language(TBiDiMode value);
    bool LangLocked = false;

    TxFormOptions Options;
    TxBiStrings BiStrings;
    // A plain list the window may keep with its form component; the component does not use it.
    QStringList Strings;
    TxBiMenuItems BiMenuItems;

    TxFormOpenCloseEvent BeforeOpen;
    TxFormOpenCloseEvent BeforeClose;
    std::function<void(Tx11Form*)> OnLangChange;
    // The window's activation handler: runs once, at the first activation (with FoAutoCenter only).
    std::function<void()> OnActivate;
    // The window's close query (after the data check): clear CanClose to keep the window open.
    std::function<void(bool& CanClose)> OnCloseQuery;
    // The window's own key handler, last in the hot-key chain; true when it consumed the key.
    void set_OnKeyDown(TxHotKeyChain::KeyHandler handler);

    // The window's message ID in the application's language; a missing ID shows
    // "The item (ID) does not exist." and aborts.
    QString GetStr(int ID) const { return BiStrings.GetStr(ID); }

    // What the form loader did after reading a window: binds the menu items, places the window and applies
    // the application's language. Runs by itself at the first show when the window did not call it.
    void Loaded();
    void RestoreGeometry();
    void SavePosition();
    void SaveSize();

    bool Opened() const { return m_opened; }
    bool FirstStart() const { return m_firstStart; }

    // The background texture of the window: stretched over its client area, or with Tile drawn at its own
    // size in rows from the top left. Setting it repaints the window at once; it is painted again when
    // the window paints or is resized.
    const QPixmap& Texture() const { return m_texture; }
    void set_Texture(const QPixmap& picture);
    bool Tile = false;
    // Paints the texture on the window (inside its paint event); nothing without a picture.
    void PaintTexture();
    // Where the picture goes in a client area of that size: one rectangle stretched over it, or the tiles
    // (x grows by the width and starts again at 0 once past the width; rows stop once past the height).
    static QList<QRect> TextureRects(QSize Picture, QSize Client, bool Tile);

    // The close handling a modal result goes through (QDialog::done sends no close event): the data
    // check, the window's close query and BeforeClose; true when the window may close. TxDialog calls it.
    bool CanClose();
    // Closes the window (the MDI sub-window around an MDI child).
    void Close();

    static void RegisterDataSetProbe(TxFormDataSetProbe probe);
    // The first data set of the window with unsaved changes (modified, or in edit or insert state).
    std::optional<TxFormDataSet> FindModifiedDataSet() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPixmap m_texture;
    void OwnerShow();
    void OwnerActivate();
    bool OwnerCloseQuery();
    void OwnerClose();
    QList<TxFormDataSet> dataSets() const;
    void updateCaption();
    QRect screenArea() const;

    QWidget* m_owner;
    QString m_ownerName;
    QString m_capA;
    QString m_capE;
    TBiDiMode m_lang = bdLeftToRight;
    bool m_loaded = false;
    bool m_firstStart = true;
    bool m_opened = false;
    bool m_cancelled = false;
    bool m_shownOnce = false;
    bool m_closeApproved = false;
    QPointer<QWidget> m_watchedSub;
};

// A dialog whose modal results pass its form component's close handling, as closing a modal window did:
// with FoCheckModified a result is refused while data is being edited; BeforeClose may cancel it.
class TxDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    void done(int r) override;
};
