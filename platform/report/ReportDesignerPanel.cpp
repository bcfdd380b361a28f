// The property panel of the report designer: what is selected (objects, a band, a table,
// a column) or, with nothing selected, the page. Every field writes its attribute when
// it is left or chosen, as one undo step.

#include "ReportDesigner.h"

#include "ReportStatement.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSize>
#include <QScrollArea>
#include <QToolButton>

namespace report {

namespace detail_panel {

QString colorName(const QColor& c)
{
    return c.isValid() ? c.name() : QString();
}

QString alignName(HAlign a)
{
    switch (a) {
    case HAlign::Start:
        return QStringLiteral("start");
    case HAlign::End:
        return QStringLiteral("end");
    case HAlign::Left:
        return QStringLiteral("left");
    case HAlign::Right:
        return QStringLiteral("right");
    case HAlign::Center:
        return QStringLiteral("center");
    }
    return QString();
}

struct PageName {
    const char* name;
    QPageSize::PageSizeId id;
};
const PageName PageNames[] = {{"A3", QPageSize::A3}, {"A4", QPageSize::A4}, {"A5", QPageSize::A5}, {"A6", QPageSize::A6},
                              {"B5", QPageSize::B5}, {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}};

} // namespace detail_panel

void ReportDesigner::rebuildPanel()
{
    using namespace detail_panel;
    if (QWidget* old = m_panelArea->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("properties"));
    auto* form = new QFormLayout(panel);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_panel = panel;
    m_panelArea->setWidget(panel);
    panel->show();
    if (!m_doc.valid()) {
        form->addRow(new QLabel(tr2("النموذج لا يُقرأ: صحح نصه.", "The template does not read: correct its text."), panel));
        return;
    }
    const QList<int> lines = m_selection;
    const auto heading = [&](const QString& text) {
        auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(text.toHtmlEscaped()), panel);
        form->addRow(label);
    };
    const auto done = [this](bool ok) {
        if (!ok) {
            showError(m_doc.error());
            rebuildPanel();
        }
    };
    // Field makers; each writes through the document when edited.
    const auto textField = [&](const QString& label, const QString& key, const QString& value, const QString& name = QString()) {
        auto* edit = new QLineEdit(value, panel);
        edit->setObjectName(name.isEmpty() ? key : name);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, key, lines, label, done] {
            done(m_doc.setAttribute(lines, key, edit->text().trimmed(), label));
        });
        form->addRow(label, edit);
        return edit;
    };
    const auto numberField = [&](const QString& label, const QString& key, double value, double min, double max, int decimals = 1) {
        auto* spin = new QDoubleSpinBox(panel);
        spin->setObjectName(key);
        spin->setRange(min, max);
        spin->setDecimals(decimals);
        spin->setValue(value);
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this, spin, key, lines, label, done] {
            done(m_doc.setAttribute(lines, key, statementNumber(spin->value()), label));
        });
        form->addRow(label, spin);
        return spin;
    };
    const auto flagField = [&](const QString& label, const QString& name, bool on, bool inverted = false) {
        auto* box = new QCheckBox(label, panel);
        box->setObjectName(name);
        box->setChecked(inverted ? !on : on);
        connect(box, &QCheckBox::toggled, this, [this, name, lines, label, inverted, done](bool checked) {
            done(m_doc.setFlag(lines, name, inverted ? !checked : checked, label));
        });
        form->addRow(box);
        return box;
    };
    const auto choiceField = [&](const QString& label, const QString& key, const QList<std::pair<QString, QString>>& options, const QString& current,
                                 bool editable = false) {
        auto* combo = new QComboBox(panel);
        combo->setObjectName(key);
        combo->setEditable(editable);
        for (const auto& o : options) {
            combo->addItem(o.second, o.first);
        }
        const int at = combo->findData(current);
        if (at >= 0) {
            combo->setCurrentIndex(at);
        } else {
            combo->setEditText(current);
        }
        const auto commit = [this, combo, key, lines, label, done] {
            const int i = combo->findText(combo->currentText());
            const QString value = i >= 0 ? combo->itemData(i).toString() : combo->currentText().trimmed();
            done(m_doc.setAttribute(lines, key, value, label));
        };
        connect(combo, &QComboBox::activated, this, commit);
        if (editable) {
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this, commit);
        }
        form->addRow(label, combo);
        return combo;
    };
    const auto colorField = [&](const QString& label, const QString& key, const QColor& color, bool allowNone) {
        auto* button = new QToolButton(panel);
        button->setObjectName(key);
        button->setText(color.isValid() ? color.name() : tr2("بلا", "None"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (color.isValid()) {
            QPixmap swatch(14, 14);
            swatch.fill(color);
            button->setIcon(QIcon(swatch));
        }
        auto* menu = new QMenu(button);
        menu->addAction(tr2("اختيار اللون…", "Choose a colour…"), this, [this, key, lines, label, color, done] {
            const QColor chosen = QColorDialog::getColor(color.isValid() ? color : QColor(Qt::white), this, label);
            if (chosen.isValid()) {
                done(m_doc.setAttribute(lines, key, chosen.name(), label));
            }
        });
        if (allowNone) {
            menu->addAction(tr2("بلا", "None"), this, [this, key, lines, label, done] { done(m_doc.setAttribute(lines, key, QString(), label)); });
        }
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        form->addRow(label, button);
        return button;
    };
    // The content of a text, with the picker of fields and variables.
    const auto contentField = [&](const QString& label, int line) {
        auto* row = new QWidget(panel);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(m_doc.content(line), row);
        edit->setObjectName(QStringLiteral("content"));
        auto* pick = new QToolButton(row);
        pick->setText(QStringLiteral("[…]"));
        pick->setToolTip(tr2("إدراج حقل أو متغير", "Insert a field or a variable"));
        auto* menu = new QMenu(pick);
        const auto insert = [this, edit, line, label, done](const QString& name) {
            edit->insert(QLatin1Char('[') + name + QLatin1Char(']'));
            done(m_doc.setContent(line, edit->text(), label));
        };
        for (const QString& set : dataSetNames()) {
            QMenu* sub = menu->addMenu(set);
            for (const QString& f : fieldNames(set)) {
                sub->addAction(f, this, [insert, set, f] { insert(set + QLatin1Char('.') + f); });
            }
        }
        QMenu* vars = menu->addMenu(tr2("المتغيرات", "Variables"));
        for (const QString& v : variableNames()) {
            vars->addAction(v, this, [insert, v] { insert(v); });
        }
        pick->setMenu(menu);
        pick->setPopupMode(QToolButton::InstantPopup);
        h->addWidget(edit, 1);
        h->addWidget(pick);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, line, label, done] { done(m_doc.setContent(line, edit->text(), label)); });
        form->addRow(label, row);
    };
    const QList<std::pair<QString, QString>> aligns = {{QString(), tr2("بداية السطر", "Start")},
                                                       {QStringLiteral("end"), tr2("نهاية السطر", "End")},
                                                       {QStringLiteral("left"), tr2("يسار", "Left")},
                                                       {QStringLiteral("right"), tr2("يمين", "Right")},
                                                       {QStringLiteral("center"), tr2("وسط", "Center")}};
    QList<std::pair<QString, QString>> formats;
    for (const QString& f : {QString(), QStringLiteral("money"), QStringLiteral("#,##0"), QStringLiteral("#,##0.00"), QStringLiteral("#,#"),
                             QStringLiteral("date"), QStringLiteral("datelong"), QStringLiteral("hijri"), QStringLiteral("gregorian"),
                             QStringLiteral("time"), QStringLiteral("time12")}) {
        formats.append({f, f.isEmpty() ? tr2("كما هي", "As it is") : f});
    }

    if (lines.isEmpty()) {
        // The page.
        const PageSetup pg = m_doc.layout().page;
        heading(tr2("الصفحة", "Page"));
        auto* size = new QComboBox(panel);
        size->setObjectName(QStringLiteral("pagesize"));
        QString current;
        for (const PageName& n : PageNames) {
            const QSizeF s = QPageSize::size(n.id, QPageSize::Millimeter);
            size->addItem(QLatin1String(n.name), QSizeF(s));
            if ((std::abs(s.width() - pg.size.width()) < 0.5 && std::abs(s.height() - pg.size.height()) < 0.5)
                || (std::abs(s.height() - pg.size.width()) < 0.5 && std::abs(s.width() - pg.size.height()) < 0.5)) {
                current = QLatin1String(n.name);
            }
        }
        size->addItem(tr2("مقاس خاص", "Custom"), QSizeF());
        size->setCurrentIndex(current.isEmpty() ? size->count() - 1 : size->findText(current));
        form->addRow(tr2("المقاس", "Size"), size);
        auto* orientation = new QComboBox(panel);
        orientation->setObjectName(QStringLiteral("orientation"));
        orientation->addItem(tr2("طولي", "Portrait"));
        orientation->addItem(tr2("عرضي", "Landscape"));
        orientation->setCurrentIndex(pg.landscape() ? 1 : 0);
        form->addRow(tr2("الاتجاه", "Orientation"), orientation);
        const auto spin = [&](const QString& label, const QString& name, double value, double max) {
            auto* s = new QDoubleSpinBox(panel);
            s->setObjectName(name);
            s->setRange(0, max);
            s->setDecimals(1);
            s->setValue(value);
            form->addRow(label, s);
            return s;
        };
        auto* width = spin(tr2("العرض (مم)", "Width (mm)"), QStringLiteral("pagewidth"), pg.size.width(), 2000);
        auto* height = spin(tr2("الارتفاع (مم)", "Height (mm)"), QStringLiteral("pageheight"), pg.size.height(), 2000);
        auto* left = spin(tr2("الهامش الأيسر", "Left margin"), QStringLiteral("marginleft"), pg.marginLeft, 200);
        auto* top = spin(tr2("الهامش العلوي", "Top margin"), QStringLiteral("margintop"), pg.marginTop, 200);
        auto* right = spin(tr2("الهامش الأيمن", "Right margin"), QStringLiteral("marginright"), pg.marginRight, 200);
        auto* bottom = spin(tr2("الهامش السفلي", "Bottom margin"), QStringLiteral("marginbottom"), pg.marginBottom, 200);
        auto* printer = new QLineEdit(pg.printer, panel);
        printer->setObjectName(QStringLiteral("printer"));
        form->addRow(tr2("الطابعة", "Printer"), printer);
        const auto commit = [this, size, orientation, width, height, left, top, right, bottom, printer, done](bool fromSize) {
            PageSetup p = m_doc.layout().page;
            QSizeF s = size->currentData().toSizeF();
            if (!fromSize || !s.isValid()) {
                s = QSizeF(width->value(), height->value());
            }
            if ((orientation->currentIndex() == 1) != (s.width() > s.height())) {
                s.transpose();
            }
            p.size = s;
            p.marginLeft = left->value();
            p.marginTop = top->value();
            p.marginRight = right->value();
            p.marginBottom = bottom->value();
            p.printer = printer->text().trimmed();
            done(m_doc.setPage(p, tr2("إعداد الصفحة", "Page setup")));
        };
        connect(size, &QComboBox::activated, this, [commit] { commit(true); });
        connect(orientation, &QComboBox::activated, this, [commit] { commit(true); });
        for (QDoubleSpinBox* s : {width, height, left, top, right, bottom}) {
            connect(s, &QDoubleSpinBox::editingFinished, this, [commit] { commit(false); });
        }
        connect(printer, &QLineEdit::editingFinished, this, [commit] { commit(false); });
        form->addRow(new QLabel(m_doc.layout().rightToLeft() ? tr2("اللغة: عربي (من اليمين إلى اليسار)", "Language: Arabic (right to left)")
                                                             : tr2("اللغة: إنجليزي", "Language: English"),
                                panel));
        // The typed variables the template declares (changed in the template's text).
        QStringList declared;
        for (const QString& line : m_doc.lines()) {
            const StatementLine v(line);
            if (v.keyword() == QLatin1String("variable")) {
                const QString type = v.attribute(QStringLiteral("type"));
                declared << QStringLiteral("%1 (%2) = \"%3\"").arg(v.positional(1), type.isEmpty() ? QStringLiteral("text") : type, v.positional(2));
            }
        }
        if (!declared.isEmpty()) {
            heading(tr2("متغيرات النموذج", "Variables of the template"));
            auto* list = new QLabel(declared.join(u'\n'), panel);
            list->setObjectName(QStringLiteral("variables"));
            list->setTextInteractionFlags(Qt::TextSelectableByMouse);
            list->setLayoutDirection(Qt::LeftToRight);
            form->addRow(list);
        }
        return;
    }

    const int first = lines.first();
    const DesignDocument::Place place = m_doc.placeOf(first);
    const StatementLine statement(m_doc.statement(first));

    if (place.item < 0 && place.band >= 0) {
        const Band& band = m_doc.layout().bands[place.band];
        heading(tr2("الشريط", "Band") + QStringLiteral(": ") + statement.keyword());
        if (!band.dataSet.isEmpty()) {
            QList<std::pair<QString, QString>> sets;
            for (const QString& s : dataSetNames()) {
                sets.append({s, s});
            }
            auto* combo = new QComboBox(panel);
            combo->setObjectName(QStringLiteral("dataset"));
            combo->setEditable(true);
            for (const auto& s : sets) {
                combo->addItem(s.second);
            }
            combo->setCurrentText(band.dataSet);
            const QString label = tr2("مجموعة البيانات", "Data set");
            connect(combo, &QComboBox::activated, this, [this, combo, first, label, done] {
                done(m_doc.setPositional(first, 1, combo->currentText().trimmed(), label));
            });
            form->addRow(label, combo);
        }
        numberField(tr2("الارتفاع (مم)", "Height (mm)"), QStringLiteral("height"), band.height, 0, 2000);
        if (band.kind == BandKind::GroupHeader) {
            textField(tr2("تبدأ مجموعة عند تغير", "New group when this changes"), QStringLiteral("on"), statement.attribute(QStringLiteral("on")));
        }
        if (band.kind == BandKind::GroupHeader || band.kind == BandKind::GroupFooter) {
            textField(tr2("اسم المجموعة", "Group name"), QStringLiteral("name"), statement.attribute(QStringLiteral("name")));
        }
        if (band.kind == BandKind::Header || band.kind == BandKind::GroupHeader) {
            flagField(tr2("يتكرر في كل صفحة", "Repeat on every page"), QStringLiteral("repeat"), band.repeat);
        }
        if (band.kind == BandKind::Header || band.kind == BandKind::Footer) {
            flagField(tr2("يطبع ولو لم توجد بيانات", "Print when there are no rows"), QStringLiteral("whenempty"), band.whenEmpty);
        }
        if (band.kind == BandKind::GroupHeader) {
            flagField(tr2("كل مجموعة في صفحة جديدة", "Each group on a new page"), QStringLiteral("newpage"), band.newPage);
        }
        if (band.kind == BandKind::PageHeader) {
            auto* box = new QCheckBox(tr2("يطبع في الصفحة الأولى", "Print on the first page"), panel);
            box->setObjectName(QStringLiteral("first"));
            box->setChecked(band.firstPage);
            const QString label = box->text();
            connect(box, &QCheckBox::toggled, this, [this, lines, label, done](bool on) {
                done(m_doc.setAttribute(lines, QStringLiteral("first"), on ? QString() : QStringLiteral("no"), label));
            });
            form->addRow(box);
        }
        return;
    }

    if (place.table >= 0 && place.column < 0) {
        const Table& table = m_doc.layout().tables[place.table];
        heading(tr2("جدول", "Table") + QStringLiteral(": ") + table.dataSet);
        numberField(tr2("ارتفاع السطر (مم)", "Row height (mm)"), QStringLiteral("height"), table.rowHeight, 1, 200);
        numberField(tr2("ارتفاع العناوين (مم)", "Title height (mm)"), QStringLiteral("headerheight"), table.headerHeight, 1, 200);
        numberField(tr2("حجم الخط", "Font size"), QStringLiteral("size"), table.font.size, 1, 200);
        textField(tr2("عنوان الإجمالي (عربي|إنجليزي)", "Total label (Arabic|English)"), QStringLiteral("total"), statement.attribute(QStringLiteral("total")));
        colorField(tr2("لون العناوين", "Title fill"), QStringLiteral("headerfill"), table.headerFill, false);
        return;
    }

    if (place.column >= 0) {
        const TableColumn& col = m_doc.layout().tables[place.table].columns[place.column];
        heading(tr2("عمود", "Column"));
        auto* what = new QLineEdit(statement.positional(1), panel);
        what->setObjectName(QStringLiteral("field"));
        const QString whatLabel = tr2("الحقل أو [التعبير]", "Field or [expression]");
        connect(what, &QLineEdit::editingFinished, this, [this, what, first, whatLabel, done] {
            done(m_doc.setPositional(first, 1, what->text().trimmed(), whatLabel));
        });
        form->addRow(whatLabel, what);
        numberField(tr2("العرض (مم)", "Width (mm)"), QStringLiteral("width"), col.width, 1, 2000);
        auto* arabicTitle = new QLineEdit(col.titleArabic, panel);
        arabicTitle->setObjectName(QStringLiteral("title.ar"));
        auto* englishTitle = new QLineEdit(col.titleEnglish, panel);
        englishTitle->setObjectName(QStringLiteral("title.en"));
        const QString titleLabel = tr2("العنوان", "Title");
        const auto commitTitle = [this, arabicTitle, englishTitle, lines, titleLabel, done] {
            done(m_doc.setAttribute(lines, QStringLiteral("title"), arabicTitle->text() + QLatin1Char('|') + englishTitle->text(), titleLabel));
        };
        connect(arabicTitle, &QLineEdit::editingFinished, this, commitTitle);
        connect(englishTitle, &QLineEdit::editingFinished, this, commitTitle);
        form->addRow(tr2("العنوان بالعربي", "Arabic title"), arabicTitle);
        form->addRow(tr2("العنوان بالإنجليزي", "English title"), englishTitle);
        choiceField(tr2("المحاذاة", "Alignment"), QStringLiteral("align"), aligns, statement.attribute(QStringLiteral("align")).toLower());
        choiceField(tr2("التنسيق", "Format"), QStringLiteral("format"), formats, col.format, true);
        flagField(tr2("مجموع العمود", "Sum the column"), QStringLiteral("sum"), col.sum);
        return;
    }

    // One or more objects: the first one's values; a change applies to all.
    const Item& item = *m_doc.itemAt(first);
    const QString kind = statement.keyword();
    const std::pair<const char*, std::pair<const char*, const char*>> kindNames[] = {
        {"text", {"نص", "Text"}},   {"line", {"خط", "Line"}},        {"rect", {"مربع", "Box"}},
        {"image", {"صورة", "Picture"}}, {"qr", {"رمز QR", "QR code"}}, {"check", {"مربع اختيار", "Check box"}},
    };
    QString kindName = kind;
    for (const auto& k : kindNames) {
        if (kind == QLatin1String(k.first)) {
            kindName = tr2(k.second.first, k.second.second);
        }
    }
    heading(lines.size() > 1 ? tr2("%1 عناصر", "%1 objects").arg(lines.size()) : kindName);
    if (lines.size() == 1 && (item.kind == Item::Kind::Text || item.kind == Item::Kind::Qr || item.kind == Item::Kind::Check)) {
        contentField(tr2("النص", "Text"), first);
    }
    if (lines.size() == 1 && item.kind == Item::Kind::Image) {
        textField(tr2("ملف الصورة", "Picture file"), QStringLiteral("file"), statement.attribute(QStringLiteral("file")));
        contentField(tr2("أو الصورة من حقل", "Or from a field"), first);
    }
    if (lines.size() == 1) {
        const QString label = tr2("الموضع", "Position");
        if (item.kind == Item::Kind::Line) {
            auto* pos = new QLineEdit(statement.positional(1), panel);
            pos->setObjectName(QStringLiteral("position"));
            pos->setToolTip(QStringLiteral("x1,y1,x2,y2"));
            connect(pos, &QLineEdit::editingFinished, this, [this, pos, first, label, done] {
                done(m_doc.setPositional(first, 1, pos->text().trimmed(), label));
            });
            form->addRow(label + QStringLiteral(" (x1,y1,x2,y2)"), pos);
        } else {
            auto* row = new QWidget(panel);
            auto* h = new QGridLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            QList<QDoubleSpinBox*> boxes;
            const double values[4] = {item.rect.x(), item.rect.y(), item.rect.width(), item.rect.height()};
            const char* names[4] = {"x", "y", "w", "h"};
            for (int i = 0; i < 4; ++i) {
                auto* s = new QDoubleSpinBox(row);
                s->setObjectName(QLatin1String(names[i]));
                s->setRange(i < 2 ? -2000 : 0, 2000);
                s->setDecimals(1);
                s->setValue(values[i]);
                s->setToolTip(QLatin1String(names[i]));
                h->addWidget(new QLabel(QLatin1String(names[i]), row), i / 2, (i % 2) * 2);
                h->addWidget(s, i / 2, (i % 2) * 2 + 1);
                boxes << s;
            }
            for (QDoubleSpinBox* s : boxes) {
                connect(s, &QDoubleSpinBox::editingFinished, this, [this, boxes, first, label, done] {
                    done(m_doc.setGeometry({first}, {QRectF(boxes[0]->value(), boxes[1]->value(), boxes[2]->value(), boxes[3]->value())}, label));
                });
            }
            form->addRow(label, row);
        }
    }
    if (item.kind == Item::Kind::Text) {
        choiceField(tr2("الخط", "Font"), QStringLiteral("font"),
                    {{QString(), tr2("خط التقرير", "The report's font")},
                     {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans")},
                     {QStringLiteral("Noto Sans Arabic UI"), QStringLiteral("Noto Sans Arabic UI")},
                     {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Naskh Arabic")},
                     {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans")}},
                    statement.attribute(QStringLiteral("font")), true);
        numberField(tr2("حجم الخط", "Font size"), QStringLiteral("size"), item.font.size, 1, 200);
        flagField(tr2("عريض", "Bold"), QStringLiteral("bold"), item.font.bold);
        flagField(tr2("مائل", "Italic"), QStringLiteral("italic"), item.font.italic);
        flagField(tr2("تحته خط", "Underline"), QStringLiteral("underline"), item.font.underline);
        choiceField(tr2("المحاذاة", "Alignment"), QStringLiteral("align"), aligns, statement.attribute(QStringLiteral("align")).toLower());
        choiceField(tr2("المحاذاة الرأسية", "Vertical alignment"), QStringLiteral("valign"),
                    {{QString(), tr2("أعلى", "Top")}, {QStringLiteral("middle"), tr2("وسط", "Middle")}, {QStringLiteral("bottom"), tr2("أسفل", "Bottom")}},
                    statement.attribute(QStringLiteral("valign")).toLower());
        choiceField(tr2("اتجاه الكتابة", "Reading direction"), QStringLiteral("dir"),
                    {{QString(), tr2("اتجاه الصفحة", "The page's")},
                     {QStringLiteral("rtl"), tr2("من اليمين إلى اليسار", "Right to left")},
                     {QStringLiteral("ltr"), tr2("من اليسار إلى اليمين", "Left to right")},
                     {QStringLiteral("auto"), tr2("من أول حرف", "From the first letter")}},
                    statement.attribute(QStringLiteral("dir")).toLower());
        choiceField(tr2("تنسيق الأرقام والتواريخ", "Format of numbers and dates"), QStringLiteral("format"), formats, item.format, true);
        colorField(tr2("لون النص", "Text colour"), QStringLiteral("color"), item.color, false);
        flagField(tr2("التفاف الكلمات", "Wrap words"), QStringLiteral("nowrap"), !item.wrap, true);
        flagField(tr2("يمتد الشريط لكل الأسطر", "The band grows to show every line"), QStringLiteral("grow"), item.grow);
        flagField(tr2("بارتفاع الشريط", "As high as the band"), QStringLiteral("stretch"), item.stretch);
    }
    if (item.kind != Item::Kind::Line) {
        colorField(tr2("لون الخلفية", "Fill"), QStringLiteral("fill"), item.fill, true);
        const QStringList sides = {QStringLiteral("l"), QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("b")};
        const bool on[4] = {item.frame.left, item.frame.top, item.frame.right, item.frame.bottom};
        auto* row = new QWidget(panel);
        auto* h = new QGridLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        QList<QCheckBox*> boxes;
        const QString captions[4] = {tr2("يسار", "Left"), tr2("أعلى", "Top"), tr2("يمين", "Right"), tr2("أسفل", "Bottom")};
        for (int i = 0; i < 4; ++i) {
            auto* b = new QCheckBox(captions[i], row);
            b->setObjectName(QStringLiteral("frame.") + sides[i]);
            b->setChecked(on[i]);
            h->addWidget(b, i / 2, i % 2);
            boxes << b;
        }
        const QString label = tr2("الإطار", "Frame");
        for (QCheckBox* b : boxes) {
            connect(b, &QCheckBox::toggled, this, [this, boxes, sides, lines, label, done] {
                QString letters;
                for (int i = 0; i < 4; ++i) {
                    letters += boxes[i]->isChecked() ? sides[i] : QString();
                }
                done(m_doc.setAttribute(lines, QStringLiteral("frame"),
                                        letters.isEmpty() ? QStringLiteral("none") : letters.size() == 4 ? QStringLiteral("all") : letters, label));
            });
        }
        form->addRow(label, row);
        numberField(tr2("سمك الإطار (مم)", "Frame width (mm)"), QStringLiteral("framewidth"), item.frame.width, 0, 10, 2);
        colorField(tr2("لون الإطار", "Frame colour"), QStringLiteral("framecolor"), item.frame.color, false);
    } else {
        numberField(tr2("سمك الخط (مم)", "Line width (mm)"), QStringLiteral("width"), item.lineWidth, 0, 10, 2);
        colorField(tr2("لون الخط", "Line colour"), QStringLiteral("color"), item.color, false);
    }
    if (item.kind == Item::Kind::Image) {
        choiceField(tr2("الملاءمة", "Fit"), QStringLiteral("fit"),
                    {{QString(), tr2("مع حفظ النسبة", "Keep proportions")}, {QStringLiteral("stretch"), tr2("ملء المربع", "Fill the box")}},
                    item.keepAspect ? QString() : QStringLiteral("stretch"));
    }
    if (item.kind == Item::Kind::Qr) {
        choiceField(tr2("تصحيح الأخطاء", "Error correction"), QStringLiteral("level"),
                    {{QStringLiteral("L"), QStringLiteral("L")}, {QString(), QStringLiteral("M")}, {QStringLiteral("Q"), QStringLiteral("Q")},
                     {QStringLiteral("H"), QStringLiteral("H")}},
                    item.qrLevel == QLatin1String("M") ? QString() : item.qrLevel);
    }
}

} // namespace report
