// The window on a real X server (a virtual one, started by run-on-xvfb): the
// caption as the window manager reads it, and the look of a window started in
// a style against one switched to that style while running.
#include "app/StartUp.h"
#include "app/StyleService.h"
#include "app/Unit1.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// What xprop reads from the window: the EWMH name and the ICCCM name.
QStringList WindowNames(WId window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(window), QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME"),
            QStringLiteral("WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return {QStringLiteral("xprop did not finish")};
    return QString::fromUtf8(xprop.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList Named(const QString& caption)
{
    return {QStringLiteral("_NET_WM_NAME = \"%1\"").arg(caption), QStringLiteral("WM_NAME = \"%1\"").arg(caption)};
}

} // namespace

class X11Test : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    // The pages of a window whose Settings.ini names `stored`, optionally
    // switched to `switchTo` by the user once it is on screen.
    QList<QImage> Pages(const QString& stored, const QString& switchTo)
    {
        // As at program start: the dark style is active before the window exists.
        vu2::StyleService::TrySetStyle(QStringLiteral("Carbon"), {});
        PrepareCase();
        QFile ini(Path(QStringLiteral("Settings.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return {};
        ini.write(QStringLiteral("[Option]\nStyle=%1\n").arg(stored).toUtf8());
        ini.close();

        TForm1 form(Folder());
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return {};
        if (!switchTo.isEmpty()) {
            form.ui->ComboBox2->setCurrentIndex(form.ui->ComboBox2->findText(switchTo));
            form.ComboBox2Change();
        }
        // The Image page's controls as they stand once a texture is shown.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 form.ui->ExTimB, form.ui->RepTimB, form.ui->ComboBox1, form.ui->FilePalSel, form.ui->PalleteSel})
            w->show();
        QList<QImage> pages;
        for (int page : {0, 1, 2, 4, 5}) {
            form.ui->PagesMenu->setCurrentIndex(page);
            QCoreApplication::processEvents();
            pages << form.grab().toImage();
        }
        form.close();
        return pages;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: run it through tests/window/run-on-xvfb");
        StartApplication(*qApp);
        m_user.Install();
        // Keep the pointer off the window, so no control is drawn hovered.
        QCursor::setPos(QPoint(1020, 760));
    }

    void captionAsTheWindowManagerReadsIt()
    {
        PrepareCase();
        TForm1 form(Folder());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(WindowNames(form.winId()), Named(QStringLiteral("Vortani 2 File Tool")));

        const QString picture = Path(QStringLiteral("PIC.PXL"));
        vu2::test::WriteBytes(picture, vu2::Bytes(153600));
        m_user.Answers.push_back(picture);
        form.Button2Click();
        QTRY_COMPARE(WindowNames(form.winId()), Named(QStringLiteral("Vortani 2 File Tool - ") + picture));

        // Dialogs carry their own titles alone as well.
        QDialog dialog(&form);
        dialog.setWindowTitle(QStringLiteral("Open"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE(WindowNames(dialog.winId()), Named(QStringLiteral("Open")));
    }

    void startingInAStyleLooksLikeSwitchingToIt_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("other");
        QTest::newRow("Windows") << QStringLiteral("Windows") << QStringLiteral("Carbon");
        QTest::newRow("Carbon") << QStringLiteral("Carbon") << QStringLiteral("Windows");
    }

    void startingInAStyleLooksLikeSwitchingToIt()
    {
        QFETCH(QString, style);
        QFETCH(QString, other);
        const QList<QImage> started = Pages(style, QString());
        const QList<QImage> switched = Pages(other, style);
        QCOMPARE(started.size(), 5);
        QCOMPARE(switched.size(), 5);
        const char* names[] = {"Main", "Image", "Sound", "About", "Option"};
        for (int i = 0; i < 5; ++i) {
            if (started[i] != switched[i]) {
                // Left behind for a look at what differs.
                const QString base
                    = QDir::temp().filePath(QStringLiteral("vu2vu-%1-%2").arg(style, QLatin1String(names[i])));
                started[i].save(base + QStringLiteral("-started.png"));
                switched[i].save(base + QStringLiteral("-switched.png"));
            }
            QVERIFY2(started[i] == switched[i], names[i]);
        }
    }
};

QTEST_MAIN(X11Test)
#include "x11_test.moc"
