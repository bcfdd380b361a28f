// Column persistence of the grids: a column set written to a stream or file and read back. The stream
// is JSON text of one TColumnsWrapper object; every stored property travels, assigned values only where
// a property tells an assigned value from its default.
#include "T11_dbGrid.h"

#include "Errors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace T11_dbGrid_Persist {

// Written into each stream and compared on reading; changing it makes streams already saved
// unreadable.
const QLatin1String WrapperClass("TColumnsWrapper");

QJsonObject FontToJson(const TxGridFont& f)
{
    // The colour is written with its alpha. One that is not set is written as empty text, which
    // FontFromJson leaves unset in turn.
    return QJsonObject{{QStringLiteral("font"), f.font.toString()},
                       {QStringLiteral("color"), f.color.isValid() ? f.color.name(QColor::HexArgb) : QString()}};
}

TxGridFont FontFromJson(const QJsonValue& v)
{
    TxGridFont f;
    // A value that is not an object becomes an empty one here, so it fails at the font text below
    // and ends the read with an error.
    const QJsonObject o = v.toObject();
    if (!f.font.fromString(o.value(QStringLiteral("font")).toString()))
        throw EConvertError(QStringLiteral("Column stream: a font is not readable"));
    const QString color = o.value(QStringLiteral("color")).toString();
    if (!color.isEmpty())
        f.color = QColor(color);
    return f;
}

// A missing key gives the fallback, but a key that is present must hold a whole number from 0 to
// last; text turns into -1 and is refused. The caller passes the enumeration's highest value as
// last.
int EnumOf(const QJsonObject& o, const char* key, int last, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    const int n = v.toInt(-1);
    if (n < 0 || n > last)
        throw EConvertError(QStringLiteral("Column stream: %1 out of range").arg(QLatin1String(key)));
    return n;
}

// What one column's Assign takes from a streamed column.
struct StreamedColumn {
    QString FieldName;
    // An empty optional means that the stream had no such key, and the new column then keeps its
    // own default. The fonts use a flag for the same purpose.
    std::optional<QColor> Color;
    std::optional<int> Width;
    TxGridFont Font;
    bool HasFont = false;
    std::optional<TAlignment> Alignment;
    std::optional<bool> ReadOnly;
    std::optional<QString> TitleCaption;
    std::optional<QColor> TitleColor;
    // From here, members without an optional or a flag are applied to each column, so their
    // initial values stand in for missing keys.
    TAlignment TitleAlignment = taCenter;
    TxGridFont TitleFont;
    bool HasTitleFont = false;
    int DropDownRows = 7;
    TxColumnButtonStyle ButtonStyle = cbsAuto;
    QStringList PickList;
    bool Visible = true;
};

} // namespace T11_dbGrid_Persist

QByteArray TColumnsWrapper::Write() const
{
    using namespace T11_dbGrid_Persist;
    QJsonArray columns;
    // Without a column set the loop does not run and the stream holds an empty array, which Read
    // accepts.
    for (int i = 0; Columns && i < Columns->Count(); ++i) {
        const TxDBGridColumn* c = Columns->Items(i);
        // These are written for each column. Enumerations go as their numbers, so reordering one
        // would change the meaning of saved streams.
        QJsonObject o{{QStringLiteral("FieldName"), c->m_fieldName},
                      {QStringLiteral("Font"), FontToJson(c->m_font)},
                      {QStringLiteral("Visible"), c->m_visible},
                      {QStringLiteral("DropDownRows"), c->m_dropDownRows},
                      {QStringLiteral("ButtonStyle"), int(c->m_buttonStyle)},
                      {QStringLiteral("PickList"), QJsonArray::fromStringList(c->m_pickList)},
                      {QStringLiteral("_AutoSize"), c->m_autoSize},
                      {QStringLiteral("_TotalValue"), c->m_totalValue}};
        // The optional properties are written only when assigned. Writing the effective value
        // instead would turn a default into a fixed value after a round trip.
        if (c->m_color)
            o.insert(QStringLiteral("Color"), c->m_color->name(QColor::HexArgb));
        if (c->m_width)
            o.insert(QStringLiteral("Width"), *c->m_width);
        if (c->m_alignment)
            o.insert(QStringLiteral("Alignment"), int(*c->m_alignment));
        if (c->m_readOnly)
            o.insert(QStringLiteral("Readonly"), *c->m_readOnly);
        const TxColumnTitle& t = c->Title;
        QJsonObject title{{QStringLiteral("Alignment"), int(t.m_alignment)},
                          {QStringLiteral("Font"), FontToJson(t.m_font)},
                          {QStringLiteral("_Caption_a"), t.m_captionA},
                          {QStringLiteral("_Caption_e"), t.m_captionE},
                          {QStringLiteral("_Font_a"), FontToJson(t.m_fontA)},
                          {QStringLiteral("_Font_e"), FontToJson(t.m_fontE)}};
        if (t.m_caption)
            title.insert(QStringLiteral("Caption"), *t.m_caption);
        if (t.m_color)
            title.insert(QStringLiteral("Color"), t.m_color->name(QColor::HexArgb));
        o.insert(QStringLiteral("Title"), title);
        // Read does not take the keys that begin with an underscore, neither this object nor those
        // of the column and its title; they travel in the stream, but a loaded column does not get
        // them.
        const TxColumnField& f = c->BiDiField;
        o.insert(QStringLiteral("_BiDiField"),
                 QJsonObject{{QStringLiteral("FieldName_a"), f.FieldName_a()},
                             {QStringLiteral("FieldName_e"), f.FieldName_e()},
                             {QStringLiteral("Align_a"), int(f.Align_a())},
                             {QStringLiteral("Align_e"), int(f.Align_e())},
                             {QStringLiteral("Font_a"), FontToJson(f.Font_a())},
                             {QStringLiteral("Font_e"), FontToJson(f.Font_e())},
                             {QStringLiteral("Keyboard"), int(f.Keyboard())}});
        columns.append(o);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("class"), QString(WrapperClass)},
                                     {QStringLiteral("Columns"), columns}})
        .toJson(QJsonDocument::Indented);
}

void TColumnsWrapper::Read(const QByteArray& bytes)
{
    using namespace T11_dbGrid_Persist;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Taken before the error is looked at: a failed parse gives a null document, whose object is
    // simply empty.
    const QJsonObject root = doc.object();
    if (error.error != QJsonParseError::NoError || root.value(QStringLiteral("class")).toString() != WrapperClass
        || !root.value(QStringLiteral("Columns")).isArray())
        throw EConvertError(QStringLiteral("Column stream: not a %1 stream").arg(WrapperClass));
    // The whole stream is read and checked into this list before the column set is touched, so an
    // error thrown on the way leaves the existing columns as they were.
    std::vector<StreamedColumn> read;
    for (const QJsonValue& v : root.value(QStringLiteral("Columns")).toArray()) {
        if (!v.isObject())
            throw EConvertError(QStringLiteral("Column stream: a column is not an object"));
        const QJsonObject o = v.toObject();
        StreamedColumn c;
        c.FieldName = o.value(QStringLiteral("FieldName")).toString();
        if (o.contains(QStringLiteral("Color")))
            c.Color = QColor(o.value(QStringLiteral("Color")).toString());
        if (o.contains(QStringLiteral("Width")))
            c.Width = o.value(QStringLiteral("Width")).toInt();
        // The assignment in the condition is meant: it records whether a font was there and reads
        // it only then.
        if ((c.HasFont = o.contains(QStringLiteral("Font"))))
            c.Font = FontFromJson(o.value(QStringLiteral("Font")));
        if (o.contains(QStringLiteral("Alignment")))
            c.Alignment = TAlignment(EnumOf(o, "Alignment", taCenter, taLeftJustify));
        if (o.contains(QStringLiteral("Readonly")))
            c.ReadOnly = o.value(QStringLiteral("Readonly")).toBool();
        // A column without a title gives an empty object, and the title keeps its defaults:
        // centred, with no caption, colour or font assigned.
        const QJsonObject t = o.value(QStringLiteral("Title")).toObject();
        if (t.contains(QStringLiteral("Caption")))
            c.TitleCaption = t.value(QStringLiteral("Caption")).toString();
        if (t.contains(QStringLiteral("Color")))
            c.TitleColor = QColor(t.value(QStringLiteral("Color")).toString());
        c.TitleAlignment = TAlignment(EnumOf(t, "Alignment", taCenter, taCenter));
        if ((c.HasTitleFont = t.contains(QStringLiteral("Font"))))
            c.TitleFont = FontFromJson(t.value(QStringLiteral("Font")));
        // A missing count, or one that is not a number, becomes 7 and raises no error, unlike the
        // enumerations.
        c.DropDownRows = o.value(QStringLiteral("DropDownRows")).toInt(7);
        c.ButtonStyle = TxColumnButtonStyle(EnumOf(o, "ButtonStyle", cbsNone, cbsAuto));
        for (const QJsonValue& item : o.value(QStringLiteral("PickList")).toArray())
            c.PickList << item.toString();
        // A column is shown unless the stream says otherwise.
        c.Visible = o.value(QStringLiteral("Visible")).toBool(true);
        read.push_back(c);
    }
    // The collection's assignment: cleared, then one new column per streamed one.
    Columns->Clear();
    // Setters for optional values run only for what the stream held; calling them with a made-up
    // value would assign it. The order of the streamed columns becomes the order of the set.
    for (const StreamedColumn& c : read) {
        TxDBGridColumn* col = Columns->Add();
        col->set_FieldName(c.FieldName);
        if (c.Color)
            col->set_Color(*c.Color);
        if (c.Width)
            col->set_Width(*c.Width);
        if (c.HasFont)
            col->set_Font(c.Font);
        if (c.Alignment)
            col->set_Alignment(*c.Alignment);
        if (c.ReadOnly)
            col->set_ReadOnly(*c.ReadOnly);
        if (c.TitleCaption)
            col->Title.set_Caption(*c.TitleCaption);
        if (c.TitleColor)
            col->Title.set_Color(*c.TitleColor);
        col->Title.set_Alignment(c.TitleAlignment);
        if (c.HasTitleFont)
            col->Title.set_Font(c.TitleFont);
        col->set_DropDownRows(c.DropDownRows);
        col->set_ButtonStyle(c.ButtonStyle);
        col->set_PickList(c.PickList);
        col->set_Visible(c.Visible);
    }
}

void TxDBGridColumns::SaveToStream(QIODevice& Stream) const
{
    // The wrapper holds a non-const pointer because it also serves reading; Write only reads
    // through it, so the cast changes nothing in the columns.
    const QByteArray bytes = TColumnsWrapper(const_cast<TxDBGridColumns*>(this)).Write();
    // A short write counts as a failure as well as an error return of -1.
    if (Stream.write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Stream write error: %1").arg(Stream.errorString()));
}

void TxDBGridColumns::SaveToFile(const QString& FileName) const
{
    QFile f(FileName);
    // An existing file is emptied on opening and replaced, not added to.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, f.errorString()));
    SaveToStream(f);
}

void TxDBGridColumns::LoadFromStream(QIODevice& Stream)
{
    // Takes everything from the stream's current position to its end. The column set must come
    // last in the stream, as other data after the JSON text makes the parse fail.
    TColumnsWrapper(this).Read(Stream.readAll());
}

void TxDBGridColumns::LoadFromFile(const QString& FileName)
{
    QFile f(FileName);
    // A file that cannot be opened throws before anything is read, and the columns stay as they
    // are. The file is closed when f goes out of scope, also when Read throws.
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
    LoadFromStream(f);
}
