// Stored and outside text (titles, digests, categories, quotes, notes, errors, sources) must never
// be read as markup by a label: Qt's Text guesses rich text from the string itself, draws <b>, and
// fetches <img> sources through its own network code.
//
// The rule, checked over every QML file of the application:
//  1. A Text or Label (or one of our types whose root is one) whose `text:` is not our own text, or
//     that has no `text:` at all (it is set from outside, through an alias or a script), declares
//     `textFormat: Text.PlainText` itself or at its type's root. Our own text is a string literal,
//     or a condition choosing between string literals.
//  2. A TextArea or TextEdit whose `text:` is not our own text declares a plain text format too.
//  3. A control that draws its `text` through Qt's own content item (Button, MenuItem, ...) or one
//     of our types rooted in one, may carry a `text:` that is not our own text only when it (or its
//     type's root) replaces `contentItem`, whose label rule 1 then checks.
//  4. The same for the `title:` of a Dialog or Menu without its own `header:` / `contentItem`.
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

struct Element
{
    QString type;
    int line = 0;
    QHash<QString, QString> bindings; // name -> expression, the element's own level only
};

struct QmlFile
{
    QString path;
    QList<Element> elements; // document order; the first is the root
};

// Comments blanked (line breaks kept), strings kept.
QString withoutComments(const QString &source)
{
    QString out = source;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < out.size() && out.at(i) != c; ++i) {
                if (out.at(i) == u'\\')
                    ++i;
            }
        } else if (c == u'/' && i + 1 < out.size() && out.at(i + 1) == u'/') {
            for (; i < out.size() && out.at(i) != u'\n'; ++i)
                out[i] = u' ';
        } else if (c == u'/' && i + 1 < out.size() && out.at(i + 1) == u'*') {
            for (; i < out.size() && !(out.at(i) == u'*' && i + 1 < out.size() && out.at(i + 1) == u'/'); ++i) {
                if (out.at(i) != u'\n')
                    out[i] = u' ';
            }
            if (i + 1 < out.size()) {
                out[i] = u' ';
                out[i + 1] = u' ';
            }
        }
    }
    return out;
}

// The end of the expression that starts at from: the line's end outside brackets and strings.
qsizetype expressionEnd(const QString &s, qsizetype from)
{
    int depth = 0;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < s.size() && s.at(i) != c; ++i) {
                if (s.at(i) == u'\\')
                    ++i;
            }
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (depth == 0)
                return i;
            --depth;
        } else if ((c == u'\n' || c == u';') && depth == 0) {
            return i;
        }
    }
    return s.size();
}

QmlFile parse(const QString &path)
{
    QFile f(path);
    QmlFile file{path, {}};
    if (!f.open(QIODevice::ReadOnly))
        return file;
    const QString s = withoutComments(QString::fromUtf8(f.readAll()));

    static const QRegularExpression elementHead(
        QStringLiteral("(?:^|[\\s:;{}\\[,(])([A-Z][A-Za-z0-9_]*(?:\\.[A-Z][A-Za-z0-9_]*)*)\\s*(?:on\\s+[A-Za-z0-9_.]+\\s*)?$"));
    static const QRegularExpression binding(QStringLiteral("^([a-z][A-Za-z0-9_]*)\\s*:(?!:)"));

    // A frame per open brace: the element it opened, or -1 for script and grouped properties.
    QList<int> frames;
    qsizetype statement = 0; // where the current statement of the innermost frame began
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < s.size() && s.at(i) != c; ++i) {
                if (s.at(i) == u'\\')
                    ++i;
            }
            continue;
        }
        if (c == u'{') {
            const QString before = s.mid(statement, i - statement);
            const auto head = elementHead.match(before);
            if (head.hasMatch() && (frames.isEmpty() || frames.last() >= 0)) {
                Element e;
                e.type = head.captured(1);
                e.line = int(s.left(i).count(u'\n')) + 1;
                frames.append(int(file.elements.size()));
                file.elements.append(e);
            } else {
                frames.append(-1);
            }
            statement = i + 1;
            continue;
        }
        if (c == u'}') {
            if (!frames.isEmpty())
                frames.removeLast();
            statement = i + 1;
            continue;
        }
        if (c == u'\n' || c == u';') {
            statement = i + 1;
            continue;
        }
        // A binding at an element's own level.
        if (frames.isEmpty() || frames.last() < 0 || !c.isLetter() || s.mid(statement, i - statement).trimmed().size() > 0)
            continue;
        const auto m = binding.match(QStringView(s).mid(i));
        if (!m.hasMatch())
            continue;
        const qsizetype valueStart = i + m.capturedLength();
        const QString value = s.mid(valueStart, expressionEnd(s, valueStart) - valueStart).trimmed();
        file.elements[frames.last()].bindings.insert(m.captured(1), value);
        // The scan goes on inside the value: an element there ("contentItem: Label {") is parsed too.
        i = valueStart - 1;
        statement = valueStart;
    }
    return file;
}

bool isOwnText(const QString &expression)
{
    static const QRegularExpression literal(QStringLiteral("^(\"[^\"\\\\]*(?:\\\\.[^\"\\\\]*)*\"|'[^'\\\\]*(?:\\\\.[^'\\\\]*)*')$"));
    static const QRegularExpression choice(QStringLiteral(
        "^[^?\"']+\\?\\s*(\"[^\"]*\"|'[^']*')\\s*:\\s*(\"[^\"]*\"|'[^']*')$"));
    const QString e = expression.trimmed();
    return literal.match(e).hasMatch() || choice.match(e).hasMatch();
}

bool isPlainFormat(const QString &expression)
{
    const QString e = expression.trimmed();
    return e == QLatin1String("Text.PlainText") || e == QLatin1String("TextEdit.PlainText");
}

const QSet<QString> textTypes{QStringLiteral("Text"), QStringLiteral("Label")};
const QSet<QString> editTypes{QStringLiteral("TextArea"), QStringLiteral("TextEdit")};
const QSet<QString> controlTypes{QStringLiteral("Button"), QStringLiteral("ToolButton"), QStringLiteral("RoundButton"),
                                 QStringLiteral("DelayButton"), QStringLiteral("MenuItem"), QStringLiteral("ItemDelegate"),
                                 QStringLiteral("CheckBox"), QStringLiteral("RadioButton"), QStringLiteral("Switch"),
                                 QStringLiteral("TabButton"), QStringLiteral("CheckDelegate"),
                                 QStringLiteral("RadioDelegate"), QStringLiteral("SwitchDelegate"),
                                 QStringLiteral("SwipeDelegate")};
const QSet<QString> titledTypes{QStringLiteral("Dialog"), QStringLiteral("Menu")};

// Faults of the rule over every .qml file under root, as "<relative path>:<line>: <what>".
QStringList check(const QString &root)
{
    QList<QmlFile> files;
    QHash<QString, int> byType; // our own types by file name
    QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(parse(it.next()));
        byType.insert(QFileInfo(files.last().path).completeBaseName(), int(files.size() - 1));
    }
    std::sort(files.begin(), files.end(), [](const QmlFile &a, const QmlFile &b) { return a.path < b.path; });
    byType.clear();
    for (int i = 0; i < files.size(); ++i)
        byType.insert(QFileInfo(files.at(i).path).completeBaseName(), i);

    // The Qt type an element finally is, and the root bindings of our types on the way.
    const auto resolve = [&](const Element &e, QList<const Element *> &roots) {
        QString type = e.type;
        for (int hops = 0; hops < 10 && byType.contains(type); ++hops) {
            const QmlFile &f = files.at(byType.value(type));
            if (f.elements.isEmpty())
                break;
            roots.append(&f.elements.first());
            type = f.elements.first().type;
        }
        return type;
    };
    const auto declares = [](const Element &e, const QList<const Element *> &roots, const QString &name) {
        if (e.bindings.contains(name))
            return e.bindings.value(name);
        for (const Element *r : roots) {
            if (r->bindings.contains(name))
                return r->bindings.value(name);
        }
        return QString();
    };

    QStringList faults;
    for (const QmlFile &f : files) {
        const QString where = QDir(root).relativeFilePath(f.path);
        for (int i = 0; i < f.elements.size(); ++i) {
            const Element &e = f.elements.at(i);
            QList<const Element *> roots;
            // A file's root is checked where the type is used, with the use site's bindings.
            if (i == 0 && byType.contains(QFileInfo(f.path).completeBaseName()))
                continue;
            const QString type = resolve(e, roots);
            QList<const Element *> chain{&e};
            chain.append(roots);
            QString text;
            bool hasText = false;
            for (const Element *c : chain) {
                if (c->bindings.contains(QStringLiteral("text"))) {
                    text = c->bindings.value(QStringLiteral("text"));
                    hasText = true;
                    break;
                }
            }
            const QString at = QStringLiteral("%1:%2: %3").arg(where).arg(e.line).arg(e.type);
            if (textTypes.contains(type)) {
                if ((!hasText || !isOwnText(text)) && !isPlainFormat(declares(e, roots, QStringLiteral("textFormat"))))
                    faults << at + QStringLiteral(" shows outside text without textFormat: Text.PlainText");
            } else if (editTypes.contains(type)) {
                if (hasText && !isOwnText(text) && !isPlainFormat(declares(e, roots, QStringLiteral("textFormat"))))
                    faults << at + QStringLiteral(" edits outside text without a plain text format");
            } else if (controlTypes.contains(type)) {
                if (hasText && !isOwnText(text) && declares(e, roots, QStringLiteral("contentItem")).isEmpty())
                    faults << at + QStringLiteral(" draws outside text through Qt's own label; give it a plain contentItem");
            } else if (titledTypes.contains(type)) {
                const QString title = declares(e, roots, QStringLiteral("title"));
                const QString own = type == QLatin1String("Dialog") ? QStringLiteral("header") : QStringLiteral("contentItem");
                if (!title.isEmpty() && !isOwnText(title) && declares(e, roots, own).isEmpty())
                    faults << at + QStringLiteral(" shows an outside title through Qt's own label");
            }
        }
    }
    return faults;
}

} // namespace

class TestPlainText : public QObject
{
    Q_OBJECT
private slots:
    void applicationLabelsArePlain()
    {
        const QString root = QStringLiteral(VARNETTE_TEST_DATA "/../../Varnette");
        QVERIFY(QFileInfo(root + QStringLiteral("/Main.qml")).exists());
        const QStringList faults = check(root);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The rule catches each kind of fault and passes the safe forms (tests/data/plaintext).
    void catchesFaults()
    {
        const QStringList faults = check(QStringLiteral(VARNETTE_TEST_DATA "/plaintext"));
        const QStringList expected{
            QStringLiteral("Rows.qml:8: Label shows outside text without textFormat: Text.PlainText"),
            QStringLiteral("Rows.qml:17: Label shows outside text without textFormat: Text.PlainText"),
            QStringLiteral("Rows.qml:18: Text shows outside text without textFormat: Text.PlainText"),
            QStringLiteral("Rows.qml:21: TextArea edits outside text without a plain text format"),
            QStringLiteral("Rows.qml:27: MenuItem draws outside text through Qt's own label; give it a plain contentItem"),
            QStringLiteral("Rows.qml:32: FlatButton draws outside text through Qt's own label; give it a plain contentItem"),
            QStringLiteral("Rows.qml:36: Dialog shows an outside title through Qt's own label"),
            QStringLiteral("Rows.qml:39: Heading shows outside text without textFormat: Text.PlainText"),
        };
        QCOMPARE(faults, expected);
    }
};

VARNETTE_TEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
