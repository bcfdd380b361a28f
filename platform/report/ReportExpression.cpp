/*
 * Turns the expression language of report templates into values and printed text. A lexer cuts the
 * source into tokens on demand, a recursive-descent parser with one method per precedence level
 * builds a tree of nodes, and evaluateNode walks that tree, asking the caller's EvalContext for
 * variables, fields and aggregates. TextTemplate splits a text with bracketed expressions into
 * parts, sends each expression through the same parser and joins the evaluated parts under one
 * format. Syntax errors, unknown functions and wrong argument counts throw EReportError while
 * parsing, so evaluation starts from a complete tree, which it only reads.
 */
#include "ReportExpression.h"

#include "ReportCalendar.h"
#include "ReportError.h"

namespace report {

namespace detail_expr {

// For a String, text holds the contents without the quotes. For parentheses, comma, dot and End it
// stays empty, which is why Parser::describe spells those out. pos is the zero-based index of the
// token's first character and feeds the column in error messages.
struct Token {
    enum class Kind { End, Number, String, Ident, Op, LParen, RParen, Comma, Dot };
    Kind kind = Kind::End;
    QString text;
    int pos = 0;
};

// Keeps its own copy of the text, so the string passed in need not outlive it. m_pos only moves
// forward, so the parser has to manage with a single token of look-ahead.
class Lexer {
public:
    explicit Lexer(const QString& text) : m_text(text) {}

    Token next()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace()) {
            ++m_pos;
        }
        Token t;
        t.pos = m_pos;
        // m_pos stays at the end, so further calls keep returning End.
        if (m_pos >= m_text.size()) {
            return t;
        }
        const QChar c = m_text[m_pos];
        if (c.isDigit()) {
            int end = m_pos;
            while (end < m_text.size() && m_text[end].isDigit()) {
                ++end;
            }
            // A dot belongs to the number only when a digit follows: 12.5 is one token, while
            // "12." gives the number 12 and then a Dot. A sign is a separate Op.
            if (end + 1 < m_text.size() && m_text[end] == u'.' && m_text[end + 1].isDigit()) {
                ++end;
                while (end < m_text.size() && m_text[end].isDigit()) {
                    ++end;
                }
            }
            t.kind = Token::Kind::Number;
            t.text = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
            return t;
        }
        if (c == u'\'' || c == u'"') {
            const QChar quote = c;
            QString s;
            int i = m_pos + 1;
            for (;;) {
                // m_pos still stands on the opening quote, so the error points to where the text
                // began, not to where the source ran out.
                if (i >= m_text.size()) {
                    fail(QStringLiteral("unterminated text"), m_pos);
                }
                if (m_text[i] == quote) {
                    // A doubled quote stands for one quote: 'it''s' yields it's. The other kind of
                    // quote needs no doubling.
                    if (i + 1 < m_text.size() && m_text[i + 1] == quote) {
                        s += quote;
                        i += 2;
                        continue;
                    }
                    break;
                }
                s += m_text[i++];
            }
            m_pos = i + 1;
            t.kind = Token::Kind::String;
            t.text = s;
            return t;
        }
        // The tests go by Unicode, so names in Arabic letters work like Latin ones. Keywords,
        // constants and function names come out as Ident too; the parser tells them apart.
        if (c.isLetter() || c == u'_') {
            int end = m_pos;
            while (end < m_text.size() && (m_text[end].isLetterOrNumber() || m_text[end] == u'_')) {
                ++end;
            }
            t.kind = Token::Kind::Ident;
            t.text = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
            return t;
        }
        // Stepping past the character first lets < and > look at the one that follows; a failure
        // therefore takes its column from t.pos.
        ++m_pos;
        switch (c.unicode()) {
        case '(':
            t.kind = Token::Kind::LParen;
            return t;
        case ')':
            t.kind = Token::Kind::RParen;
            return t;
        case ',':
            t.kind = Token::Kind::Comma;
            return t;
        case '.':
            t.kind = Token::Kind::Dot;
            return t;
        case '+':
        case '-':
        case '*':
        case '/':
        case '=':
            t.kind = Token::Kind::Op;
            t.text = c;
            return t;
        case '<':
        case '>':
            t.kind = Token::Kind::Op;
            t.text = c;
            // <=, >= and <> become one token each, while >< stays two operators.
            if (m_pos < m_text.size() && (m_text[m_pos] == u'=' || (c == u'<' && m_text[m_pos] == u'>'))) {
                t.text += m_text[m_pos++];
            }
            return t;
        default:
            fail(QStringLiteral("unexpected character '%1'").arg(c), t.pos);
        }
        return t;
    }

    // Positions count from zero and columns from one. The parser reports through this method as
    // well, so its messages quote the same source text.
    [[noreturn]] void fail(const QString& what, int pos) const
    {
        throw EReportError(QStringLiteral("Expression \"%1\": %2 at column %3").arg(m_text, what).arg(pos + 1));
    }

private:
    QString m_text;
    int m_pos = 0;
};

// The levels run from loosest to tightest: or, and, not, comparison, + and -, * and /, sign,
// primary. Each parse method expects m_tok on the first token of its construct and leaves it on
// the first token after it. So 1 + 2 * 3 = 7 and x groups as ((1 + (2 * 3)) = 7) and x.
class Parser {
public:
    explicit Parser(const QString& text) : m_lexer(text) { advance(); }

    std::unique_ptr<ExprNode> parseAll()
    {
        auto node = parseOr();
        // Leftover tokens are an error: in "a b" the tree ends after a, and b is reported.
        if (m_tok.kind != Token::Kind::End) {
            m_lexer.fail(QStringLiteral("unexpected \"%1\"").arg(describe(m_tok)), m_tok.pos);
        }
        return node;
    }

private:
    static QString describe(const Token& t)
    {
        switch (t.kind) {
        case Token::Kind::End:
            return QStringLiteral("end");
        case Token::Kind::LParen:
            return QStringLiteral("(");
        case Token::Kind::RParen:
            return QStringLiteral(")");
        case Token::Kind::Comma:
            return QStringLiteral(",");
        case Token::Kind::Dot:
            return QStringLiteral(".");
        default:
            return t.text;
        }
    }

    void advance() { m_tok = m_lexer.next(); }

    // To the lexer keywords are plain identifiers; matching them without regard to case makes OR
    // and or the same.
    bool isKeyword(const char* word) const
    {
        return m_tok.kind == Token::Kind::Ident && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    static std::unique_ptr<ExprNode> binary(const QString& op, std::unique_ptr<ExprNode> a, std::unique_ptr<ExprNode> b)
    {
        auto n = std::make_unique<ExprNode>();
        n->kind = ExprNode::Kind::Binary;
        n->name = op;
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return n;
    }

    std::unique_ptr<ExprNode> parseOr()
    {
        auto left = parseAnd();
        // The loop groups from the left. The node gets the name in lower case however the source
        // wrote it, because evaluateNode compares it exactly.
        while (isKeyword("or")) {
            advance();
            left = binary(QStringLiteral("or"), std::move(left), parseAnd());
        }
        return left;
    }

    std::unique_ptr<ExprNode> parseAnd()
    {
        auto left = parseNot();
        while (isKeyword("and")) {
            advance();
            left = binary(QStringLiteral("and"), std::move(left), parseNot());
        }
        return left;
    }

    // Binds looser than a comparison, so not a = b means not (a = b). The recursion allows not not
    // x.
    std::unique_ptr<ExprNode> parseNot()
    {
        if (isKeyword("not")) {
            advance();
            auto n = std::make_unique<ExprNode>();
            n->kind = ExprNode::Kind::Unary;
            n->name = QStringLiteral("not");
            n->args.push_back(parseNot());
            return n;
        }
        return parseComparison();
    }

    std::unique_ptr<ExprNode> parseComparison()
    {
        auto left = parseAdditive();
        // An if, not a loop: 1 < 2 < 3 stops before the second <, which parseAll then reports.
        // Comparing a comparison's result needs parentheses.
        if (m_tok.kind == Token::Kind::Op
            && (m_tok.text == u'=' || m_tok.text == QLatin1String("<>") || m_tok.text == u'<' || m_tok.text == u'>'
                || m_tok.text == QLatin1String("<=") || m_tok.text == QLatin1String(">="))) {
            const QString op = m_tok.text;
            advance();
            left = binary(op, std::move(left), parseAdditive());
        }
        return left;
    }

    // Grouping from the left matters for minus: 10 - 3 - 2 is (10 - 3) - 2 = 5, not 9.
    std::unique_ptr<ExprNode> parseAdditive()
    {
        auto left = parseMultiplicative();
        while (m_tok.kind == Token::Kind::Op && (m_tok.text == u'+' || m_tok.text == u'-')) {
            const QString op = m_tok.text;
            advance();
            left = binary(op, std::move(left), parseMultiplicative());
        }
        return left;
    }

    // Operands come from parseUnary, so a sign may follow the operator, as in 2 * -3.
    std::unique_ptr<ExprNode> parseMultiplicative()
    {
        auto left = parseUnary();
        while (m_tok.kind == Token::Kind::Op && (m_tok.text == u'*' || m_tok.text == u'/')) {
            const QString op = m_tok.text;
            advance();
            left = binary(op, std::move(left), parseUnary());
        }
        return left;
    }

    // Signs may be stacked: --5 gives two nested minus nodes. A plus leaves no node, so its
    // operand reaches evaluation unchanged, even if it is text.
    std::unique_ptr<ExprNode> parseUnary()
    {
        if (m_tok.kind == Token::Kind::Op && (m_tok.text == u'-' || m_tok.text == u'+')) {
            const QString op = m_tok.text;
            advance();
            auto operand = parseUnary();
            if (op == u'+') {
                return operand;
            }
            auto n = std::make_unique<ExprNode>();
            n->kind = ExprNode::Kind::Unary;
            n->name = op;
            n->args.push_back(std::move(operand));
            return n;
        }
        return parsePrimary();
    }

    // Literals leave the node's kind as constructed; fields, calls and variables set it
    // themselves.
    std::unique_ptr<ExprNode> parsePrimary()
    {
        auto n = std::make_unique<ExprNode>();
        switch (m_tok.kind) {
        case Token::Kind::Number: {
            // With up to four decimals the literal is money, so 1.25 takes part in money
            // arithmetic. 0.12345 has five and becomes floating point, as does an amount that
            // Currency::parse rejects.
            if (m_tok.text.contains(u'.')) {
                const auto money = Currency::parse(m_tok.text);
                if (money && m_tok.text.section(u'.', 1).size() <= 4) {
                    n->literal = Value(*money);
                } else {
                    n->literal = Value(m_tok.text.toDouble());
                }
            } else {
                // 9223372036854775807 still fits; one more clears ok and is refused here, where
                // toLongLong alone would have given 0.
                bool ok = false;
                const qint64 v = m_tok.text.toLongLong(&ok);
                if (!ok) {
                    m_lexer.fail(QStringLiteral("number too large"), m_tok.pos);
                }
                n->literal = Value(v);
            }
            advance();
            return n;
        }
        case Token::Kind::String:
            n->literal = Value(m_tok.text);
            advance();
            return n;
        case Token::Kind::LParen: {
            advance();
            // Parentheses start again at the loosest level and leave no node of their own; the
            // grouping survives in the shape of the tree.
            auto inner = parseOr();
            expect(Token::Kind::RParen, QStringLiteral(")"));
            return inner;
        }
        case Token::Kind::Ident: {
            const QString name = m_tok.text;
            advance();
            // The constants are tested before a dot or parenthesis is looked at, so true, false
            // and null cannot name a variable, a data set or a function.
            if (name.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                n->literal = Value(true);
                return n;
            }
            if (name.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                n->literal = Value(false);
                return n;
            }
            if (name.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
                return n;
            }
            if (m_tok.kind == Token::Kind::Dot) {
                advance();
                // A quoted name reaches fields that are not valid identifiers, as in Orders."Unit
                // price".
                if (m_tok.kind != Token::Kind::Ident && m_tok.kind != Token::Kind::String) {
                    m_lexer.fail(QStringLiteral("field name expected after \"%1.\"").arg(name), m_tok.pos);
                }
                n->kind = ExprNode::Kind::Field;
                n->dataSet = name;
                n->name = m_tok.text;
                advance();
                return n;
            }
            if (m_tok.kind == Token::Kind::LParen) {
                advance();
                n->kind = ExprNode::Kind::Call;
                n->name = name;
                // An empty list is accepted, as Count() needs. After a comma another argument must
                // follow, so Trim(x,) fails on the closing parenthesis.
                if (m_tok.kind != Token::Kind::RParen) {
                    for (;;) {
                        n->args.push_back(parseOr());
                        if (m_tok.kind == Token::Kind::Comma) {
                            advance();
                            continue;
                        }
                        break;
                    }
                }
                expect(Token::Kind::RParen, QStringLiteral(")"));
                checkCall(*n);
                return n;
            }
            // Any bare name is accepted here; it is looked up through the EvalContext at
            // evaluation.
            n->kind = ExprNode::Kind::Variable;
            n->name = name;
            return n;
        }
        default:
            m_lexer.fail(m_tok.kind == Token::Kind::End ? QStringLiteral("unexpected end")
                                                        : QStringLiteral("unexpected \"%1\"").arg(describe(m_tok)),
                         m_tok.pos);
        }
    }

    void expect(Token::Kind kind, const QString& what)
    {
        if (m_tok.kind != kind) {
            m_lexer.fail(QStringLiteral("\"%1\" expected").arg(what), m_tok.pos);
        }
        advance();
    }

    // Names and argument counts are checked when the template is read, so that a typing
    // error shows up on loading, not on the page.
    void checkCall(const ExprNode& n) const
    {
        struct Fn {
            const char* name;
            int minArgs;
            int maxArgs;
        };
        // Keep this in step with the branches in evaluateNode: a name found only here parses and
        // then throws there, and one found only there is refused on parsing. Both bounds are
        // inclusive, and evaluateNode relies on them when it indexes the arguments.
        static const Fn functions[] = {
            {"IIF", 3, 3},     {"FormatNumber", 2, 2}, {"Money", 1, 1},  {"IntDate", 1, 1},
            {"IntDateLong", 1, 1}, {"Hijri", 1, 1},    {"Gregorian", 1, 1}, {"TimeText", 1, 2},
            {"Sum", 1, 1},     {"Count", 0, 1},        {"Trim", 1, 1},
        };
        for (const Fn& f : functions) {
            if (n.name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
                const int count = int(n.args.size());
                if (count < f.minArgs || count > f.maxArgs) {
                    m_lexer.fail(QStringLiteral("wrong number of arguments to %1").arg(QLatin1String(f.name)), m_tok.pos);
                }
                // A data set's name parses as a Variable node, so Count(Orders) passes while
                // Count(Orders.Id) and Count(1) are refused.
                if (n.name.compare(QLatin1String("Count"), Qt::CaseInsensitive) == 0 && count == 1
                    && n.args[0]->kind != ExprNode::Kind::Variable) {
                    m_lexer.fail(QStringLiteral("Count takes the name of a data set"), m_tok.pos);
                }
                return;
            }
        }
        m_lexer.fail(QStringLiteral("unknown function %1").arg(n.name), m_tok.pos);
    }

    Lexer m_lexer;
    Token m_tok;
};

bool isText(const Value& v)
{
    return v.type() == Value::Type::Text;
}

// Numeric rank for promotion: integers, then money, then floating point.
int rank(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Float:
        return 2;
    case Value::Type::Money:
        return 1;
    // Text ranks by its look: '12.5' counts as money and '12' as an integer.
    case Value::Type::Text:
        return v.toText().contains(u'.') ? 1 : 0;
    default:
        return 0;
    }
}

// The order of the tests carries the rules: text under + is joined, then nulls are settled, then
// the higher rank of the two operands picks the number type. Integer with money gives money, and a
// floating-point operand makes the result floating point.
Value arithmetic(const QString& op, const Value& a, const Value& b)
{
    // One text operand is enough, so 'No ' + 5 gives "No 5". Standing before the null test, this
    // also makes text + null a text. The other operators read text as a number.
    if (op == u'+' && (isText(a) || isText(b))) {
        return Value(a.printText() + b.printText());
    }
    if (a.isNull() || b.isNull()) {
        // A missing amount counts as nothing in a sum, as an empty money field does.
        if (op == u'+' || op == u'-') {
            // Null with null stays null, and x - null is x. null - 5 is computed again as 0 - 5 =
            // -5; the recursion ends there because neither operand is null any more.
            const Value& other = a.isNull() ? b : a;
            if (other.isNull()) {
                return Value();
            }
            return a.isNull() ? arithmetic(op, Value(qint64(0)), b) : a;
        }
        // A product or quotient with a null operand is null.
        return Value();
    }
    const int r = std::max(rank(a), rank(b));
    // In each branch a zero divisor yields null instead of failing.
    if (op == u'/') {
        if (r == 2) {
            const double d = b.toDouble();
            return d == 0.0 ? Value() : Value(a.toDouble() / d);
        }
        // The dividend becomes money first, so even 7 / 2 gives a money amount and not an integer.
        if (r == 0 || b.type() == Value::Type::Integer || b.type() == Value::Type::Bool) {
            const qint64 d = b.toInteger();
            return d == 0 ? Value() : Value(a.toMoney().dividedBy(d));
        }
        // Divisors such as 2.50 arrive here: 10 / 2.50 goes through double and comes back as the
        // money amount 4.
        const double d = b.toDouble();
        return d == 0.0 ? Value() : Value(Currency::fromDouble(a.toDouble() / d));
    }
    if (r == 2) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return Value(op == u'+' ? x + y : op == u'-' ? x - y : x * y);
    }
    if (r == 1) {
        const Currency x = a.toMoney();
        const Currency y = b.toMoney();
        if (op == u'+') {
            return Value(x + y);
        }
        if (op == u'-') {
            return Value(x - y);
        }
        // Keep products with a whole number exact.
        if (a.type() != Value::Type::Money && rank(a) == 0) {
            return Value(y * a.toInteger());
        }
        if (b.type() != Value::Type::Money && rank(b) == 0) {
            return Value(x * b.toInteger());
        }
        return Value(x * y);
    }
    const qint64 x = a.toInteger();
    const qint64 y = b.toInteger();
    return Value(op == u'+' ? x + y : op == u'-' ? x - y : x * y);
}

// Only the sign of the result has a meaning, since QString::compare is not limited to -1, 0 and 1.
int compareValues(const Value& a, const Value& b)
{
    if (a.isNull() || b.isNull()) {
        if (a.isNull() && b.isNull()) {
            return 0;
        }
        // Against text, null is compared by its printed form; only against other types does it
        // become a number.
        if (isText(a) || isText(b)) {
            return QString::compare(a.printText(), b.printText());
        }
        // Null sorts as zero against a number, as an empty numeric field does.
        return compareValues(a.isNull() ? Value(qint64(0)) : a, b.isNull() ? Value(qint64(0)) : b);
    }
    // Two texts compare by character code and case even when both look like numbers, so '10' sorts
    // before '9'.
    if (isText(a) && isText(b)) {
        return QString::compare(a.toText(), b.toText());
    }
    const Value& textSide = isText(a) ? a : b;
    // Text that reads as an amount is compared as a number: '10' against 9 falls through and is
    // greater. 'n/a' does not parse, so both sides are compared as printed.
    if ((isText(a) || isText(b)) && !Currency::parse(textSide.toText().trimmed())) {
        return QString::compare(a.printText(), b.printText());
    }
    const int r = std::max(rank(a), rank(b));
    if (r == 2) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (r == 1) {
        const Currency x = a.toMoney();
        const Currency y = b.toMoney();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const qint64 x = a.toInteger();
    const qint64 y = b.toInteger();
    return x < y ? -1 : x > y ? 1 : 0;
}

QString dateText(const Value& v)
{
    return calendar::dateText(v.isNull() ? 0 : v.toInteger());
}

} // namespace detail_expr

// Throws EReportError at the first syntax error, so an expression returned from here has a tree. A
// default-built one has none, which evaluate and mentions allow for.
Expression Expression::parse(const QString& text)
{
    Expression e;
    e.m_text = text;
    detail_expr::Parser parser(text);
    e.m_root = parser.parseAll();
    return e;
}

namespace detail_expr {

// Only Variable nodes count, not the data set or name of a field. The argument of Count is such a
// node, so Count(Orders) does mention Orders.
bool mentionsNode(const ExprNode& n, const QString& variable)
{
    if (n.kind == ExprNode::Kind::Variable && n.name.compare(variable, Qt::CaseInsensitive) == 0) {
        return true;
    }
    for (const auto& a : n.args) {
        if (mentionsNode(*a, variable)) {
            return true;
        }
    }
    return false;
}

} // namespace detail_expr

// Without a tree the answer is false; TextTemplate::mentions relies on that for its literal parts.
bool Expression::mentions(const QString& variable) const
{
    return m_root && detail_expr::mentionsNode(*m_root, variable);
}

Value Expression::evaluate(EvalContext& context) const
{
    if (!m_root) {
        return Value();
    }
    return evaluateNode(*m_root, context);
}

Value Expression::evaluateNode(const ExprNode& node, EvalContext& context)
{
    using namespace detail_expr;
    switch (node.kind) {
    case ExprNode::Kind::Literal:
        return node.literal;
    case ExprNode::Kind::Variable:
        return context.variable(node);
    case ExprNode::Kind::Field:
        return context.field(node);
    case ExprNode::Kind::Unary: {
        const Value v = evaluateNode(*node.args[0], context);
        if (node.name == QLatin1String("not")) {
            return Value(!v.toBool());
        }
        // Keeps -null null. The subtraction below would make it 0, because arithmetic drops a null
        // right operand.
        if (v.isNull()) {
            return v;
        }
        return arithmetic(QStringLiteral("-"), Value(qint64(0)), v);
    }
    case ExprNode::Kind::Binary: {
        const QString& op = node.name;
        if (op == QLatin1String("and")) {
            // The right side is not evaluated when the left is false, and likewise for or when the
            // left is true. The result is a Bool, not one of the operands.
            return Value(evaluateNode(*node.args[0], context).toBool() && evaluateNode(*node.args[1], context).toBool());
        }
        if (op == QLatin1String("or")) {
            return Value(evaluateNode(*node.args[0], context).toBool() || evaluateNode(*node.args[1], context).toBool());
        }
        const Value a = evaluateNode(*node.args[0], context);
        const Value b = evaluateNode(*node.args[1], context);
        if (op == u'+' || op == u'-' || op == u'*' || op == u'/') {
            return arithmetic(op, a, b);
        }
        const int c = compareValues(a, b);
        if (op == u'=') {
            return Value(c == 0);
        }
        if (op == QLatin1String("<>")) {
            return Value(c != 0);
        }
        if (op == u'<') {
            return Value(c < 0);
        }
        if (op == u'>') {
            return Value(c > 0);
        }
        if (op == QLatin1String("<=")) {
            return Value(c <= 0);
        }
        // Only >= is left, since the parser builds no binary node with any other operator.
        return Value(c >= 0);
    }
    case ExprNode::Kind::Call:
        break;
    }

    const QString fn = node.name.toLower();
    // Evaluates the argument at each call, so a branch computes just what it asks for. The index
    // goes unchecked because checkCall has already verified the count.
    auto arg = [&](int i) { return evaluateNode(*node.args[size_t(i)], context); };
    if (fn == QLatin1String("iif")) {
        // Only the chosen branch is evaluated: with n = 0, IIF(n = 0, 0, x / n) does not compute
        // the quotient.
        return arg(0).toBool() ? arg(1) : arg(2);
    }
    // The node goes over unevaluated: the argument of Count is a data set's name, not a value.
    if (fn == QLatin1String("sum") || fn == QLatin1String("count")) {
        return context.aggregate(node);
    }
    if (fn == QLatin1String("formatnumber")) {
        // In a template the pattern comes first and the value second, the reverse of formatValue.
        return Value(formatNumber(arg(0).toText(), arg(1)));
    }
    if (fn == QLatin1String("money")) {
        return Value(formatMoney(arg(0)));
    }
    if (fn == QLatin1String("intdate")) {
        return Value(dateText(arg(0)));
    }
    if (fn == QLatin1String("intdatelong")) {
        const Value v = arg(0);
        return Value(calendar::longDateText(v.isNull() ? 0 : v.toInteger(), context.arabic()));
    }
    if (fn == QLatin1String("hijri")) {
        const Value v = arg(0);
        return Value(calendar::dateText(calendar::toHijri(v.isNull() ? 0 : v.toInteger())));
    }
    if (fn == QLatin1String("gregorian")) {
        const Value v = arg(0);
        return Value(calendar::dateText(calendar::toGregorian(v.isNull() ? 0 : v.toInteger())));
    }
    if (fn == QLatin1String("timetext")) {
        const Value v = arg(0);
        // The second argument is optional, so its presence is tested before it is read. Without it
        // the flag is false, as for the "time" format; TimeText(t, true) matches "time12".
        const bool twelve = node.args.size() > 1 && arg(1).toBool();
        return Value(formatTime(v.isNull() ? 0 : v.toInteger(), twelve, calendar::amMarker(context.arabic()),
                                calendar::pmMarker(context.arabic())));
    }
    if (fn == QLatin1String("trim")) {
        return Value(arg(0).printText().trimmed());
    }
    // Reached only by a name that checkCall accepts and no branch above handles.
    throw EReportError(QStringLiteral("Unknown function %1").arg(node.name));
}

// Alternates between collecting literal characters and parsing bracketed expressions. "Total: [x *
// 2] [[net]]" becomes the literal "Total: ", the expression x * 2 and the literal " [net]".
TextTemplate TextTemplate::parse(const QString& text)
{
    TextTemplate t;
    QString literal;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text[i];
        // Doubled brackets must be tested before single ones, or "[[" would open an expression.
        if (c == u'[' && i + 1 < n && text[i + 1] == u'[') {
            literal += u'[';
            i += 2;
            continue;
        }
        if (c == u']' && i + 1 < n && text[i + 1] == u']') {
            literal += u']';
            i += 2;
            continue;
        }
        if (c == u']') {
            throw EReportError(QStringLiteral("Text \"%1\": \"]\" without \"[\" (write \"]]\" for a bracket)").arg(text));
        }
        if (c != u'[') {
            literal += c;
            ++i;
            continue;
        }
        // Find the closing bracket outside quoted texts.
        int j = i + 1;
        QChar quote;
        while (j < n) {
            const QChar d = text[j];
            // A ] inside quotes does not end the expression. A doubled quote closes the text and
            // opens it again at once, so the lexer's escape needs no case of its own.
            if (!quote.isNull()) {
                if (d == quote) {
                    quote = QChar();
                }
            } else if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u']') {
                break;
            }
            ++j;
        }
        if (j >= n) {
            throw EReportError(QStringLiteral("Text \"%1\": \"[\" without \"]\" (write \"[[\" for a bracket)").arg(text));
        }
        // Flushing first keeps the parts in print order. Skipping an empty literal leaves "[x]"
        // with exactly one part, which single() depends on.
        if (!literal.isEmpty()) {
            t.m_parts.append(Part{literal, Expression()});
            literal.clear();
        }
        // i is at the opening and j at the closing bracket: in "a[b+1]c" they are 1 and 5, so 3
        // characters from index 2 give "b+1".
        t.m_parts.append(Part{QString(), Expression::parse(text.mid(i + 1, j - i - 1))});
        i = j + 1;
    }
    if (!literal.isEmpty()) {
        t.m_parts.append(Part{literal, Expression()});
    }
    return t;
}

// The one format applies to each expression's value, while literals go out as written.
QString TextTemplate::evaluate(EvalContext& context, const QString& format) const
{
    QString out;
    for (const Part& p : m_parts) {
        if (!p.expr.isValid()) {
            out += p.literal;
        } else {
            out += formatValue(p.expr.evaluate(context), format, context.arabic());
        }
    }
    return out;
}

bool TextTemplate::mentions(const QString& variable) const
{
    for (const Part& p : m_parts) {
        if (p.expr.mentions(variable)) {
            return true;
        }
    }
    return false;
}

// A template without parts, parsed from an empty text, is constant too.
bool TextTemplate::isConstant() const
{
    for (const Part& p : m_parts) {
        if (p.expr.isValid()) {
            return false;
        }
    }
    return true;
}

// "[x]" qualifies, "Total [x]" does not. The pointer leads into this template's own parts, so it
// must not be used after the template is gone or changed.
const Expression* TextTemplate::single() const
{
    if (m_parts.size() == 1 && m_parts[0].expr.isValid()) {
        return &m_parts[0].expr;
    }
    return nullptr;
}

// The names must match the branches of formatValue. Anything else has to contain # or 0 to pass as
// a number pattern: "0.00" is accepted, "dat" is not.
bool isKnownFormat(const QString& format)
{
    static const QStringList names = {QStringLiteral("money"), QStringLiteral("date"), QStringLiteral("datelong"),
                                      QStringLiteral("hijri"), QStringLiteral("gregorian"), QStringLiteral("time"),
                                      QStringLiteral("time12")};
    if (format.isEmpty() || names.contains(format.toLower())) {
        return true;
    }
    return format.contains(u'#') || format.contains(u'0');
}

QString formatValue(const Value& value, const QString& format, bool arabic)
{
    // Text ignores the format and prints as it is, even under "date" or "money".
    if (format.isEmpty() || value.type() == Value::Type::Text) {
        return value.printText();
    }
    // Compared as they are, not lowered into a new string: a table formats every cell so.
    auto is = [&format](QLatin1StringView name) { return format.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(QLatin1StringView("money"))) {
        return formatMoney(value);
    }
    // Null becomes 0 for the date and time formats only; formatMoney and formatNumber receive the
    // value itself.
    const qint64 n = value.isNull() ? 0 : value.toInteger();
    if (is(QLatin1StringView("date"))) {
        return calendar::dateText(n);
    }
    if (is(QLatin1StringView("datelong"))) {
        return calendar::longDateText(n, arabic);
    }
    if (is(QLatin1StringView("hijri"))) {
        return calendar::dateText(calendar::toHijri(n));
    }
    if (is(QLatin1StringView("gregorian"))) {
        return calendar::dateText(calendar::toGregorian(n));
    }
    if (is(QLatin1StringView("time")) || is(QLatin1StringView("time12"))) {
        return formatTime(n, is(QLatin1StringView("time12")), calendar::amMarker(arabic), calendar::pmMarker(arabic));
    }
    // A number pattern does not apply to these types. The named formats above have already been
    // tried, so they do reach a Bool.
    if (value.type() == Value::Type::Bool || value.type() == Value::Type::Bytes) {
        return value.printText();
    }
    return formatNumber(format, value);
}

} // namespace report
