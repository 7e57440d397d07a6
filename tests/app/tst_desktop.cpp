/*
 * Checks the app's colours for legibility in both appearances, and checks that Qt's own texts are
 * translated. initTestCase creates the app, a QML object exposing the Theme singleton as t, and a
 * shown ThemedWindow whose palette stands for Qt's controls. Each test sets the appearance on the
 * shared app, then resolves colour specs through themeColor and layered, composites them with
 * over, and compares WCAG contrast ratios against fixed limits. The locale test runs after the
 * colour tests and leaves the Chinese catalogs installed.
 */
#include "VarnetteApp.h"
#include "support/TestMain.h"

#include <QColor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTranslator>
#include <cmath>
#include <memory>

namespace {

double channel(double c)
{
    // Converts an sRGB channel from 0 to 1 into linear light: 0.5 becomes ((0.5 + 0.055) /
    // 1.055)^2.4 ≈ 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    // The weights sum to 1, so white has luminance 1 and black has 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A translucent colour as it shows over an opaque one.
QColor over(const QColor &top, const QColor &below)
{
    // The result is always opaque and ignores below's own alpha. Blending is done on the encoded
    // channels: white at alpha 0.5 over black gives 0.5 in each channel.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)), float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The order of the arguments does not matter. Ratios run from 1 for equal colours to 21 for
    // white against black: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<VarnetteApp> m_app;
    // Owns the QML objects below, so cleanupTestCase must release them before the engine.
    std::unique_ptr<QQmlEngine> m_engine;
    // A plain QtObject whose property t holds the Theme singleton, since the singleton is
    // reachable from C++ only through QML.
    std::unique_ptr<QObject> m_theme;
    // The application's window, shown (Qt resolves its palette anew then): what Qt's own controls
    // draw with.
    std::unique_ptr<QObject> m_window;

    // A Theme colour by name, "palette.role" or "palette.disabled.role" of the window, or
    // "name@alpha" for the colour at that opacity.
    QColor themeColor(const QString &spec) const
    {
        const QStringList parts = spec.split(u'@');
        QStringList path = parts.first().split(u'.');
        QObject *source = m_theme->property("t").value<QObject *>();
        // A bare "palette" with no role after it is looked up on the Theme, not on the window.
        if (path.size() > 1 && path.first() == u"palette") {
            source = m_window->property("palette").value<QObject *>();
            path.removeFirst();
            if (path.size() > 1)
                source = source->property(path.takeFirst().toUtf8().constData()).value<QObject *>();
        }
        QColor c = source->property(path.first().toUtf8().constData()).value<QColor>();
        // An unknown or invalid name stops the whole test run, not only the current row.
        if (!c.isValid())
            qFatal("no colour named %s", qPrintable(spec));
        // Replaces the colour's alpha rather than scaling it.
        if (parts.size() > 1)
            c.setAlphaF(parts.at(1).toFloat());
        return c;
    }
    // "a/b/c": a over b over c, the last opaque.
    QColor layered(const QString &spec) const
    {
        const QStringList layers = spec.split(u'/');
        QColor c = themeColor(layers.last());
        for (qsizetype i = layers.size() - 2; i >= 0; --i)
            c = over(themeColor(layers.at(i)), c);
        return c;
    }

private slots:
    void initTestCase()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        // Created first, and shared by every test, which switches the appearance through it.
        m_app = std::make_unique<VarnetteApp>(nullptr);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQml\nimport Varnette\nQtObject { property QtObject t: Theme }", QUrl());
        m_theme.reset(component.create());
        QVERIFY2(m_theme, qPrintable(component.errorString()));
        QQmlComponent window(m_engine.get());
        window.setData("import Varnette\nThemedWindow { visible: true }", QUrl());
        m_window.reset(window.create());
        QVERIFY2(m_window, qPrintable(window.errorString()));
    }

    // Text and symbols against what they are drawn on, in both appearances (WCAG AA: 4.5:1).
    void textContrast_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");

        // Every text is checked on every surface (5 × 8 = 40 rows), followed by the 20 placed
        // pairs, in each appearance: 120 rows in all.
        const QStringList surfaces = {QStringLiteral("background"), QStringLiteral("surface"),
                                      QStringLiteral("groupedBackground"), QStringLiteral("sidebar"),
                                      QStringLiteral("elevated")};
        const QStringList texts = {QStringLiteral("label"), QStringLiteral("secondaryText"),
                                   QStringLiteral("secondaryLabel"), QStringLiteral("tertiaryLabel"),
                                   QStringLiteral("accent"), QStringLiteral("red"), QStringLiteral("orange"),
                                   QStringLiteral("green")};
        // What else is drawn where: tiles, banners, badges, selections, floating bars, controls.
        const QList<std::pair<QString, QString>> placed = {
            {QStringLiteral("accentForeground"), QStringLiteral("accent")},
            {QStringLiteral("accentForeground"), QStringLiteral("red")},
            {QStringLiteral("accentForeground"), QStringLiteral("orange")},
            {QStringLiteral("accent"), QStringLiteral("accent@0.14/elevated")},
            {QStringLiteral("secondaryLabel"), QStringLiteral("accent@0.14/elevated")},
            {QStringLiteral("orange"), QStringLiteral("orange@0.15/elevated")},
            {QStringLiteral("label"), QStringLiteral("selection/elevated")},
            {QStringLiteral("accent"), QStringLiteral("selection/elevated")},
            {QStringLiteral("label"), QStringLiteral("textSelection")},
            {QStringLiteral("floatingBarText"), QStringLiteral("floatingBar/background")},
            {QStringLiteral("floatingBarText"), QStringLiteral("floatingBar/elevated")},
            {QStringLiteral("label"), QStringLiteral("capsule/background")},
            {QStringLiteral("label"), QStringLiteral("capsule/groupedBackground")},
            {QStringLiteral("label"), QStringLiteral("capsule/elevated")},
            {QStringLiteral("label"), QStringLiteral("segmentSelected")},
            {QStringLiteral("tertiaryLabel"), QStringLiteral("fill/background")},
            {QStringLiteral("accent"), QStringLiteral("fill/elevated")},
            // Qt's own controls: a focused flat button's text, the current row of its file dialogs.
            {QStringLiteral("palette.highlight"), QStringLiteral("palette.window")},
            {QStringLiteral("palette.highlight"), QStringLiteral("palette.base")},
            {QStringLiteral("palette.highlightedText"), QStringLiteral("palette.highlight@0.15/palette.light")},
        };
        for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
            for (const QString &surface : surfaces)
                for (const QString &text : texts)
                    QTest::addRow("%s: %s on %s", qPrintable(appearance), qPrintable(text), qPrintable(surface))
                        << appearance << text << surface;
            for (const auto &[text, background] : placed)
                QTest::addRow("%s: %s on %s", qPrintable(appearance), qPrintable(text), qPrintable(background))
                    << appearance << text << background;
        }
    }

    void textContrast()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, text);
        QFETCH(QString, background);
        m_app->setAppearance(appearance);
        // Confirms the switch reached the Theme; otherwise every row could pass or fail against
        // the wrong appearance.
        QCOMPARE(m_theme->property("t").value<QObject *>()->property("dark").toBool(), appearance == u"dark");
        const QColor below = layered(background);
        // A translucent text colour is composited over its background first, because that blend is
        // what the eye sees.
        const QColor shown = over(themeColor(text), below);
        const double ratio = contrast(shown, below);
        // A failure prints both colours in hex and the ratio to two decimals.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(shown.name(), below.name()).arg(ratio, 0, 'f', 2)));
    }

    // Outlines a user must see: the scroll bar handle (drawn at 75 %) and the floating bars'
    // edges stand out at 3:1 from the surfaces below them, the bar's focus ring from the bar;
    // disabled text is clearly fainter.
    void outlinesAndDisabled_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void outlinesAndDisabled()
    {
        QFETCH(QString, appearance);
        m_app->setAppearance(appearance);
        for (const QString &surface : {QStringLiteral("background"), QStringLiteral("elevated"), QStringLiteral("groupedBackground")}) {
            const QColor below = themeColor(surface);
            // Compared at 75 % opacity, the strength at which the handle is drawn.
            QVERIFY2(contrast(over(themeColor(QStringLiteral("scrollHandle@0.75")), below), below) >= 3, qPrintable(surface));
            const QColor bar = over(themeColor(QStringLiteral("floatingBar")), below);
            const QColor barEdge = over(themeColor(QStringLiteral("floatingBarBorder")), bar);
            // The bar passes if either its fill or its border, drawn over the fill, reaches 3:1
            // against the surface.
            QVERIFY2(std::max(contrast(bar, below), contrast(barEdge, below)) >= 3, qPrintable(surface));
            // The focus ring of the bar's buttons, drawn on the bar.
            QVERIFY2(contrast(over(themeColor(QStringLiteral("floatingBarFocus")), bar), bar) >= 3, qPrintable(surface));
            const QColor capsuleEdge = over(themeColor(QStringLiteral("capsuleBorder")), below);
            // Only the dark appearance requires the capsule border to reach 3:1.
            if (appearance == u"dark")
                QVERIFY2(contrast(capsuleEdge, below) >= 3, qPrintable(surface));
            const QColor disabled = over(themeColor(QStringLiteral("disabledLabel")), below);
            const QColor quiet = over(themeColor(QStringLiteral("tertiaryLabel")), below);
            // Disabled text must have less than two thirds of the tertiary label's contrast: if
            // the tertiary label reaches 6:1, disabled text must stay under 4:1.
            QVERIFY2(contrast(disabled, below) < contrast(quiet, below) / 1.5, qPrintable(surface));
        }
    }

    // Qt's own controls: the focus frame (drawn in the highlight role) stands out at 3:1 from the
    // control's fill and from what lies around it; disabled text is clearly fainter than enabled.
    void qtControls_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("role");
        // Each appearance gets six focus-frame rows, one per background, and four disabled-text
        // rows. An empty role marks a focus-frame row.
        const QStringList backgrounds = {QStringLiteral("palette.button"), QStringLiteral("palette.window"),
                                         QStringLiteral("palette.base"), QStringLiteral("palette.light"),
                                         QStringLiteral("elevated"), QStringLiteral("surface")};
        // Text roles and where they are drawn: button labels, menu entries, field text.
        const QList<std::pair<QString, QString>> texts = {
            {QStringLiteral("buttonText"), QStringLiteral("palette.button")},
            {QStringLiteral("windowText"), QStringLiteral("palette.window")},
            {QStringLiteral("windowText"), QStringLiteral("elevated")},
            {QStringLiteral("text"), QStringLiteral("palette.base")},
        };
        for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
            for (const QString &background : backgrounds)
                QTest::addRow("%s: focus frame on %s", qPrintable(appearance), qPrintable(background))
                    << appearance << background << QString();
            for (const auto &[role, background] : texts)
                QTest::addRow("%s: disabled %s on %s", qPrintable(appearance), qPrintable(role), qPrintable(background))
                    << appearance << background << role;
        }
    }
    void qtControls()
    {
        QFETCH(QString, appearance);
        QFETCH(QString, background);
        QFETCH(QString, role);
        m_app->setAppearance(appearance);
        const QColor below = layered(background);
        if (role.isEmpty()) {
            // The highlight role is compared directly, without compositing, so its own alpha plays
            // no part here.
            const double ratio = contrast(themeColor(QStringLiteral("palette.highlight")), below);
            QVERIFY2(ratio >= 3, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
            return;
        }
        // The same role is read from the normal palette and from the palette's disabled group,
        // each composited over the same background.
        const double enabled = contrast(over(themeColor(QStringLiteral("palette.") + role), below), below);
        const double disabled = contrast(over(themeColor(QStringLiteral("palette.disabled.") + role), below), below);
        QVERIFY2(disabled < enabled / 1.5, qPrintable(QStringLiteral("%1:1 against %2:1").arg(disabled, 0, 'f', 2).arg(enabled, 0, 'f', 2)));
    }

    void cleanupTestCase()
    {
        // Released in reverse order of creation: the window and theme object before the engine
        // that made them, the app last.
        m_window.reset();
        m_theme.reset();
        m_engine.reset();
        m_app.reset();
        qunsetenv("XCTestConfigurationFilePath");
    }

    // Last: the catalogs stay installed. On a Chinese desktop Qt's own texts (dialog buttons,
    // the fallback file dialogs) read Chinese.
    void qtTextsFollowTheLocale()
    {
        // Before any catalog is loaded, the text comes back untranslated.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        // Loading must report at least two catalogs for the Chinese locale.
        QVERIFY(VarnetteApp::loadQtTranslations(QLocale(QLocale::Chinese, QLocale::China)) >= 2);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

        QQmlEngine engine;
        QQmlComponent component(&engine);
        // A Basic-style Dialog's standard buttons get their texts through Qt's translations, so
        // they must read as the translated strings below.
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                          "Dialog { standardButtons: Dialog.Cancel | Dialog.Save\n"
                          "  property string cancelText: standardButton(Dialog.Cancel).text\n"
                          "  property string saveText: standardButton(Dialog.Save).text }",
                          QUrl());
        std::unique_ptr<QObject> dialog(component.create());
        QVERIFY2(dialog, qPrintable(component.errorString()));
        QCOMPARE(dialog->property("cancelText").toString(), QStringLiteral("取消"));
        QCOMPARE(dialog->property("saveText").toString(), QStringLiteral("保存"));
    }
};

VARNETTE_TEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
