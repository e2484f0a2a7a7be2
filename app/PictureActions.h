// The actions of the picture's context menu that work on what is on screen:
// saving the picture, saving the surface as a mesh, copying the picture.
// The panel hands them the view, the view session and a few hooks into its
// own state (the fields, the job machinery, the status line, message boxes).
#pragma once

#include "app/MeshJob.h"
#include "app/Params.h"
#include "app/PictureMenu.h"
#include "app/ViewSession.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace zeroset {

class TDraw3D;

// What the actions use of their holder.
struct TPictureActionHooks {
    // The fields as they stand.
    std::function<TFieldTexts()> FieldTexts;
    // Whether a job is running; a mesh is not saved meanwhile.
    std::function<bool()> JobRunning;
    // Runs step as a job: off this thread, Escape stops it, and the holder
    // keeps processing events and showing progress until it has ended.
    std::function<void(const std::function<void()>& step)> RunJob;
    // Writes the status line.
    std::function<void(const QString& text)> SetStatus;
    // Shows a message box: title, text and an informative line (may be empty).
    std::function<void(const QString& title, const QString& text, const QString& informative)>
        ShowMessage;
    // Where the Starts save their picture: the save dialogs open in its
    // folder.
    std::function<QString()> OutputPath;
    // The compiled formula a formula file gave for a formula field that
    // reads so, or null: a mesh of such fields takes it as it stands.
    std::function<TFormulaCache*(const std::string& formulaText)> FileFormula;
};

class TPictureActions : public QObject {
    Q_OBJECT
public:
    // Asks for the name of a file to save, with the dialog's caption, the
    // path it proposes and its filters, selectedFilter chosen at first;
    // returns the name (empty when cancelled) and sets selectedFilter to the
    // filter chosen. The default is the platform's save dialog.
    using TFileNameAsker =
        std::function<QString(const QString& caption, const QString& proposed,
                              const QStringList& filters, QString& selectedFilter)>;
    // Asks how to save a mesh, proposing a choice; nullopt when cancelled.
    // The default is TMeshDialog.
    using TMeshChoiceAsker = std::function<std::optional<TMeshChoice>(const TMeshChoice& proposed)>;

    // view and session live as long as the actions.
    TPictureActions(TDraw3D& view, TViewSession& session, TPictureActionHooks hooks,
                    QObject* parent = nullptr);

    // Saves the picture on screen in the format of the name or the filter
    // chosen; the vector formats from the triangles it is painted with. The
    // dialog proposes the surface's name (SuggestedFileStem) in the folder
    // and the format of the last save of this session (at first the folder
    // of the Starts' file, and the first format).
    void SavePictureAs();
    // Samples the surface of the last Start (the fields as they stand
    // before any) at the nodal points chosen and saves it as a mesh.
    void SaveMeshAs();
    // Puts the picture on the clipboard.
    void CopyPicture();

    void SetFileNameAsker(TFileNameAsker asker) { askFileName_ = std::move(asker); }
    void SetMeshChoiceAsker(TMeshChoiceAsker asker) { askMeshChoice_ = std::move(asker); }

    // The stage of a mesh being saved and the thousandths of it done;
    // nullopt while no mesh is being saved.
    std::optional<std::pair<TMeshStage, int>> MeshProgress() const;

private:
    TDraw3D& view_;
    TViewSession& session_;
    TPictureActionHooks hooks_;
    TFileNameAsker askFileName_;
    TMeshChoiceAsker askMeshChoice_;
    // Written by the mesh job's worker; -1 while no mesh is being saved.
    std::atomic<int> meshStage_{-1};
    std::atomic<int> meshPermille_{0};
    // What the last save dialog of this session chose: its folder (empty
    // before any), and the filter of each kind of file.
    QString folder_;
    QString pictureFilter_;
    QString meshFilter_;

    // The name the dialog proposes: the surface's stem with suffix, in the
    // folder of the last save.
    QString ProposedPath(const char* suffix) const;
};

} // namespace zeroset
