#pragma once
// The bilingual pair every control of the library carries: an Arabic and an English caption, and
// optionally an Arabic and an English font. A control shows the member of its own layout direction
// (right-to-left = Arabic). The window sets its direction once (Tx11Form), Qt passes it on to every child
// that did not set its own, and each control switches its texts in changeEvent(LayoutDirectionChange).
//
// Fonts are optional overrides: a control without pair fonts keeps the application font, which covers
// both scripts. Set one only where a window names a style (bold English titles and the like).

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>

// How a control treats a blank member when the language switches.
enum class TxPairPolicy {
    KeepOnBlank,   // a blank member keeps the text and font shown before (labels, panels, edits, buttons, tabs)
    Always,        // the member of the direction is shown, blank included (Tx11CheckBox)
    BothNonBlank,  // switch only when both captions are non-blank (Tx60ColorButton)
};

struct TxBiPair {
    QString captionA;
    QString captionE;
    std::optional<QFont> fontA;
    std::optional<QFont> fontE;

    // The member for a direction, or nothing when the policy keeps what is shown.
    std::optional<QString> captionFor(bool rightToLeft, TxPairPolicy policy) const
    {
        const QString& mine = rightToLeft ? captionA : captionE;
        switch (policy) {
        case TxPairPolicy::Always:
            return mine;
        case TxPairPolicy::BothNonBlank:
            if (captionA.trimmed().isEmpty() || captionE.trimmed().isEmpty())
                return std::nullopt;
            return mine;
        case TxPairPolicy::KeepOnBlank:
            break;
        }
        if (mine.trimmed().isEmpty())
            return std::nullopt;
        return mine;
    }
    const std::optional<QFont>& fontFor(bool rightToLeft) const { return rightToLeft ? fontA : fontE; }
};

// Colours as the system writes them: $BBGGRR numbers (e.g. 15790320 = $F0F0F0). System colours
// (0x80000000 + index, e.g. clBtnFace) are resolved through the application palette.
QColor FromTColor(quint32 color);

// The platform's system colours by name, resolved through the palette.
namespace TColors {
constexpr quint32 clBtnFace = 0x8000000F;
constexpr quint32 clBtnShadow = 0x80000010;
constexpr quint32 clBtnText = 0x80000012;
constexpr quint32 clBtnHighlight = 0x80000014;
constexpr quint32 clWindow = 0x80000005;
constexpr quint32 clWindowText = 0x80000008;
constexpr quint32 clWindowFrame = 0x80000006;
constexpr quint32 clHighlight = 0x8000000D;
constexpr quint32 clHighlightText = 0x8000000E;
constexpr quint32 clCream = 0xF0FBFF;
}  // namespace TColors

// The text colour of a widget's caption (labels, check boxes, radio buttons).
void SetTextColor(QWidget* widget, const QColor& color);
