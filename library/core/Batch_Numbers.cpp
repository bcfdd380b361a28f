/*
 * Puts the numbers taken during a batch in place of their markers in a JSON value. Substitute
 * walks arrays and objects recursively and rebuilds them, while SubstituteText treats each string,
 * first as plain text and then in its letter-pair form. Object keys are copied unchanged.
 */
#include "Batch_Numbers.h"

#include "WireText.h"

#include <QJsonArray>
#include <QJsonObject>

namespace BatchNumbers {

namespace {

// Every occurrence of From in Text by To; in letter pairs only where a pair
// starts (an even offset), so a match never straddles two characters.
bool ReplaceAll(QString& Text, const QString& From, const QString& To, bool Pairs)
{
    bool any = false;
    qsizetype at = 0;
    while ((at = Text.indexOf(From, at)) >= 0) {
        if (Pairs && at % 2 != 0) {
            // Moving on by one character, not by a whole match, still finds a match that overlaps
            // this one at an even offset.
            ++at;
            continue;
        }
        Text.replace(at, From.size(), To);
        // The search resumes behind the inserted text, so a replacement is not searched again.
        at += To.size();
        any = true;
    }
    return any;
}

QJsonValue SubstituteText(const QString& Text, const QHash<QString, qint64>& Numbers)
{
    QString out = Text;
    for (auto it = Numbers.cbegin(); it != Numbers.cend(); ++it) {
        const QString marker = Marker(it.key());
        // A text that is nothing but the marker turns into a JSON number; in a longer text only
        // the digits are put in.
        if (out == marker)
            return QJsonValue(it.value());
        const QString digits = QString::number(it.value());
        ReplaceAll(out, marker, digits, false);
        ReplaceAll(out, WireText::encodeLP(marker), WireText::encodeLP(digits), true);
    }
    return QJsonValue(out);
}

} // namespace

bool IsValidName(const QString& Name)
{
    if (Name.isEmpty() || Name.size() > 40)
        return false;
    // The ASCII limit is needed because isLetterOrNumber accepts Arabic letters and digits too. As
    // "$" is refused, no valid name's marker can lie inside another's.
    for (const QChar c : Name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

QString Marker(const QString& Name)
{
    return QStringLiteral("$_Number_") + Name + QStringLiteral("_$");
}

QJsonValue Substitute(const QJsonValue& Value, const QHash<QString, qint64>& Numbers)
{
    if (Numbers.isEmpty())
        return Value;
    switch (Value.type()) {
    case QJsonValue::String: return SubstituteText(Value.toString(), Numbers);
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue& v : Value.toArray())
            out.append(Substitute(v, Numbers));
        return out;
    }
    case QJsonValue::Object: {
        QJsonObject out;
        const QJsonObject o = Value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), Substitute(it.value(), Numbers));
        return out;
    }
    default: return Value;
    }
}

} // namespace BatchNumbers
