// The Image page's picture menu: PNG out and back, one picture or all of them.
#include "app/BitmapImage.h"
#include "app/Messages.h"
#include "app/Unit1.h"
#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"
#include "document/PngBatch.h"
#include "document/PngImport.h"
#include "images/PngFile.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QProgressDialog>

#include <cmath>

namespace {

// Converts a Qt path to the std::string that the vu2 calls take; toStdString gives UTF-8 bytes.
std::string Path(const QString& path)
{
    return path.toStdString();
}

// Thrown from the progress callback when the user cancels; ends the export quietly.
struct ExportCancelled { };

// Joins image numbers for a question. For example, {3, 7, 12} gives "3, 7, 12", and an empty list
// gives an empty string.
QString ListText(const std::vector<int>& images)
{
    QStringList numbers;
    for (int n : images)
        numbers << QString::number(n);
    return numbers.join(QStringLiteral(", "));
}

// "1 pixel", "31,216 pixels": numbers as a reader of English counts them.
QString Counted(size_t n, const QString& one, const QString& many)
{
    // Only n == 1 takes the singular, so 0 reads "0 pixels edited".
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(n)) + QLatin1Char(' ') + (n == 1 ? one : many);
}

// What the user did and what it does to the stored values, which differ
// when a new CLUT row maps every pixel again.
QString ReportText(const vu2::MappingReport& r)
{
    // Edited always appears, Changed only when the CLUT row was rebuilt, and the approximation
    // only when there is one. For example, Edited 3, Changed 40, Approximated 2 and LargestError
    // 7.6 give "3 pixels edited, 40 stored values change with the new CLUT row, 2 approximated
    // (largest error 8)".
    QString text = Counted(r.Edited, QStringLiteral("pixel edited"), QStringLiteral("pixels edited"));
    if (r.ClutChanged)
        text += QStringLiteral(", ")
            + Counted(r.Changed, QStringLiteral("stored value changes"), QStringLiteral("stored values change"))
            + QStringLiteral(" with the new CLUT row");
    if (r.Approximated > 0)
        text += QStringLiteral(", %1 approximated (largest error %2)")
                    .arg(QLocale(QLocale::English).toString(static_cast<qulonglong>(r.Approximated)))
                    .arg(static_cast<long long>(std::lround(r.LargestError)));
    return text;
}

} // namespace

void TForm1::BuildImagePopup()
{
    ImagePopup = new QMenu(this);
    ImagePopup->setObjectName(QStringLiteral("ImagePopup"));
    // Each action records its caption in m_commandName before its handler runs inside Guarded.
    const auto add = [this](const QString& caption, void (TForm1::*handler)()) {
        QAction* action = ImagePopup->addAction(caption);
        connect(action, &QAction::triggered, this, [this, caption, handler] {
            m_commandName = caption;
            Guarded([this, handler] { (this->*handler)(); });
        });
        return action;
    };
    SaveAsPng1 = add(QStringLiteral("Save as PNG..."), &TForm1::SaveAsPng1Click);
    ReplaceFromPng1 = add(QStringLiteral("Replace from PNG..."), &TForm1::ReplaceFromPng1Click);
    CopyImage1 = add(QStringLiteral("Copy image"), &TForm1::CopyImage1Click);
    ImagePopup->addSeparator();
    SaveAllAsPng1 = add(QStringLiteral("Save all as PNG..."), &TForm1::SaveAllAsPng1Click);
    // Only what applies to the file and the picture shown is offered.
    connect(ImagePopup, &QMenu::aboutToShow, this, [this] {
        // A picture counts as shown only while it is still the one selected in the list. If the
        // selection has moved on, the single-picture commands stay disabled.
        const bool shown = Cat.DatFile && m_shownImage > 0 && m_shownImage == SelectedImage();
        SaveAsPng1->setEnabled(shown);
        ReplaceFromPng1->setEnabled(shown);
        CopyImage1->setEnabled(shown);
        SaveAllAsPng1->setEnabled(Cat.DatFile && ui->ListImages->count() > 0);
    });
}

void TForm1::SaveAsPng1Click()
{
    // Rechecked here because the handler can be reached while no picture is shown.
    if (!Cat.DatFile || m_shownImage < 1 || m_shown.Pixels.empty())
        return;
    S.Filter = QStringLiteral("PNG Image(*.PNG)|*.png");
    S.DefaultExt = QStringLiteral("*.png");
    // The suggested name is padded to three digits, so image 7 becomes "image-007.png".
    if (!ExecuteDialog(S, QStringLiteral("image-%1.png").arg(m_shownImage, 3, 10, QLatin1Char('0'))))
        return;
    QString name = S.FileName;
    // A name without a suffix gets ".png", so "pic" becomes "pic.png", while "pic.old" is kept as
    // it is.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".png");
    vu2::WriteFileSafely(Path(name), vu2::EncodePng(m_shown), vu2::LoadedFileInUse(Cat));
    SayWritten(name);
}

void TForm1::CopyImage1Click()
{
    if (m_shownImage < 1 || m_shown.Pixels.empty())
        return;
    // Copies the decoded picture on display, not the stored bytes.
    QGuiApplication::clipboard()->setImage(ToQImage(m_shown));
}

void TForm1::ReplaceFromPng1Click()
{
    if (!Cat.DatFile || m_shownImage < 1 || m_shownImage != SelectedImage())
        return;
    vu2::CheckWritable(Cat);
    O.Filter = QStringLiteral("PNG Image(*.PNG)|*.png|Any Files(*.*)|*.*");
    O.DefaultExt = QStringLiteral("*.png");
    if (!ExecuteOpen())
        return;
    ReplaceFromPng(O.FileName);
}

// Repeats the caller's checks, since any caller can pass a path here, not only the open dialog.
void TForm1::ReplaceFromPng(const QString& path)
{
    const int n = m_shownImage;
    if (!Cat.DatFile || n < 1 || n != SelectedImage())
        return;
    vu2::CheckWritable(Cat);
    // Messages name only the file, in quotes, and never the full path.
    const std::string name = "\"" + Path(QFileInfo(path).fileName()) + "\"";
    const vu2::PngPicture png = vu2::DecodePng(vu2::ReadReplacementSource(Cat, Path(path)), name);
    vu2::PngImportRules rules;
    vu2::PngImportPlan plan = Doc.PlanPng(n, m_shownChoice, png, rules, name);
    // Depths below 16 draw through a CLUT row. Direct-colour pictures are never offered a new row.
    const bool clutDepth = vu2::ChoiceDepth(Cat, n, m_shownChoice) < 16;
    // An edit the CLUT row cannot show is no edit the user would call unchanged.
    if (plan.Updates.empty() && plan.Report.Edited > 0 && clutDepth) {
        // The plan is empty although pixels differ: every edited pixel maps back to the colour it
        // already has.
        const QString what
            = Counted(plan.Report.Edited, QStringLiteral("pixel differs"), QStringLiteral("pixels differ"))
            + QStringLiteral(" from the picture, but %1 of CLUT row %2 %3; nothing would change.")
                  .arg(plan.Report.Edited == 1 ? QStringLiteral("the nearest colour")
                                               : QStringLiteral("the nearest colours"))
                  .arg(m_shownChoice.ClutRow)
                  .arg(plan.Report.Edited == 1 ? QStringLiteral("is the one it has")
                                               : QStringLiteral("are the ones they have"));
        if (!AskQuestion(this, what + QStringLiteral("\nBuild a new CLUT row for the picture instead?")))
            return;
        // Planning again with NewClut set builds a row for the picture. The callback lets PlanPng
        // ask before changing other images that share that row.
        rules.NewClut = true;
        rules.ConfirmSharedClut = [this](const std::vector<int>& images) { return ConfirmSharedClut(images); };
        plan = Doc.PlanPng(n, m_shownChoice, png, rules, name);
    }
    // Still empty here means the PNG matches the stored picture, or a new row changes nothing
    // either.
    if (plan.Updates.empty()) {
        ShowMessageBox(this, MessageKind::Information,
            QStringLiteral("The PNG shows image %1 as it is; nothing was written.").arg(n));
        return;
    }
    // Colours the CLUT row lacks can have a row of their own instead.
    if (plan.Report.Approximated > 0 && clutDepth && !rules.NewClut
        && AskQuestion(this,
            Counted(plan.Report.Approximated, QStringLiteral("pixel has"), QStringLiteral("pixels have"))
                + QStringLiteral(" no exact colour in the CLUT row (largest error %1).\n"
                                 "Build a new CLUT row for the picture instead?")
                      .arg(static_cast<long long>(std::lround(plan.Report.LargestError))))) {
        rules.NewClut = true;
        rules.ConfirmSharedClut = [this](const std::vector<int>& images) { return ConfirmSharedClut(images); };
        plan = Doc.PlanPng(n, m_shownChoice, png, rules, name);
    }
    // The final confirmation shows the report of the plan that will actually be applied.
    if (!AskQuestion(this,
            QStringLiteral("Replace image %1 from %2?\n%3.")
                .arg(n)
                .arg(QString::fromStdString(name))
                .arg(ReportText(plan.Report))))
        return;

    // The single plan goes through the same ApplyPngs path as a list of plans.
    ApplyChange([&](vu2::ScanView& view) { return Doc.ApplyPngs({plan}, CurrentBackupOptions(), view); });
}

bool TForm1::ConfirmSharedClut(const std::vector<int>& images)
{
    // One image reads "Image 4 is", and two read "Images 4, 9 are". The answer returns to PlanPng
    // through rules.ConfirmSharedClut.
    return AskQuestion(this,
        (images.size() == 1 ? QStringLiteral("Image %1 is") : QStringLiteral("Images %1 are")).arg(ListText(images))
            + QStringLiteral(" shown with the same CLUT row and would change too.\nChange it?"));
}

void TForm1::SaveAllAsPng1Click()
{
    if (!Cat.DatFile || ui->ListImages->count() == 0)
        return;
    if (!ExecuteDialog(Folder))
        return;
    const QString dir = Folder.FileName;
    // mkpath also succeeds when the folder exists already, so only a folder that cannot be created
    // fails.
    if (!QDir().mkpath(dir))
        throw vu2::Error("Cannot create folder \"" + Path(dir) + "\"");

    // The range 0 to 1 holds until the first step reports the real total.
    QProgressDialog progress(QStringLiteral("Saving pictures as PNG..."), QStringLiteral("Cancel"), 0, 1, this);
    progress.setObjectName(QStringLiteral("PngProgress"));
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    // A zero minimum duration makes the dialog appear at once, even for a short export.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    size_t saved = 0;
    // Each step records the count done for the cancel message. It then lets queued events run, so
    // a Cancel click is seen, and throws to unwind out of ExportPngs.
    const auto step = [&](size_t done, size_t total) {
        progress.setMaximum(static_cast<int>(total));
        progress.setValue(static_cast<int>(done));
        saved = done;
        QCoreApplication::processEvents();
        if (progress.wasCanceled())
            throw ExportCancelled{};
    };
    // Textures as the page shows them; a picture with colours of its own, or
    // a raw one, has no choice to make.
    const auto choose = [this](int image) {
        // The shared texture choice applies only to images of kind kImageTim. Every other image
        // takes its default choice from the bank.
        if (m_textureChoice && Cat.ImageKind[static_cast<size_t>(image)] == vu2::kImageTim)
            return *m_textureChoice;
        return vu2::DefaultImageChoice(Cat, Doc.Bank(), image);
    };
    try {
        // On success the manifest's image count is the number reported to the user.
        const vu2::Manifest manifest = vu2::ExportPngs(Cat, choose, false, Path(dir), step);
        progress.reset();
        ShowMessageBox(this, MessageKind::Information,
            QStringLiteral("%1 pictures and manifest.json saved in \"%2\".").arg(manifest.Images.size()).arg(dir));
    } catch (const ExportCancelled&) {
        // The count reported is the last value passed to step before the cancel was seen.
        progress.reset();
        ShowMessageBox(this, MessageKind::Information,
            QStringLiteral("Cancelled after %1 pictures; no manifest.json was written.").arg(saved));
    }
}
