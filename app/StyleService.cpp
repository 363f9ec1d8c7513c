#include "app/StyleService.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <QDir>
#include <QFileInfo>

#include <vector>

// Resources compiled into a static library must be pulled in by name, and the
// macro must not stand inside a namespace.
static void InitStyleResources()
{
    Q_INIT_RESOURCE(styles);
}

namespace vu2 {

namespace {

struct RegisteredStyle {
    QString name;
    QString resource; // the embedded style sheet
};

struct State {
    QApplication* app = nullptr;
    QString systemStyleKey;
    QPalette systemPalette;
    QString systemSheet;
    std::vector<RegisteredStyle> registered;
    QString active;
};

State& S()
{
    static State state;
    return state;
}

// Carbon is drawn by Fusion, whose every element follows the palette; the
// embedded sheet only adds what a palette cannot say (grid lines, focus accent).
QPalette CarbonPalette()
{
    const QColor window(0x2b, 0x2d, 0x30);
    const QColor base(0x1e, 0x1f, 0x22);
    const QColor alternate(0x26, 0x28, 0x2b);
    const QColor text(0xdf, 0xe1, 0xe5);
    const QColor disabledText(0x80, 0x84, 0x8a);
    const QColor button(0x3a, 0x3d, 0x41);
    const QColor accent(0x3d, 0x8e, 0xd4);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x52));
    p.setColor(QPalette::Midlight, QColor(0x42, 0x45, 0x49));
    p.setColor(QPalette::Mid, QColor(0x33, 0x35, 0x38));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    p.setColor(QPalette::Shadow, QColor(0x0c, 0x0c, 0x0d));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent.lighter(130));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0x31, 0x33, 0x36));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x45, 0x48, 0x4c));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

bool ApplyRegistered(const RegisteredStyle& style, QString* error)
{
    QFile sheet(style.resource);
    if (!sheet.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Style '%1' not found").arg(style.name);
        return false;
    }
    const QString css = QString::fromUtf8(sheet.readAll());
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!fusion) {
        *error = QStringLiteral("Style '%1' cannot be applied: the Fusion style is missing").arg(style.name);
        return false;
    }
    QApplication::setStyle(fusion);
    QApplication::setPalette(CarbonPalette());
    S().app->setStyleSheet(css);
    return true;
}

void ApplySystem()
{
    State& s = S();
    if (QStyle* style = QStyleFactory::create(s.systemStyleKey))
        QApplication::setStyle(style);
    QApplication::setPalette(s.systemPalette);
    s.app->setStyleSheet(s.systemSheet);
}

// A switch made before the window is first shown leaves some subtrees (the
// group boxes and what they hold) with the palette of the style before, while
// the same switch made later does not. Every widget that has no palette of its
// own takes the one it inherits now, so the look depends only on the style.
void ResolvePalettes()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (!widget->testAttribute(Qt::WA_SetPalette))
            widget->setPalette(QPalette());
}

} // namespace

void StyleService::Prepare(QApplication& app)
{
    State& s = S();
    s.app = &app;
    s.systemStyleKey = QApplication::style()->name();
    s.systemPalette = QApplication::palette();
    s.systemSheet = app.styleSheet();
    s.active = SystemStyleName;
    s.registered.clear();
    InitStyleResources();
    // Every sheet embedded under :/VCLSTYLE is a style of its own, named by its file.
    const QDir embedded(QStringLiteral(":/VCLSTYLE"));
    for (const QFileInfo& file : embedded.entryInfoList(QDir::Files, QDir::Name))
        s.registered.push_back({file.completeBaseName(), file.filePath()});
}

QStringList StyleService::StyleNames()
{
    QStringList names{SystemStyleName};
    for (const auto& style : S().registered)
        names << style.name;
    return names;
}

bool StyleService::TrySetStyle(const QString& name, const std::function<void(const QString&)>& showError)
{
    State& s = S();
    QString error;
    bool ok = false;
    if (name == QLatin1String(SystemStyleName)) {
        ApplySystem();
        ok = true;
    } else {
        error = QStringLiteral("Style '%1' not found").arg(name);
        for (const auto& style : s.registered)
            if (style.name == name) {
                ok = ApplyRegistered(style, &error);
                break;
            }
    }
    if (ok) {
        s.active = name;
        ResolvePalettes();
    } else if (showError)
        showError(error);
    return ok;
}

QString StyleService::ActiveStyle()
{
    return S().active;
}

} // namespace vu2
