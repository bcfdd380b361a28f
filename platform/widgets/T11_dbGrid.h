#pragma once
// Unit T11_dbGrid: the data grid over a client data set. One QTableView-based grid (TxCustomDBGrid) shows
// both generations of the library's grid: Tx11dbGrid (record numbers, alternating row colours, a fixed
// title height, proportional column widths, saved widths, a footer with column totals, dropped files)
// and, with the older defaults, Tx60DBGrid (T60_dbGrid.h). The rows are read where the data set holds
// them (DataSetModel), so a grid over 100,000 records costs nothing until it paints a row.
//
//     G = new Tx11dbGrid(this);
//     G->set_DataSource(ds);
//     auto* c = G->Columns().Add();
//     c->Title.set_Captions(QStringLiteral("التاريخ"), QStringLiteral("Date"));
//     c->BiDiField.set_FieldNames(QStringLiteral("Log_date"), QStringLiteral("Log_date"));
//     c->set_Width(90);
//     G->AddColumn("Name_a", "Name_e", "الاسم", "Name")->set_AutoSize(true);   // the same, shorter
//     G->set_Options(G->Options() | dgRowSelect);
//     G->OnCellColor = [](QObject*, int column, QColor& font, QColor& cell) { ... };
//
//     auto* footer = new Tx11dbGridFooter(this);   // under the grid in the window's layout
//     G->set_Footer(footer);
//     G->Columns()[2]->set_TotalValue(true);        // numeric columns only
//
// A column names an Arabic and an English field (BiDiField) and carries an Arabic and an English title;
// the grid's direction decides which is in force, and a language switch rebinds every column.

#include "T11_Controls_Labels.h"
#include "T11_Controls_Pair.h"
#include "T11_dbControls_Link.h"

#include <QFlags>
#include <QFont>
#include <QIODevice>
#include <QFrame>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataSetModel;
class Tx11dbGridFooter;
class TxCustomDBGrid;
class TxDBGridColumn;
class TxGridModel;
class TxGridDelegate;
class TxGridRowHeader;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// The keyboard layout a column asks for while it is current; keyboard layouts are not switched here.
enum TxColumnKeyboard { kxSystem, kxArabic, kxEnglish, kxBiDiMode };
enum TxColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };
enum TDBGridColumnsState { csDefault, csCustomized };

enum TxDBGridOption {
    dgEditing = 0x0001,
    dgAlwaysShowEditor = 0x0002,
    dgTitles = 0x0004,
    dgIndicator = 0x0008,
    dgColumnResize = 0x0010,
    dgColLines = 0x0020,
    dgRowLines = 0x0040,
    dgTabs = 0x0080,
    dgRowSelect = 0x0100,
    dgAlwaysShowSelection = 0x0200,
    dgConfirmDelete = 0x0400,
    dgCancelOnExit = 0x0800,
    dgMultiSelect = 0x1000,
    dgTitleClick = 0x2000,
    dgTitleHotTrack = 0x4000,
};
Q_DECLARE_FLAGS(TxDBGridOptions, TxDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TxDBGridOptions)
using TDBGridOptions = TxDBGridOptions;

// A font with its colour, as the system's fonts carry both.
struct TxGridFont {
    QFont font;
    QColor color;
    bool operator==(const TxGridFont&) const = default;
};

// The grid's two generations: the newer grid (Tx11dbGrid) and the older one (Tx60DBGrid), which differ
// in their defaults, their column colours and their language switch.
enum class TxGridGeneration { Tx11, Tx60 };

// The title of a column: the caption and font in force, and the Arabic and English members.
class TxColumnTitle {
public:
    explicit TxColumnTitle(TxDBGridColumn* column);

    TxDBGridColumn* Column() const { return m_column; }
    // The caption in force: the assigned one, else the field's display name, else the field name.
    QString Caption() const;
    void set_Caption(const QString& caption);
    bool CaptionAssigned() const { return m_caption.has_value(); }
    const TxGridFont& Font() const { return m_font; }
    void set_Font(const TxGridFont& font);
    // The colour by default: newer grid, bands by the column's index; older grid, the grid's FixedColor.
    QColor Color() const;
    void set_Color(const QColor& color);
    TAlignment Alignment() const { return m_alignment; }
    void set_Alignment(TAlignment alignment);

    // The pair. Setting a member of the language in force shows it at once (a blank caption too).
    void set_Caption_a(const QString& s);
    void set_Caption_e(const QString& s);
    void set_Captions(const QString& captionA, const QString& captionE);
    QString Caption_a() const { return m_captionA; }
    QString Caption_e() const { return m_captionE; }
    void set_Font_a(const TxGridFont& f);
    void set_Font_e(const TxGridFont& f);
    const TxGridFont& Font_a() const { return m_fontA; }
    const TxGridFont& Font_e() const { return m_fontE; }
    // The language switch: a non-blank caption of the grid's language (and its font) comes into force.
    void SetBiDiCaption();
    void RestoreDefaults();

private:
    friend class TxDBGridColumn;
    friend class TxColumnField;
    friend class TxCustomDBGrid;
    friend class TColumnsWrapper;
    void changed();

    TxDBGridColumn* m_column;
    std::optional<QString> m_caption;
    TxGridFont m_font;
    std::optional<QColor> m_color;
    TAlignment m_alignment = taCenter;
    QString m_captionA;
    QString m_captionE;
    TxGridFont m_fontA;
    TxGridFont m_fontE;
};

// The column's bilingual field record: the Arabic and English field, font and alignment.
class TxColumnField {
public:
    explicit TxColumnField(TxDBGridColumn* column);

    TxDBGridColumn* Column() const { return m_column; }
    void set_FieldName_a(const QString& name);
    void set_FieldName_e(const QString& name);
    void set_FieldNames(const QString& nameA, const QString& nameE);
    QString FieldName_a() const { return m_nameA; }
    QString FieldName_e() const { return m_nameE; }
    void set_Align_a(TAlignment a);
    void set_Align_e(TAlignment a);
    TAlignment Align_a() const { return m_alignA; }
    TAlignment Align_e() const { return m_alignE; }
    void set_Font_a(const TxGridFont& f);
    void set_Font_e(const TxGridFont& f);
    const TxGridFont& Font_a() const { return m_fontA; }
    const TxGridFont& Font_e() const { return m_fontE; }
    void set_Keyboard(TxColumnKeyboard k) { m_keyboard = k; }
    TxColumnKeyboard Keyboard() const { return m_keyboard; }
    // The language switch: the field, font and alignment of the grid's language come into force. The
    // newer grid keeps the field when the language's name is empty; the older one unbinds the column.
    void SetBiDiField();

private:
    friend class TxDBGridColumn;
    friend class TxCustomDBGrid;
    TxDBGridColumn* m_column;
    QString m_nameA;
    QString m_nameE;
    TAlignment m_alignA = taLeftJustify;
    TAlignment m_alignE = taLeftJustify;
    TxGridFont m_fontA;
    TxGridFont m_fontE;
    TxColumnKeyboard m_keyboard = kxSystem;
};

class TxDBGridColumn {
public:
    TxDBGridColumn(TxCustomDBGrid* grid, bool stored);
    ~TxDBGridColumn();
    TxDBGridColumn(const TxDBGridColumn&) = delete;
    TxDBGridColumn& operator=(const TxDBGridColumn&) = delete;

    TxColumnTitle Title;
    TxColumnField BiDiField;

    TxCustomDBGrid* Grid() const { return m_grid; }
    int Index() const;
    // Declared by the window (persistent), or made by the grid from the data set's fields.
    bool Stored() const { return m_stored; }

    // The field name in force (set by the language switch) and the field it binds to in the data set.
    QString FieldName() const { return m_fieldName; }
    void set_FieldName(const QString& name);
    Field* field() const { return m_field; }

    int Width() const;
    void set_Width(int width);
    bool WidthAssigned() const { return m_width.has_value(); }
    bool Visible() const { return m_visible; }
    void set_Visible(bool on);
    // Read-only by default when the grid or the field is.
    bool ReadOnly() const;
    void set_ReadOnly(bool on);
    // Newer grid: white and $E0E8EC bands by index; older grid: the grid's colour.
    QColor Color() const;
    void set_Color(const QColor& color);
    // The field record's alignment of the grid's language unless set.
    TAlignment Alignment() const;
    void set_Alignment(TAlignment alignment);
    const TxGridFont& Font() const { return m_font; }
    void set_Font(const TxGridFont& font);
    void set_PickList(const QStringList& items) { m_pickList = items; }
    const QStringList& PickList() const { return m_pickList; }
    void set_DropDownRows(int rows) { m_dropDownRows = rows; }
    int DropDownRows() const { return m_dropDownRows; }
    void set_ButtonStyle(TxColumnButtonStyle style) { m_buttonStyle = style; }
    TxColumnButtonStyle ButtonStyle() const { return m_buttonStyle; }

    // Newer grid: the column takes its share of the free width in proportion to its field's display width.
    void set_AutoSize(bool on);
    bool AutoSize() const { return m_autoSize; }
    // Newer grid: the footer shows the column's total. Refused with a message on a column whose field is
    // not a number; left off while the grid has no footer; stored as it is while the data set is closed.
    void set_TotalValue(bool on);
    bool TotalValue() const { return m_totalValue; }

    void RestoreDefaults();

private:
    friend class TxCustomDBGrid;
    friend class TxColumnTitle;
    friend class TxColumnField;
    friend class TColumnsWrapper;
    void bind();
    void changed(bool layout = false);
    TxGridFont defaultFont() const;

    TxCustomDBGrid* m_grid;
    bool m_stored;
    QString m_fieldName;
    QPointer<Field> m_field;
    std::optional<int> m_width;
    bool m_visible = true;
    std::optional<bool> m_readOnly;
    std::optional<QColor> m_color;
    std::optional<TAlignment> m_alignment;
    TxGridFont m_font;
    QStringList m_pickList;
    int m_dropDownRows = 7;
    TxColumnButtonStyle m_buttonStyle = cbsAuto;
    bool m_autoSize = false;
    bool m_totalValue = false;
};
using Tx11Column = TxDBGridColumn;
using Tx11ColumnTitle = TxColumnTitle;
using Tx11ColumnField = TxColumnField;

// The columns of a grid, in order.
class TxDBGridColumns {
public:
    explicit TxDBGridColumns(TxCustomDBGrid* grid) : m_grid(grid) {}

    int Count() const { return int(m_items.size()); }
    TxDBGridColumn* Items(int index) const { return m_items.at(size_t(index)).get(); }
    TxDBGridColumn* operator[](int index) const { return Items(index); }
    // A declared (persistent) column at the end.
    TxDBGridColumn* Add();
    void Clear();
    void Remove(int index);
    // Customized once the first column is declared; writing csDefault clears, csCustomized rebuilds.
    TDBGridColumnsState State() const;
    void set_State(TDBGridColumnsState state);
    // One declared column per field of the data set.
    void RebuildColumns();
    void RestoreDefaults();
    TxCustomDBGrid* Grid() const { return m_grid; }

    // Column persistence: every stored property of every column, its title and field record, written
    // as a TColumnsWrapper stream. Loading assigns the streamed columns as a column's Assign does (its
    // field record, AutoSize and TotalValue, and the title's pair are not copied); a stream that is not
    // a column stream throws EConvertError and leaves the columns as they were. The file routines throw
    // EInOutError when the file cannot be created or read.
    void SaveToStream(QIODevice& Stream) const;
    void SaveToFile(const QString& FileName) const;
    void LoadFromStream(QIODevice& Stream);
    void LoadFromFile(const QString& FileName);

private:
    friend class TxCustomDBGrid;
    friend class TxDBGridColumn;
    TxDBGridColumn* addColumn(bool stored);
    TxCustomDBGrid* m_grid;
    std::vector<std::unique_ptr<TxDBGridColumn>> m_items;
};
using Tx11DBGridColumns = TxDBGridColumns;

// The root object of a column stream: one property, Columns.
class TColumnsWrapper {
public:
    explicit TColumnsWrapper(TxDBGridColumns* columns) : Columns(columns) {}
    TxDBGridColumns* Columns;

    QByteArray Write() const;
    // Parses the whole stream first, then assigns: a broken stream changes nothing.
    void Read(const QByteArray& bytes);
};

// Sender, the data column's position in Columns, and the colours to change for this cell only.
using TxGridCellColorEvent = std::function<void(QObject* Sender, int Column, QColor& FontColor, QColor& CellColor)>;
using Tx11GridCellColorEvent = TxGridCellColorEvent;
// The grid's key handler, run after the grid's own hook: Key is 0 when the hook consumed the key, and a
// handler that sets it to 0 consumes it.
using TxGridKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
// Files dropped on the grid: their number and their names joined by "|".
using Tx11DropFileEvent = std::function<void(QObject* Sender, int Count, const QString& FileNames)>;

// The proportional widths: the visible auto-sized columns with a field share the free width (the client
// width less the other columns, the lines, the indicator and the record numbers) in proportion to their
// display widths. No free width (or a negative one) gives each of them the smallest width; nothing fails.
struct TxColumnWidthInput {
    bool visible = true;
    bool autoSize = false;
    int displayWidth = 0;   // the field's display width in characters; 0 without a field
    int width = 0;          // the current width
};
std::vector<int> ProportionalColumnWidths(const std::vector<TxColumnWidthInput>& columns, int clientWidth, bool colLines,
                                          int indicatorWidth, int recordNumberWidth);
// The smallest width an auto-sized column gets.
constexpr int TxMinAutoColumnWidth = 16;
// A field's display width in characters, as grids size their default columns.
int FieldDisplayWidth(const Field* field);
// A cell text split into its lines: line feed, ";" and "|" break it (a leading delimiter is dropped).
QStringList GridCellLines(const QString& text);
// The number a grid shows in the record-number column.
int GridRecordNumber(int modelRow, int currentRow, DataSetState state, int recordCount);

class TxCustomDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TxCustomDBGrid(QWidget* parent = nullptr, TxGridGeneration generation = TxGridGeneration::Tx11);
    ~TxCustomDBGrid() override;

    TxGridGeneration Generation() const { return m_generation; }

    void set_DataSource(DataSource* source);
    DataSource* dataSource() const;
    ClientDataSet* dataSet() const;
    // The link is active: a data set is set, open, and the source enabled.
    bool LinkActive() const;
    DataSetModel* dataSetModel() const { return m_dataModel.get(); }

    TxDBGridColumns& Columns() { return m_columns; }
    const TxDBGridColumns& Columns() const { return m_columns; }
    // A declared column with both fields and both captions (width -1: the default width), with the
    // language in force applied at once. Columns made with Columns().Add() take the language when the
    // data set opens, at a language switch, or at ApplyLanguage().
    TxDBGridColumn* AddColumn(const QString& fieldA, const QString& fieldE, const QString& captionA,
                              const QString& captionE, int width = -1);

    TxDBGridOptions Options() const { return m_options; }
    // dgRowSelect clears dgEditing and dgAlwaysShowEditor, as on the platform.
    void set_Options(TxDBGridOptions options);
    bool ReadOnly() const { return m_readOnly; }
    void set_ReadOnly(bool on);
    QColor Color() const { return m_color; }
    void set_Color(const QColor& color);
    QColor FixedColor() const { return m_fixedColor; }
    void set_FixedColor(const QColor& color);
    const TxGridFont& GridFont() const { return m_gridFont; }
    void set_GridFont(const TxGridFont& font);
    const TxGridFont& TitleFont() const { return m_titleFont; }
    void set_TitleFont(const TxGridFont& font);
    int DefaultRowHeight() const;

    // The current data column's position in Columns (-1 without columns); writing moves the current cell.
    int SelectedIndex() const;
    void set_SelectedIndex(int index);
    Field* SelectedField() const;
    // The rows of the records selected with dgMultiSelect, in ascending order.
    QList<int> SelectedRows() const;

    // Called for each data cell painted (not for the highlighted cell, titles, fixed cells, nor in a
    // disabled grid). The data set's cursor stays on the current record while cells are painted: a
    // handler reads the painted record's values with RowValue.
    TxGridCellColorEvent OnCellColor;
    TxGridKeyEvent OnKeyDown;
    // A field's value in the record being painted (inside OnCellColor), else in the current record; null
    // when the data set has no such field.
    QVariant RowValue(const QString& FieldName) const;
    // The row being painted, -1 outside OnCellColor.
    int PaintingRow() const { return m_paintingRow; }

    // The grid's key hook, run first for every key that reaches the grid (also from its editor): Enter
    // moves to the next column (a Tab on the last one), Space on an editable lookup column of the older
    // grid opens its list; then OnKeyDown. True when the key was consumed.
    bool InternalKeyDown(QKeyEvent* event);

    // --- newer grid ---
    void set_TitleHeight(int height);
    int TitleHeight() const { return m_titleHeight; }
    void set_RowBiColor(bool on);
    bool RowBiColor() const { return m_rowBiColor; }
    void set_ViewRecordNo(bool on);
    bool ViewRecordNo() const { return m_viewRecordNo; }
    // Kept within 20..200.
    void set_ViewRecNoWidth(int width);
    int ViewRecNoWidth() const { return m_viewRecNoWidth; }
    void set_SaveLayout(bool on) { m_saveLayout = on; }
    bool SaveLayout() const { return m_saveLayout; }
    // The footer under the grid (not owned; a footer destroyed first is forgotten).
    void set_Footer(Tx11dbGridFooter* footer);
    Tx11dbGridFooter* Footer() const { return m_footer; }
    void set_OnDropFile(Tx11DropFileEvent handler);
    void SetupColumnsWidths();
    // Widths saved in the ini file, section "Window.Grid", keys "Column_" + index.
    void RestoreLayout();
    void SaveLayoutNow();
    QString LayoutSectionName() const;

    // --- older grid ---
    // The sum of a numeric column over all records (the rows are read where they are: the cursor does
    // not move and the controls stay enabled); 0 for any other column, an index out of range, a closed
    // or an empty data set.
    double CalcColumnTotal(int ColumnIndex) const;

    // Helpers for windows and tests.
    int CurrentRow() const { return currentIndex().row(); }
    // Whether the editor of a cell is open.
    bool EditorOpen() const { return state() == QAbstractItemView::EditingState; }
    QWidget* CurrentEditor() const;
    // Whether a column can be edited in place now.
    bool ColumnEditable(int column) const;
    bool EditingAllowed() const;
    // Applies the language of the grid's direction to every column (what a language switch does).
    void ApplyLanguage();

signals:
    void colEnter();
    void colExit();
    void titleClicked(int column);
    void cellClicked(int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TxGridModel;
    friend class TxGridDelegate;
    friend class TxGridRowHeader;
    friend class TxDBGridColumn;
    friend class TxDBGridColumns;
    friend class TxColumnTitle;
    friend class TxColumnField;
    friend class Tx11dbGridFooter;
    class Link;

    void linkActiveChanged();
    void linkDataChanged();
    void linkUpdateData();
    void rebuildDataModel();
    void columnsChanged(bool structure);
    void columnChanged(TxDBGridColumn* column);
    void buildDefaultColumns();
    void applyOptions();
    void applyRowHeight();
    void updateRowHeader();
    void syncCurrentFromDataSet();
    void moveDataSetTo(int row);
    // The grid's own handling of a key, after the hook.
    void gridKey(QKeyEvent* event);
    void tabMove(bool forward);
    void appendRecord();
    void deleteRecords();
    void editRefused(const QModelIndex& index, const QString& text);
    void openLookupList();
    bool hasFocusInside() const;
    bool isHighlighted(const QModelIndex& index) const;
    int screenRowParity(int row) const;
    void calcFooter();

    TxGridGeneration m_generation;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<DataSetModel> m_dataModel;
    TxGridModel* m_model;
    TxGridDelegate* m_delegate;
    TxGridRowHeader* m_rowHeader;
    TxDBGridColumns m_columns;
    TxDBGridOptions m_options;
    bool m_readOnly = false;
    QColor m_color;
    QColor m_fixedColor;
    TxGridFont m_gridFont;
    TxGridFont m_titleFont;
    int m_titleHeight = 24;
    bool m_rowBiColor = false;
    bool m_viewRecordNo = false;
    int m_viewRecNoWidth = 48;
    bool m_saveLayout = false;
    QString m_layoutSection;
    QPointer<Tx11dbGridFooter> m_footer;
    Tx11DropFileEvent m_onDropFile;
    bool m_syncing = false;
    bool m_busyCalc = false;
    QString m_refusal;
    QMetaObject::Connection m_focusWatch;
    int m_paintingRow = -1;
};
using Tx11CustomDBGrid = TxCustomDBGrid;

// The newer grid with its defaults: colour $E0E8EC, a 10-point font, purple titles, the newer options.
class Tx11dbGrid : public TxCustomDBGrid {
    Q_OBJECT
public:
    explicit Tx11dbGrid(QWidget* parent = nullptr);
};

// A row under a newer grid showing, under each column with TotalValue, the sum of its field over all
// records, in the field's display format. It sits in the window's layout directly under the grid (or,
// outside a layout, places itself there) and follows the grid's column widths and scrolling.
class Tx11dbGridFooter : public Tx11CustomPanel {
    Q_OBJECT
public:
    explicit Tx11dbGridFooter(QWidget* parent = nullptr);
    ~Tx11dbGridFooter() override;

    TxCustomDBGrid* Grid() const { return m_grid; }
    // 4-pixel separator lines 3 pixels before each total.
    void set_Separtor(bool on);
    bool Separtor() const { return m_separator; }

    // One label (and separator line) per grid column.
    void BuildColumns();
    // The totals of the columns with TotalValue, while the data set is browsing.
    void CalcColumnsTotal();
    void ClearColumns();
    void PlaceUnderGrid();
    int LabelCount() const { return int(m_labels.size()); }
    Tx11Label* Label(int index) const;
    QFrame* Line(int index) const;

    // The text of a total: the field's display format when it has one, else the plain number.
    static QString FormatTotal(const Field* field, const QVariant& sum);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TxCustomDBGrid;
    void placeLabels();

    QPointer<TxCustomDBGrid> m_grid;
    std::vector<QPointer<Tx11Label>> m_labels;
    std::vector<QPointer<QFrame>> m_lines;
    bool m_separator = false;
};
