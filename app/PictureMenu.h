// What the picture's context menu offers: the picture formats and the mesh
// formats, one row each, the choice of a format by file name and dialog
// filter, the small dialog that asks how fine a saved mesh should be, and the
// styles a Start can paint in.
#pragma once

#include "render/PaintList.h"
#include "render/Picture.h"
#include "render/PictureOptions.h"
#include "surface/MeshSampling.h"
#include "surface/MeshWriters.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <span>
#include <utility>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QMenu;
class QSlider;
class QSpinBox;

namespace zeroset {

// What a picture format is written from: the picture as it is on screen, and
// the same picture as the triangles it painted, for the vector formats (null
// when the picture on screen is not a finished drawing of a surface).
struct TPictureSource {
    const TPicture& Picture;
    const TPaintList* Painted = nullptr;
};

// One format of "Save picture as": its dialog filter, the suffix its files
// get, whether it is written from the painted triangles, and its writer
// (false when the file could not be written; error, when given, receives the
// reason when one is known).
struct TPictureFormat {
    const char* Filter;
    const char* Suffix;
    bool Vector;
    bool (*Write)(const TPictureSource& source, const QString& path, QString* error);
};

// One format of "Save mesh as".
struct TMeshFileFormat {
    const char* Filter;
    const char* Suffix;
    TMeshFormat Format;
};

extern const std::array<TPictureFormat, 4> PictureFormats;
extern const std::array<TMeshFileFormat, 3> MeshFileFormats;

// The dialog filters of rows, in order.
template <typename TRow>
QStringList FiltersOf(std::span<const TRow> rows) {
    QStringList filters;
    for (const TRow& row : rows) {
        filters << QString::fromUtf8(row.Filter);
    }
    return filters;
}

// The row of a dialog filter; the first row for any other text.
template <typename TRow>
const TRow& FormatOfFilter(std::span<const TRow> rows, const QString& filter) {
    for (const TRow& row : rows) {
        if (filter == QString::fromUtf8(row.Filter)) {
            return row;
        }
    }
    return rows.front();
}

// The row a save goes by: the one whose suffix the name ends in (in any
// case), else the one of the chosen filter, whose suffix is then added to
// path; the first row when neither says.
template <typename TRow>
const TRow& ChooseFormat(std::span<const TRow> rows, QString& path, const QString& filter) {
    for (const TRow& row : rows) {
        if (path.endsWith('.' + QString::fromUtf8(row.Suffix), Qt::CaseInsensitive)) {
            return row;
        }
    }
    const TRow& chosen = FormatOfFilter(rows, filter);
    path += '.' + QString::fromUtf8(chosen.Suffix);
    return chosen;
}

// One entry of the menu's Style submenu: its action's object name, its text,
// and the style and painting order a Start then uses.
struct TStyleChoice {
    const char* Action;
    const char* Text;
    TPictureStyle Style;
    TPaintOrder Order;
};

// The styles of a surface, Classic first: the style of every program start.
extern const std::array<TStyleChoice, 3> StyleChoices;
// The Style submenu's entries after the styles of a surface that the view
// turns: the surface traced ray by ray, and a section of the box, which first
// asks for its plane.
extern const TStyleChoice TracedChoice;
extern const TStyleChoice SectionChoice;
// The Style submenu's entries in their order: StyleChoices, TracedChoice,
// SectionChoice.
std::array<const TStyleChoice*, 5> StyleMenuChoices();

// Fills menu with the gallery, one action per example in the order of
// Examples(): its title as the text, its description and the option that
// names it ("--example cayley") as the tooltip, its index
// in Examples() as the action's data; object names "Example_" + the name.
void AddExampleActions(QMenu* menu);

// How a mesh is to be saved: its nodal points along the longest side of the
// box, and whether it is capped at the box into a closed solid.
struct TMeshChoice {
    int NodalPoints = 30;
    bool Closed = false;

    friend bool operator==(const TMeshChoice&, const TMeshChoice&) = default;
};

// "Save mesh": nodal points from 2 up to the mesh's limit, and "closed
// solid". Object names NodalPointsBox and ClosedBox.
class TMeshDialog : public QDialog {
    Q_OBJECT
public:
    TMeshDialog(const TMeshChoice& proposed, QWidget* parent = nullptr);
    TMeshChoice Choice() const;

private:
    QSpinBox* nodalPoints_;
    QCheckBox* closed_;
};

// The box a section is taken across: the lower and upper bound on each axis,
// x, y and z.
using TSectionBox = std::array<std::pair<double, double>, 3>;

// "Section": the axis held fixed (x, y or z) and its value, with a slider
// along the box on that axis and a field for the exact value. Object names
// SectionAxisBox, SectionSlider and SectionValueBox.
class TSectionDialog : public QDialog {
    Q_OBJECT
public:
    TSectionDialog(const TSectionPlane& proposed, const TSectionBox& box,
                   QWidget* parent = nullptr);
    TSectionPlane Choice() const;

private:
    TSectionBox box_;
    QComboBox* axis_;
    QSlider* slider_;
    QDoubleSpinBox* value_;

    // The value's field and the slider take the range of the axis chosen.
    void AxisChosen();
    void SliderMoved(int position);
    void ValueTyped(double value);
};

} // namespace zeroset
