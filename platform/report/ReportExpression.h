#pragma once
// The small expression language of templates: literals, variables, data-set fields
// (db1.Name_a, or db1."Odd name" for columns whose names are not identifiers),
// + - * /, comparisons, and/or/not, IIF and the format and aggregate functions.
// There is no scripting: nothing a variable or a field holds is ever parsed as an
// expression.

#include "ReportValue.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace report {

struct ExprNode {
    enum class Kind { Literal, Variable, Field, Unary, Binary, Call };
    Kind kind = Kind::Literal;
    Value literal;
    QString name;        // variable, field or function name; operator for Unary/Binary
    QString dataSet;     // Field: the data set's name
    std::vector<std::unique_ptr<ExprNode>> args;

    // Resolution cache for the evaluating context (a data set and a field index),
    // so that a field named in a band is looked up once, not once per row.
    mutable const void* cacheKey = nullptr;
    mutable int cacheIndex = -1;
};

class EvalContext {
public:
    virtual ~EvalContext() = default;
    // A bare name: a report variable or one of Page, TotalPages, Line.
    virtual Value variable(const ExprNode& node) = 0;
    virtual Value field(const ExprNode& node) = 0;
    // Sum(expr) and Count([dataSet]).
    virtual Value aggregate(const ExprNode& node) = 0;
    // Language of the report: Arabic chooses the Arabic am/pm markers of TimeText.
    virtual bool arabic() const = 0;
};

class Expression {
public:
    Expression() = default;
    // Throws EReportError("…: <what> at column N") on a syntax error.
    static Expression parse(const QString& text);

    bool isValid() const { return m_root != nullptr; }
    Value evaluate(EvalContext& context) const;
    const ExprNode* root() const { return m_root.get(); }
    const QString& text() const { return m_text; }

    // True when the expression (aggregates included) names the variable, e.g. TotalPages.
    bool mentions(const QString& variable) const;

    static Value evaluateNode(const ExprNode& node, EvalContext& context);

private:
    std::shared_ptr<const ExprNode> m_root;
    QString m_text;
};

// A text with [expression] parts: "Page [Page] of [TotalPages]". "[[" and "]]" stand for
// literal brackets.
class TextTemplate {
public:
    struct Part {
        QString literal;
        Expression expr;   // invalid for a literal part
    };

    TextTemplate() = default;
    static TextTemplate parse(const QString& text);   // throws EReportError

    // The parts, each value formatted with `format` when it is not text (see formatValue).
    QString evaluate(EvalContext& context, const QString& format) const;
    const QList<Part>& parts() const { return m_parts; }
    bool mentions(const QString& variable) const;
    bool isConstant() const;
    // A text made of exactly one expression (for pictures, QR codes, check marks).
    const Expression* single() const;

private:
    QList<Part> m_parts;
};

// Formats of text objects and table columns: "money", "date" (dd-mm-yyyy), "datelong",
// "hijri", "gregorian", "time", "time12", or a number pattern ("#,##0.00"). Text values
// and an empty format print as they are.
QString formatValue(const Value& value, const QString& format, bool arabic);
bool isKnownFormat(const QString& format);

} // namespace report
