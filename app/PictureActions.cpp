/*
 * Saves or copies what the view shows and reports each result through the holder's hooks. Both
 * saves run the same way: a file name is proposed and asked for, the format is settled, the folder
 * and filter are remembered for the next dialog, and then the file is written. A picture is
 * written directly on the calling thread, while a mesh is sampled again inside a job run by the
 * holder. During that job the worker publishes its progress through two atomics, which
 * MeshProgress reads from outside; everything else here is plain state without locking.
 */
#include "app/PictureActions.h"

#include "app/Draw3D.h"
#include "app/Gallery.h"
#include "app/MeshJob.h"
#include "app/MessageText.h"
#include "app/OutputFile.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <span>
#include <string>

namespace zeroset {

// Both askers start as real dialogs with the view as parent. They capture this and look up view_
// when called, so replacing one through its setter leaves the rest of the save path unchanged.
TPictureActions::TPictureActions(TDraw3D& view, TViewSession& session, TPictureActionHooks hooks,
                                 QObject* parent)
    : QObject(parent), view_(view), session_(session), hooks_(std::move(hooks)),
      askFileName_([this](const QString& caption, const QString& proposed,
                          const QStringList& filters, QString& selectedFilter) {
          // Qt expects the filters in one string separated by two semicolons. The last argument
          // works both ways: it preselects a filter and receives the one the user picked.
          return QFileDialog::getSaveFileName(&view_, caption, proposed,
                                              filters.join(QStringLiteral(";;")), &selectedFilter);
      }),
      askMeshChoice_([this](const TMeshChoice& proposed) -> std::optional<TMeshChoice> {
          TMeshDialog dialog(proposed, &view_);
          if (dialog.exec() != QDialog::Accepted) {
              return std::nullopt;
          }
          return dialog.Choice();
      }) {}

std::optional<std::pair<TMeshStage, int>> TPictureActions::MeshProgress() const {
    // The stage is read before the thousandths, the reverse of the order in which the worker
    // stores them, so a stage seen here comes with its own thousandths or later ones. A negative
    // stage hides whatever the last job left in meshPermille_.
    const int stage = meshStage_.load();
    if (stage < 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<TMeshStage>(stage), meshPermille_.load()};
}

QString TPictureActions::ProposedPath(const char* suffix) const {
    const QString folder =
        folder_.isEmpty() ? QFileInfo(DisplayPath(hooks_.OutputPath())).absolutePath() : folder_;
    // The kept texts come first because the fields may have been edited since the last Start, and
    // the proposed name should match the surface on screen.
    const TFieldTexts texts = session_.HasKept() ? session_.Kept()->Texts : hooks_.FieldTexts();
    return QDir(folder).filePath(QString::fromStdString(SuggestedFileStem(texts)) + '.' +
                                 QString::fromUtf8(suffix));
}

void TPictureActions::SavePictureAs() {
    const std::span<const TPictureFormat> formats(PictureFormats);
    QString filter = QString::fromUtf8(FormatOfFilter(formats, pictureFilter_).Filter);
    QString path = askFileName_(tr("Save picture as"),
                                ProposedPath(FormatOfFilter(formats, pictureFilter_).Suffix),
                                FiltersOf(formats), filter);
    if (path.isEmpty()) {
        return;
    }
    const TPictureFormat& format = ChooseFormat(formats, path, filter);
    folder_ = QFileInfo(path).absolutePath();
    // The filter of the format settled on is remembered, which need not be the one the dialog
    // returned. This happens before writing, so a failed save still sets the next proposal.
    pictureFilter_ = QString::fromUtf8(format.Filter);
    // The vector formats are written from the triangles the picture on screen
    // is painted with, drawn once more aside for that.
    std::optional<TPaintList> painted;
    // The list stays empty for a pixel format or when no surface is shown, and the writer then
    // gets a null pointer. It is a local of the whole method because the writer only borrows it.
    if (format.Vector && session_.Shown()) {
        painted = session_.ShownPaintList(view_.Picture.Width(), view_.Picture.Height());
    }
    QString error;
    if (format.Write(TPictureSource{view_.Picture, painted ? &*painted : nullptr}, path, &error)) {
        hooks_.SetStatus(tr("Picture saved to %1").arg(DisplayPath(path)));
        return;
    }
    const TJobMessage message =
        CannotCreateMessage(DisplayPath(path).toStdString(), error.toStdString());
    // The status line's one line: the text without its full stop, then why.
    QString text = QString::fromStdString(message.Text);
    // This drops the last character whatever it is, so it relies on the message ending in a full
    // stop: "A." with the reason "B" becomes "A: B".
    text.chop(1);
    hooks_.SetStatus(error.isEmpty() ? text : text + ": " + error);
    hooks_.ShowMessage(MessageTitle(message), QString::fromStdString(message.Text),
                       InformativeText(message));
}

void TPictureActions::SaveMeshAs() {
    if (hooks_.JobRunning()) {
        return;
    }
    // The surface on screen: the fields of the last Start, or the current
    // ones before any.
    TFieldTexts texts = session_.HasKept() ? session_.Kept()->Texts : hooks_.FieldTexts();
    TMeshChoice proposed;
    // A malformed count keeps the default of TMeshChoice; a readable one is brought into range, so
    // 1 is proposed as 2.
    if (const std::optional<std::int32_t> nodal = ParseWhole(texts.EditNodalPoints)) {
        proposed.NodalPoints = std::clamp<int>(*nodal, 2, MaxMeshNodalPoints);
    }
    const std::optional<TMeshChoice> choice = askMeshChoice_(proposed);
    if (!choice) {
        return;
    }
    const std::span<const TMeshFileFormat> formats(MeshFileFormats);
    QString filter = QString::fromUtf8(FormatOfFilter(formats, meshFilter_).Filter);
    QString path =
        askFileName_(tr("Save mesh as"), ProposedPath(FormatOfFilter(formats, meshFilter_).Suffix),
                     FiltersOf(formats), filter);
    if (path.isEmpty()) {
        return;
    }
    const TMeshFileFormat& format = ChooseFormat(formats, path, filter);
    folder_ = QFileInfo(path).absolutePath();
    meshFilter_ = QString::fromUtf8(format.Filter);
    // Only the local copy of the texts changes; the panel's field and the kept texts keep their
    // own count.
    texts.EditNodalPoints = std::to_string(choice->NodalPoints);
    const TMeshJobOptions options{.Format = format.Format, .Closed = choice->Closed};

    // Sampling a fine mesh takes a while: it runs as a job, off this thread,
    // and Escape stops it. Its hooks run on the worker, so they only record.
    std::optional<TJobMessage> reported;
    TJobHooks hooks;
    hooks.Report = [&reported](const TJobMessage& message) { reported = message; };
    hooks.Progress = [this](TMeshStage stage, double part) {
        // A part of 0.25 is stored as 250. The thousandths go first, so that the first stage of a
        // new job never appears with the last value of the previous one.
        meshPermille_.store(static_cast<int>(part * 1000.0));
        meshStage_.store(static_cast<int>(stage));
    };
    hooks.SaveMesh = [&path](const TMeshContent& content) -> TSaveFailure {
        const TOutputResult result = WriteOutputStream(path, content);
        if (result.Written) {
            return std::nullopt;
        }
        // Even an empty error text counts as a failure here, since only nullopt means the mesh was
        // saved.
        return result.Error.toStdString();
    };
    TMeshJobStats stats;
    TJobOutcome outcome = TJobOutcome::Failed;
    // The step and the hooks refer to locals of this method, which is sound only because RunJob
    // returns after the step has ended. The outcome starts as Failed in case the step never sets
    // it.
    hooks_.RunJob([&] {
        outcome = RunMeshJob(texts, options, hooks, DisplayPath(path).toStdString(), &stats,
                             hooks_.FileFormula ? hooks_.FileFormula(texts.EditRov) : nullptr);
    });
    // Reset only after the job has ended, as a later progress report would set the stage again.
    meshStage_.store(-1);
    if (outcome == TJobOutcome::Saved) {
        hooks_.SetStatus(tr("Mesh: %1 triangles, %2 vertices%3; saved to %4")
                             .arg(stats.Triangles)
                             .arg(stats.Vertices)
                             .arg(stats.Closed ? tr(", closed") : QString())
                             .arg(DisplayPath(path)));
    } else if (outcome == TJobOutcome::Stopped) {
        hooks_.SetStatus(tr("Stopped; nothing was saved."));
    } else if (reported) {
        hooks_.SetStatus(MessageText(*reported));
        hooks_.ShowMessage(MessageTitle(*reported), QString::fromStdString(reported->Text),
                           InformativeText(*reported));
    }
}

void TPictureActions::CopyPicture() {
    const TPicture& picture = view_.Picture;
    // The image wraps the picture's own bytes without copying them. The row length is passed
    // explicitly because it may differ from the one QImage would assume from the width.
    const QImage image(picture.Bytes(), picture.Width(), picture.Height(),
                       static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888);
    // A copy in the format every clipboard reader knows; the picture's bytes
    // go on changing.
    QApplication::clipboard()->setImage(image.convertToFormat(QImage::Format_RGB32));
    hooks_.SetStatus(tr("Picture copied."));
}

} // namespace zeroset
